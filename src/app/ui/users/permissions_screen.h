#pragma once

#include <QMap>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace kovira {

class ScreenContext;

// The owner's editor of what managers and cashiers may do.
class PermissionsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PermissionsScreen(ScreenContext& context, QWidget* parent = nullptr);

    bool isChanged() const { return m_changed; }
    QCheckBox* switchFor(const QString& role, const QString& permission) const;

private:
    void loadFromCache();
    void setChanged(bool changed);
    void save();

    ScreenContext& m_context;
    QMap<QString, QCheckBox*> m_switches; // "role|permission"
    QPushButton* m_save;
    bool m_changed = false;
};

} // namespace kovira
