#include "app/ui/catalog/categories_screen.h"

#include "app/services/app_services.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/shell/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kovira {

namespace {

QString iconOf(const Category& c)
{
    return c.icon.isEmpty() ? QStringLiteral("📦") : c.icon;
}

QString colourOf(const Category& c)
{
    return c.color.isEmpty() ? QStringLiteral("#6366f1") : c.color;
}

QLabel* iconTile(const QString& icon, const QString& colour, QWidget* parent)
{
    auto* tile = ui::label(icon, QStringLiteral("categoryTile"), parent);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(48, 48);
    QColor tint(colour);
    tint.setAlpha(40);
    tile->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.16); border-radius: 10px; font-size: 24px;")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue()));
    return tile;
}

} // namespace

const QStringList& CategoriesScreen::iconPalette()
{
    static const QStringList icons = {"📦", "🥤", "🍔", "🍕",       "🍰", "🍫",    "🥛", "🧴", "💊", "🧹", "👕",
                                      "👟", "📱",    "💻", "🖨️", "🔧", "⚡",    "🌿",    "🐾",    "🎮", "📚",    "🎵",
                                      "🏠", "🚗",    "💈", "🍺",       "☕", "🧃", "🛒", "🎁",    "🔑", "💡"};
    return icons;
}

const QStringList& CategoriesScreen::colourPresets()
{
    static const QStringList colours = {"#6366f1", "#8b5cf6", "#ec4899", "#f43f5e", "#ef4444", "#f97316", "#eab308",
                                        "#22c55e", "#14b8a6", "#06b6d4", "#3b82f6", "#64748b", "#78716c", "#a3a3a3"};
    return colours;
}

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
    const bool manage = m_context.can(QStringLiteral("categories:manage"));
    if (manage) {
        auto* add = ui::button(QStringLiteral("+ New Category"), QStringLiteral("newCategoryButton"), this);
        add->setProperty("primary", true);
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
    for (const auto& [text, name] : {std::pair{"🗂️", "emptyIcon"},
                                     {"No categories yet", "cardTitle"},
                                     {"Create your first category to organise your products.", "pageText"}}) {
        auto* l = ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_emptyState);
        l->setAlignment(Qt::AlignCenter);
        el->addWidget(l);
    }
    if (manage) {
        auto* add = ui::button(QStringLiteral("Add Category"), QStringLiteral("emptyAddCategory"), m_emptyState);
        add->setProperty("primary", true);
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        el->addWidget(add, 0, Qt::AlignHCenter);
    }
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

void CategoriesScreen::reload()
{
    QList<Category> categories;
    QList<qint64> counts;
    try {
        categories = m_context.db().getCategories();
        for (const Category& c : categories)
            counts.append(m_context.db().getCategoryProductCount(c.id));
    } catch (const Error&) {
        return; // "Loading…" stays
    }
    m_loading->hide();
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
        auto* pill = ui::label(QStringLiteral("%1 product%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")),
                               QStringLiteral("categoryCount_%1").arg(c.id), card);
        pill->setWordWrap(false);
        pill->setStyleSheet(
            QStringLiteral("background:%1;color:white;border-radius:10px;padding:2px 10px;").arg(colourOf(c)));
        cl->addWidget(pill, 0, Qt::AlignLeft);
        m_grid->addWidget(card, i / 3, i % 3);
    }
}

