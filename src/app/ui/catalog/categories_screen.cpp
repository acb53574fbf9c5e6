/*
 * Shows the categories as a three-column grid of cards, and starts the add, edit and delete
 * dialogs. The constructor builds the fixed parts once, then reload() fetches categories and
 * product counts and rebuilds the cards from nothing. Edits go through a CategoryEditor, whose
 * saved signal leads back to reload(), while a removal is carried out in the confirmation dialog's
 * own click handler and then calls reload() itself. The categories:manage permission decides
 * whether the buttons that change anything are created at all.
 */
#include "app/ui/catalog/categories_screen.h"

#include "app/catalog/catalog_service.h"
#include "app/services/app_services.h"
#include "app/ui/catalog/category_editor.h"
#include "app/ui/catalog/category_look.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace kovira {

using namespace categorylook;

// Builds the header, loading label, empty state and grid before calling reload(), which uses the
// last three.
CategoriesScreen::CategoriesScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_categories"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(ui::label(QStringLiteral("Categories"), QStringLiteral("pageTitle"), this));
    titles->addWidget(
        ui::label(QStringLiteral("Organise your products into categories for easier navigation on the POS."),
                  QStringLiteral("pageText"), this));
    header->addLayout(titles, 1);
    // Settled once here for the header and empty-state buttons; reload() asks again for the
    // buttons on the cards.
    const bool manage = m_context.can(QStringLiteral("categories:manage"));
    if (manage) {
        auto* add = ui::button(QStringLiteral("+ New Category"), QStringLiteral("newCategoryButton"), this);
        add->setProperty("primary", true);
        // std::nullopt makes the editor add a category instead of changing one.
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        header->addWidget(add, 0, Qt::AlignTop);
    }
    layout->addLayout(header);
    if (!manage)
        layout->addWidget(
            ui::label(QStringLiteral("You can view categories but only managers and owners can make changes."),
                      QStringLiteral("permissionsNotice"), this));

    m_loading = ui::label(QStringLiteral("Loading…"), QStringLiteral("categoriesLoading"), this);
    layout->addWidget(m_loading);

    m_emptyState = new QFrame(this);
    m_emptyState->setObjectName(QStringLiteral("card"));
    auto* el = new QVBoxLayout(m_emptyState);
    // The first pair spells out its type so that the two braced entries after it can convert to
    // it.
    for (const auto& [text, name] : {std::pair{"🗂️", "emptyIcon"},
                                     {"No categories yet", "cardTitle"},
                                     {"Create your first category to organise your products.", "pageText"}}) {
        // The names are plain char pointers, so qstrcmp compares their text where == would compare
        // addresses.
        QLabel* l = qstrcmp(name, "emptyIcon") == 0
                        ? ui::glyphLabel(QString::fromUtf8(text), 36, QString::fromLatin1(name), m_emptyState)
                        : ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_emptyState);
        l->setAlignment(Qt::AlignCenter);
        el->addWidget(l);
    }
    if (manage) {
        auto* add = ui::button(QStringLiteral("Add Category"), QStringLiteral("emptyAddCategory"), m_emptyState);
        add->setProperty("primary", true);
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        el->addWidget(add, 0, Qt::AlignHCenter);
    }
    // Kept hidden until a load has succeeded, so that "No categories yet" never shows beside
    // "Loading…".
    m_emptyState->hide();
    layout->addWidget(m_emptyState);

    m_gridBox = new QWidget(this);
    m_grid = new QGridLayout(m_gridBox);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    layout->addWidget(m_gridBox);
    layout->addStretch();
    reload();
}

