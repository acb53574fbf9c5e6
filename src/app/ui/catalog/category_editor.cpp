/*
 * A dialog that adds a category or edits an existing one, with a live preview. The chosen icon and
 * colour live in m_icon and m_colour, while the other values stay in their input fields until
 * submit() reads them. Palette clicks, the colour picker and typing all end in refresh(), which
 * redraws the preview and decides whether saving is allowed. submit() then adds or updates
 * depending on whether m_category holds a value, and on success closes the dialog and emits saved.
 */
#include "app/ui/catalog/category_editor.h"

#include "app/catalog/catalog_service.h"
#include "app/services/app_services.h"
#include "app/ui/catalog/category_look.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>

namespace kovira {

// Built on the first call and then shared, so returning a reference is fine. A button's object
// name comes from its position here ("icon_0" is the first), so reordering the list renames the
// buttons.
const QStringList& CategoryEditor::iconPalette()
{
    static const QStringList icons = {
        QStringLiteral("📦"),    QStringLiteral("🥤"), QStringLiteral("🍔"),       QStringLiteral("🍕"),
        QStringLiteral("🍰"),    QStringLiteral("🍫"),    QStringLiteral("🥛"),    QStringLiteral("🧴"),
        QStringLiteral("💊"),    QStringLiteral("🧹"), QStringLiteral("👕"),       QStringLiteral("👟"),
        QStringLiteral("📱"),    QStringLiteral("💻"),    QStringLiteral("🖨️"), QStringLiteral("🔧"),
        QStringLiteral("⚡"),    QStringLiteral("🌿"),    QStringLiteral("🐾"),       QStringLiteral("🎮"),
        QStringLiteral("📚"),    QStringLiteral("🎵"),    QStringLiteral("🏠"),       QStringLiteral("🚗"),
        QStringLiteral("💈"),    QStringLiteral("🍺"),    QStringLiteral("☕"),       QStringLiteral("🧃"),
        QStringLiteral("🛒"), QStringLiteral("🎁"),    QStringLiteral("🔑"),       QStringLiteral("💡")};
    return icons;
}

// Written as lowercase "#rrggbb", the form QColor::name() returns, because refresh() finds the
// current swatch by exact string comparison.
const QStringList& CategoryEditor::colourPresets()
{
    static const QStringList colours = {QStringLiteral("#6366f1"), QStringLiteral("#8b5cf6"), QStringLiteral("#ec4899"),
                                        QStringLiteral("#f43f5e"), QStringLiteral("#ef4444"), QStringLiteral("#f97316"),
                                        QStringLiteral("#eab308"), QStringLiteral("#22c55e"), QStringLiteral("#14b8a6"),
                                        QStringLiteral("#06b6d4"), QStringLiteral("#3b82f6"), QStringLiteral("#64748b"),
                                        QStringLiteral("#78716c"), QStringLiteral("#a3a3a3")};
    return colours;
}

// Takes an existing category to edit, or std::nullopt for a new one. Widgets come first, then the
// signal connections, then the prefilled values, since refresh() needs nearly all of the widgets
// to exist.
CategoryEditor::CategoryEditor(ScreenContext& context, const std::optional<Category>& category)
    : ModalDialog(&context.overlays(),
                  category ? QStringLiteral("Edit — ") + category->name : QStringLiteral("✦ New Category")),
      m_context(context), m_category(category)
{
    setObjectName(QStringLiteral("categoryEditor"));
    const bool editing = category.has_value();
    // Must come before the tile is created, which is drawn from these two members. A new category
    // keeps their initial values.
    if (editing) {
        m_icon = categorylook::iconOf(*category);
        m_colour = categorylook::colourOf(*category);
    }
    QWidget* b = body();

    auto* preview = new QFrame(b);
    preview->setObjectName(QStringLiteral("card"));
    auto* pl = new QHBoxLayout(preview);
    m_tile = categorylook::iconTile(m_icon, m_colour, preview);
    pl->addWidget(m_tile);
    auto* pv = new QVBoxLayout;
    m_previewName = ui::label(QString(), QStringLiteral("categoryName"), preview);
    m_previewText = ui::label(QString(), QStringLiteral("pageText"), preview);
    pv->addWidget(m_previewName);
    pv->addWidget(m_previewText);
    pl->addLayout(pv, 1);
    bodyLayout()->addWidget(preview);

    auto addField = [&](const QString& caption, QWidget* w) {
        bodyLayout()->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), b));
        bodyLayout()->addWidget(w);
    };
    m_name = new QLineEdit(b);
    m_name->setObjectName(QStringLiteral("categoryNameField"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Beverages"));
    addField(QStringLiteral("Name *"), m_name);
    m_description = new QLineEdit(b);
    m_description->setObjectName(QStringLiteral("categoryDescriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Short description (optional)"));
    addField(QStringLiteral("Description"), m_description);

    auto* icons = new QWidget(b);
    auto* ig = new QGridLayout(icons);
    ig->setSpacing(4);
    // Eleven buttons to a row: i = 12 lands in row 1, column 1.
    for (int i = 0; i < iconPalette().size(); ++i) {
        auto* ib = new QPushButton(iconPalette().at(i), icons);
        ib->setObjectName(QStringLiteral("icon_%1").arg(i));
        ib->setFixedSize(40, 40);
        ib->setProperty("swatch", true);
        ig->addWidget(ib, i / 11, i % 11);
        m_iconButtons << ib;
        // m_iconText is created further down, which is fine because the handler reads the member
        // only when clicked. Writing the icon into the field replaces any typed emoji, which would
        // otherwise take precedence.
        connect(ib, &QPushButton::clicked, this, [this, ib] {
            m_icon = ib->text();
            m_iconText->setText(ib->text());
            // Needed even after setText(), which emits textChanged only if the text differs.
            // Clicking the icon already in the field would otherwise go without a redraw.
            refresh();
        });
    }
    addField(QStringLiteral("Icon"), icons);
    m_iconText = new QLineEdit(b);
    m_iconText->setObjectName(QStringLiteral("categoryIconField"));
    m_iconText->setPlaceholderText(QStringLiteral("Or type/paste any emoji"));
    bodyLayout()->addWidget(m_iconText);

    auto* colours = new QWidget(b);
    auto* cr = new QHBoxLayout(colours);
    cr->setContentsMargins(0, 0, 0, 0);
    for (const QString& c : colourPresets()) {
        // mid(1) drops the "#", so "#6366f1" gives the object name "colour_6366f1".
        auto* s = ui::colourSwatch(c, QStringLiteral("colour_") + c.mid(1), 24, colours);
        // More than a hint: refresh() reads the tooltip back as the swatch's colour.
        s->setToolTip(c);
        cr->addWidget(s);
        m_colourButtons << s;
        connect(s, &QPushButton::clicked, this, [this, c] {
            m_colour = c;
            refresh();
        });
    }
    auto* custom = ui::button(QStringLiteral("🎨"), QStringLiteral("customColour"), colours);
    custom->setToolTip(QStringLiteral("Custom colour"));
    custom->setProperty("iconButton", true);
    cr->addWidget(custom);
    cr->addStretch();
    addField(QStringLiteral("Colour"), colours);
    m_sort = new QLineEdit(b);
    m_sort->setObjectName(QStringLiteral("categorySortField"));
    // The validator still lets the field be empty, which submit() turns into 0.
    m_sort->setValidator(new QIntValidator(0, 1000000, m_sort));
    addField(QStringLiteral("Sort Order"), m_sort);

    m_cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    m_cancel->setProperty("secondary", true);
    m_save = ui::button(editing ? QStringLiteral("Save Changes") : QStringLiteral("Add Category"),
                        QStringLiteral("saveCategoryButton"), this);
    m_save->setProperty("primary", true);
    footer()->addWidget(m_cancel);
    footer()->addWidget(m_save);

    connect(custom, &QPushButton::clicked, this, [this] {
        auto* picker = new QColorDialog(QColor(m_colour), this);
        // Every click creates a new picker, so each one deletes itself on closing. open() returns
        // at once, so the choice arrives through colorSelected, and cancelling leaves m_colour
        // unchanged.
        picker->setAttribute(Qt::WA_DeleteOnClose);
        connect(picker, &QColorDialog::colorSelected, this, [this](const QColor& c) {
            m_colour = c.name();
            refresh();
        });
        picker->open();
    });
    // Connected only now because refresh() uses the tile, the preview labels and m_save. The sort
    // field is left out, as neither the preview nor the save check depends on it.
    for (QLineEdit* e : {m_name, m_description, m_iconText})
        connect(e, &QLineEdit::textChanged, this, &CategoryEditor::refresh);

    if (editing) {
        m_name->setText(category->name);
        m_description->setText(category->description);
        // Typed text wins over m_icon, so the two start out equal when editing. For a new category
        // the field stays empty and m_icon applies.
        m_iconText->setText(m_icon);
        m_sort->setText(QString::number(category->sort_order));
    }
    // Covers a new category, where no setText() has triggered a refresh yet.
    refresh();

    connect(m_save, &QPushButton::clicked, this, &CategoryEditor::submit);
    connect(m_name, &QLineEdit::returnPressed, this, &CategoryEditor::submit);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(this, &ModalDialog::closeRequested, this, &QWidget::close);
    setFocusProxy(m_name);
}

// Derives the whole preview and the Save button's state from the current fields and members, so it
// can be called after any change and repeated freely.
void CategoryEditor::refresh()
{
    m_tile->setText(m_iconText->text().isEmpty() ? m_icon : m_iconText->text());
    categorylook::tintTile(m_tile, m_colour);
    m_previewName->setText(m_name->text().isEmpty() ? QStringLiteral("Category name") : m_name->text());
    m_previewText->setText(m_description->text().isEmpty() ? QStringLiteral("Description (optional)")
                                                           : m_description->text());
    // The coloured border follows m_icon, meaning the starting icon or the last palette click, and
    // not the typed text. An icon outside the palette marks no button.
    for (QPushButton* ib : m_iconButtons)
        ib->setStyleSheet(
            ib->text() == m_icon
                ? QStringLiteral("border:2px solid %1;border-radius:8px;padding:0;min-height:0;").arg(m_colour)
                : QStringLiteral("border:1px solid #e5e7eb;border-radius:8px;padding:0;min-height:0;"));
    for (QPushButton* s : m_colourButtons)
        s->setChecked(s->toolTip() == m_colour);
    // Spaces alone don't count as a name.
    m_save->setEnabled(!m_name->text().trimmed().isEmpty());
}

void CategoryEditor::submit()
{
    // Return in the name field comes here without passing through the button, so the button's
    // conditions are checked again. A disabled Save also stops a second submit while one is
    // running.
    if (m_name->text().trimmed().isEmpty() || !m_save->isEnabled())
        return;
    const bool editing = m_category.has_value();
    NewCategory in;
    in.name = m_name->text();
    in.description = m_description->text();
    // The same precedence as the tile in refresh(), so the icon saved is the one previewed.
    in.icon = m_iconText->text().isEmpty() ? m_icon : m_iconText->text();
    in.color = m_colour;
    // toInt() returns 0 for an empty field.
    in.sort_order = m_sort->text().toInt();
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    m_save->setText(QStringLiteral("Saving…"));
    // Set by the failure callback below and read only when guarded() returns false.
    std::optional<ui::Failure> failed;
    if (!ui::guarded(
            QStringLiteral("category save"),
            [&] {
                const qint64 actor = m_context.user().userId;
                if (editing)
                    m_context.catalog().updateCategory(actor, m_category->id, in);
                else
                    m_context.catalog().addCategory(actor, in);
            },
            [&](const ui::Failure& f) { failed = f; })) {
        // Restores the buttons and caption with the input untouched, so the user can correct it
        // and try again.
        m_save->setEnabled(true);
        m_cancel->setEnabled(true);
        m_save->setText(editing ? QStringLiteral("Save Changes") : QStringLiteral("Add Category"));
        m_context.toast(QStringLiteral("Failed to save category: ") + failed->words(), failed->tone());
        return;
    }
    m_context.toast(editing ? QStringLiteral("Category updated") : QStringLiteral("Category added"),
                    QStringLiteral("success"));
    // Closes before announcing the save, so listeners such as the category grid reload after the
    // dialog has been told to close. The editor must outlive close(), because the signal and
    // m_context are still used after it.
    close();
    emit saved();
    m_context.onRefresh();
}

} // namespace kovira