void CategoriesScreen::openEditor(const std::optional<Category>& category)
{
    const bool editing = category.has_value();
    auto* dialog = new ModalDialog(&m_context.overlays(), editing ? QStringLiteral("Edit — ") + category->name
                                                                  : QStringLiteral("✦ New Category"));
    dialog->setObjectName(QStringLiteral("categoryEditor"));
    QWidget* b = dialog->body();
    struct State
    {
        QString icon = QStringLiteral("📦");
        QString colour = QStringLiteral("#6366f1");
    };
    auto state = std::make_shared<State>();
    if (editing) {
        state->icon = iconOf(*category);
        state->colour = colourOf(*category);
    }

    auto* preview = new QFrame(b);
    preview->setObjectName(QStringLiteral("card"));
    auto* pl = new QHBoxLayout(preview);
    auto* tile = iconTile(state->icon, state->colour, preview);
    pl->addWidget(tile);
    auto* pv = new QVBoxLayout;
    auto* previewName = ui::label(QString(), QStringLiteral("categoryName"), preview);
    auto* previewText = ui::label(QString(), QStringLiteral("pageText"), preview);
    pv->addWidget(previewName);
    pv->addWidget(previewText);
    pl->addLayout(pv, 1);
    dialog->bodyLayout()->addWidget(preview);

    auto addField = [&](const QString& caption, QWidget* w) {
        dialog->bodyLayout()->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), b));
        dialog->bodyLayout()->addWidget(w);
    };
    auto* name = new QLineEdit(b);
    name->setObjectName(QStringLiteral("categoryNameField"));
    name->setPlaceholderText(QStringLiteral("e.g. Beverages"));
    addField(QStringLiteral("Name *"), name);
    auto* description = new QLineEdit(b);
    description->setObjectName(QStringLiteral("categoryDescriptionField"));
    description->setPlaceholderText(QStringLiteral("Short description (optional)"));
    addField(QStringLiteral("Description"), description);

    auto* icons = new QWidget(b);
    auto* ig = new QGridLayout(icons);
    ig->setSpacing(4);
    QList<QPushButton*> iconButtons;
    for (int i = 0; i < iconPalette().size(); ++i) {
        auto* ib = new QPushButton(iconPalette().at(i), icons);
        ib->setObjectName(QStringLiteral("icon_%1").arg(i));
        ib->setFixedSize(40, 40);
        ib->setProperty("swatch", true);
        ig->addWidget(ib, i / 11, i % 11);
        iconButtons << ib;
    }
    addField(QStringLiteral("Icon"), icons);
    auto* iconText = new QLineEdit(b);
    iconText->setObjectName(QStringLiteral("categoryIconField"));
    iconText->setPlaceholderText(QStringLiteral("Or type/paste any emoji"));
    dialog->bodyLayout()->addWidget(iconText);

    auto* colours = new QWidget(b);
    auto* cr = new QHBoxLayout(colours);
    cr->setContentsMargins(0, 0, 0, 0);
    QList<QPushButton*> colourButtons;
    for (const QString& c : colourPresets()) {
        auto* s = new QPushButton(colours);
        s->setObjectName(QStringLiteral("colour_") + c.mid(1));
        s->setToolTip(c);
        s->setFixedSize(24, 24);
        s->setCheckable(true);
        s->setStyleSheet(QStringLiteral("QPushButton{background:%1;border-radius:12px;border:2px solid white;padding:0;"
                                        "min-height:0;}QPushButton:checked{border:3px solid #111827;}")
                             .arg(c));
        cr->addWidget(s);
        colourButtons << s;
    }
    auto* custom = ui::button(QStringLiteral("🎨"), QStringLiteral("customColour"), colours);
    custom->setToolTip(QStringLiteral("Custom colour"));
    custom->setProperty("iconButton", true);
    cr->addWidget(custom);
    cr->addStretch();
    addField(QStringLiteral("Colour"), colours);
    auto* sort = new QLineEdit(b);
    sort->setObjectName(QStringLiteral("categorySortField"));
    sort->setValidator(new QIntValidator(0, 1000000, sort));
    addField(QStringLiteral("Sort Order"), sort);

    auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), dialog);
    cancel->setProperty("secondary", true);
    auto* save = ui::button(editing ? QStringLiteral("Save Changes") : QStringLiteral("Add Category"),
                            QStringLiteral("saveCategoryButton"), dialog);
    save->setProperty("primary", true);
    dialog->footer()->addWidget(cancel);
    dialog->footer()->addWidget(save);

    auto refresh = [=] {
        const QString icon = iconText->text().isEmpty() ? state->icon : iconText->text();
        QColor tint(state->colour);
        tile->setText(icon);
        tile->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.16); border-radius: 10px; font-size: 24px;")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue()));
        previewName->setText(name->text().isEmpty() ? QStringLiteral("Category name") : name->text());
        previewText->setText(description->text().isEmpty() ? QStringLiteral("Description (optional)")
                                                           : description->text());
        for (QPushButton* ib : iconButtons)
            ib->setStyleSheet(
                ib->text() == state->icon
                    ? QStringLiteral("border:2px solid %1;border-radius:8px;padding:0;min-height:0;").arg(state->colour)
                    : QStringLiteral("border:1px solid #e5e7eb;border-radius:8px;padding:0;min-height:0;"));
        for (QPushButton* s : colourButtons)
            s->setChecked(s->toolTip() == state->colour);
        save->setEnabled(!name->text().trimmed().isEmpty());
    };
    for (QPushButton* ib : iconButtons)
        connect(ib, &QPushButton::clicked, dialog, [=] {
            state->icon = ib->text();
            iconText->setText(ib->text());
            refresh();
        });
    for (QPushButton* s : colourButtons)
        connect(s, &QPushButton::clicked, dialog, [=] {
            state->colour = s->toolTip();
            refresh();
        });
    connect(custom, &QPushButton::clicked, dialog, [=] {
        auto* picker = new QColorDialog(QColor(state->colour), dialog);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        connect(picker, &QColorDialog::colorSelected, dialog, [=](const QColor& c) {
            state->colour = c.name();
            refresh();
        });
        picker->open();
    });
    for (QLineEdit* e : {name, description, iconText})
        connect(e, &QLineEdit::textChanged, dialog, refresh);

    if (editing) {
        name->setText(category->name);
        description->setText(category->description);
        iconText->setText(state->icon);
        sort->setText(QString::number(category->sort_order));
    }
    refresh();

    auto submit = [=, this] {
        if (name->text().trimmed().isEmpty() || !save->isEnabled())
            return;
        NewCategory in;
        in.name = name->text();
        in.description = description->text();
        in.icon = iconText->text().isEmpty() ? state->icon : iconText->text();
        in.color = state->colour;
        in.sort_order = sort->text().toInt();
        save->setEnabled(false);
        cancel->setEnabled(false);
        save->setText(QStringLiteral("Saving…"));
        try {
            if (editing)
                m_context.db().updateCategory(category->id, in);
            else
                m_context.db().addCategory(in);
        } catch (const Error&) {
            save->setEnabled(true);
            cancel->setEnabled(true);
            save->setText(editing ? QStringLiteral("Save Changes") : QStringLiteral("Add Category"));
            m_context.toast(QStringLiteral("Failed to save category"), QStringLiteral("error"));
            return;
        }
        m_context.toast(editing ? QStringLiteral("Category updated") : QStringLiteral("Category added"),
                        QStringLiteral("success"));
        dialog->close();
        reload();
        m_context.onRefresh();
    };
    connect(save, &QPushButton::clicked, dialog, submit);
    connect(name, &QLineEdit::returnPressed, dialog, submit);
    connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);
    connect(dialog, &ModalDialog::closeRequested, dialog, &QWidget::close);
    dialog->open();
    name->setFocus();
}

