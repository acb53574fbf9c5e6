#pragma once

#include "app/catalog/catalog_types.h"
#include "app/ui/widgets/modal_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class ScreenContext;

// "✦ New Category" or "Edit — {name}": name, description, icon, colour and sort order, with a
// live preview of the card.
class CategoryEditor : public ModalDialog
{
    Q_OBJECT
public:
    static const QStringList& iconPalette();
    static const QStringList& colourPresets();

    CategoryEditor(ScreenContext& context, const std::optional<Category>& category);

signals:
    void saved();

private:
    void refresh();
    void submit();

    ScreenContext& m_context;
    const std::optional<Category> m_category;
    QString m_icon = QStringLiteral("📦");
    QString m_colour = QStringLiteral("#6366f1");
    QLabel* m_tile;
    QLabel* m_previewName;
    QLabel* m_previewText;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QLineEdit* m_iconText;
    QLineEdit* m_sort;
    QList<QPushButton*> m_iconButtons;
    QList<QPushButton*> m_colourButtons;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace kovira
