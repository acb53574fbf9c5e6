#pragma once

#include "app/common/setting_values.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kovira {

class ScreenContext;

// Business, tax, stock, printer, cash-drawer and M-Pesa settings. Edits change the screen's
// copy only; "Save Settings" writes the whole set. Without `settings:manage` every value is
// shown read-only, with neither Save nor the drawer test.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(ScreenContext& context, QWidget* parent = nullptr);

    // The screen's copy of the settings.
    const Settings& values() const { return m_values; }
    bool editable() const { return m_editable; }

    // What the screen shows before the stored set has arrived.
    static Settings initialValues();

    void scanPrinters();
    void testDrawer();
    void save();
    // Reads the stored settings; Save stays off until a read has worked.
    void load();

signals:
    void loaded();

private:
    void set(const QString& key, const QString& value);
    void showValues();
    void fillPrinterLists();
    QLineEdit* field(QVBoxLayout* layout,
                     const QString& caption,
                     const QString& key,
                     const QString& placeholder = {},
                     bool hidden = false);
    QPushButton* choice(const QString& key, const QString& value, const QString& text, const QString& name);

    ScreenContext& m_context;
    Settings m_values;
    bool m_editable;
    bool m_loadedOnce = false;
    QFrame* m_failure;
    QLabel* m_failureText;
    bool m_scanning = false;
    QStringList m_printers;
    QList<std::pair<QString, QLineEdit*>> m_fields;
    QList<QPushButton*> m_choices; // each with its "key" and "value" properties
    QCheckBox* m_tax;
    QWidget* m_taxDetails;
    QCheckBox* m_inclusive;
    QCheckBox* m_negative;
    QCheckBox* m_blind;
    QWidget* m_thermal;
    QWidget* m_regular;
    QLabel* m_pdfNote;
    QLabel* m_noneNote;
    QComboBox* m_thermalList;
    QComboBox* m_regularList;
    QList<QPushButton*> m_scanButtons;
    QCheckBox* m_drawer;
    QPushButton* m_drawerTest = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace kovira