// Reads everything first and touches the widgets only once that has worked, so a failed reload
// leaves the previous cards in place.
void CategoriesScreen::reload()
{
    QList<Category> categories;
    QList<qint64> counts;
    if (!m_context.guard(QStringLiteral("Could not load categories: "), [&] {
            categories = m_context.db().getCategories();
            // Adds one count per category in the same order, so counts.at(i) below belongs to
            // categories.at(i). This costs one further call for each category.
            for (const Category& c : categories)
                counts.append(m_context.db().getCategoryProductCount(c.id));
        }))
        return; // "Loading…" stays
    m_loading->hide();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // deleteLater() waits for the event loop, and hiding the old card first keeps it from showing
    // among the new ones until then.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_emptyState->setVisible(categories.isEmpty());
    const bool manage = m_context.can(QStringLiteral("categories:manage"));
    for (int i = 0; i < categories.size(); ++i) {
        // A copy, because the click handlers below capture it and run long after the local list is
        // gone.
        const Category c = categories.at(i);
        const qint64 n = counts.at(i);
        auto* card = new QFrame(m_gridBox);
        card->setObjectName(QStringLiteral("card"));
        card->setProperty("categoryId", c.id);
        auto* cl = new QVBoxLayout(card);
        auto* top = new QHBoxLayout;
        top->addWidget(iconTile(iconOf(c), colourOf(c), card));
        top->addStretch();
        if (manage) {
            auto* edit = ui::button(QStringLiteral("✏️"), QStringLiteral("editCategory_%1").arg(c.id), card);
            edit->setToolTip(QStringLiteral("Edit"));
            edit->setProperty("iconButton", true);
            auto* remove = ui::button(QStringLiteral("🗑️"), QStringLiteral("removeCategory_%1").arg(c.id), card);
            remove->setProperty("iconButton", true);
            // Uses the count read by this reload, so the button's state is as old as the grid.
            remove->setEnabled(n == 0);
            remove->setToolTip(n > 0 ? QStringLiteral("Cannot delete — %1 products assigned").arg(n)
                                     : QStringLiteral("Delete category"));
            connect(edit, &QPushButton::clicked, this, [this, c] { openEditor(c); });
            connect(remove, &QPushButton::clicked, this, [this, c] { openRemoval(c); });
            top->addWidget(edit);
            top->addWidget(remove);
        }
        cl->addLayout(top);
        cl->addWidget(ui::label(c.name, QStringLiteral("categoryName"), card));
        if (!c.description.isEmpty())
            cl->addWidget(ui::label(c.description, QStringLiteral("pageText"), card));
        // Only a count of one drops the "s": "0 products", "1 product", "2 products".
        auto* pill = ui::label(QStringLiteral("%1 product%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")),
                               QStringLiteral("categoryCount_%1").arg(c.id), card);
        pill->setWordWrap(false);
        pill->setStyleSheet(
            QStringLiteral("background:%1;color:white;border-radius:10px;padding:2px 10px;").arg(colourOf(c)));
        cl->addWidget(pill, 0, Qt::AlignLeft);
        // Fills rows of three from the left: the fifth card, i = 4, goes to row 1, column 1.
        m_grid->addWidget(card, i / 3, i % 3);
    }
}

// The editor does the saving itself; this screen learns of it only through saved, which is
// connected before the editor opens.
void CategoriesScreen::openEditor(const std::optional<Category>& category)
{
    auto* editor = new CategoryEditor(m_context, category);
    editor->setOwner(this);
    connect(editor, &CategoryEditor::saved, this, &CategoriesScreen::reload);
    editor->open();
}

// Asks for confirmation, then deletes from the dialog's button handler. A failure leaves the
// dialog open for another try.
void CategoriesScreen::openRemoval(const Category& category)
{
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Delete Category"), ModalDialog::Size::Small);
    dialog->setOwner(this);
    dialog->setObjectName(QStringLiteral("categoryRemoval"));
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Remove \"%1\"?").arg(category.name), QStringLiteral("cardTitle"), dialog->body()));
    dialog->bodyLayout()->addWidget(ui::label(
        QStringLiteral("This will hide the category from the POS and product lists. Products in this category "
                       "won't be deleted — they'll just lose their category tag."),
        QStringLiteral("pageText"), dialog->body()));
    auto [cancel, yes] =
        dialog->addButtons(QStringLiteral("Yes, Remove"), QStringLiteral("confirmRemoveCategory"), "danger");
    // The handler outlives this call, so it captures its own copy and not the reference parameter.
    const Category c = category;
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    connect(yes, &QPushButton::clicked, dialog, [this, dialog, yes, cancel, c] {
        // Both buttons are off during the deletion, so it can't be started twice or cancelled
        // halfway; the failure branch turns them back on.
        yes->setEnabled(false);
        cancel->setEnabled(false);
        yes->setText(QStringLiteral("Removing…"));
        // Filled by the failure callback and read only after guarded() returns false, so it relies
        // on the callback having run in that case.
        std::optional<ui::Failure> failed;
        if (!ui::guarded(
                QStringLiteral("category removal"),
                [&] { m_context.catalog().deleteCategory(m_context.user().userId, c.id); },
                [&](const ui::Failure& f) { failed = f; })) {
            yes->setEnabled(true);
            cancel->setEnabled(true);
            yes->setText(QStringLiteral("Yes, Remove"));
            m_context.toast(QStringLiteral("Failed to delete category: ") + failed->words(), failed->tone());
            return;
        }
        m_context.toast(QStringLiteral("\"%1\" removed").arg(c.name), QStringLiteral("success"));
        // The handler still uses its captures after this call, so close() must not destroy the
        // dialog on the spot. The grid is then reloaded before the rest of the application is told
        // to refresh.
        dialog->close();
        reload();
        m_context.onRefresh();
    });
    dialog->open();
}

} // namespace kovira