void CategoriesScreen::openRemoval(const Category& category)
{
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Delete Category"), ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("categoryRemoval"));
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Remove \"%1\"?").arg(category.name), QStringLiteral("cardTitle"), dialog->body()));
    dialog->bodyLayout()->addWidget(ui::label(
        QStringLiteral("This will hide the category from the POS and product lists. Products in this category "
                       "won't be deleted — they'll just lose their category tag."),
        QStringLiteral("pageText"), dialog->body()));
    auto [cancel, yes] =
        dialog->addButtons(QStringLiteral("Yes, Remove"), QStringLiteral("confirmRemoveCategory"), "danger");
    const Category c = category;
    connect(yes, &QPushButton::clicked, dialog, [this, dialog, yes, cancel, c] {
        yes->setEnabled(false);
        cancel->setEnabled(false);
        yes->setText(QStringLiteral("Removing…"));
        try {
            m_context.db().deleteCategory(c.id);
        } catch (const Error&) {
            yes->setEnabled(true);
            cancel->setEnabled(true);
            yes->setText(QStringLiteral("Yes, Remove"));
            m_context.toast(QStringLiteral("Failed to delete category"), QStringLiteral("error"));
            return;
        }
        m_context.toast(QStringLiteral("\"%1\" removed").arg(c.name), QStringLiteral("success"));
        dialog->close();
        reload();
        m_context.onRefresh();
    });
    dialog->open();
}

} // namespace kovira
