/*
 * Shows a password's strength as a row of four equal segments with a word beside them. The level
 * is written to the "level" property of the label and segments, and each change is followed by
 * repolish() so that the style sheet picks it up. The meter starts hidden, and setPassword()
 * decides whether it shows.
 */
#include "app/ui/widgets/strength_meter.h"

#include "app/access/validation.h"
#include "app/ui/widgets/widgets.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kovira {

StrengthMeter::StrengthMeter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("strengthMeter"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* seg = new QWidget(this);
        seg->setObjectName(QStringLiteral("strengthSegment"));
        seg->setAttribute(Qt::WA_StyledBackground);
        seg->setFixedHeight(5);
        layout->addWidget(seg, 1);
        m_segments << seg;
    }
    m_label = ui::label(QString(), QStringLiteral("strengthLabel"), this);
    m_label->setWordWrap(false);
    layout->addWidget(m_label);
    hide();
}

void StrengthMeter::setPassword(const QString& password)
{
    const auto s = validation::passwordStrength(password);
    setVisible(s != validation::Strength::None);
    const QString level = validation::strengthLabel(s);
    m_label->setText(level);
    m_label->setProperty("level", level.toLower());
    ui::repolish(m_label);
    for (int i = 0; i < m_segments.size(); ++i) {
        // With a strength worth 2 segments, segments 0 and 1 get the level and 2 and 3 an empty
        // one, which clears what a stronger password left.
        m_segments[i]->setProperty("level", i < validation::strengthSegments(s) ? level.toLower() : QString());
        ui::repolish(m_segments[i]);
    }
}

QString StrengthMeter::label() const
{
    // isHidden() looks at this widget's own flag, so the text is also answered while the parent
    // window is not shown yet.
    return isHidden() ? QString() : m_label->text();
}

} // namespace kovira
