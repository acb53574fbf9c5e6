/*
 * Frames the application's screens with a sidebar menu cut down to the user's permissions, a top
 * bar, and a page area that holds one screen at a time. Menu clicks, the shift pill and
 * navigateRequested from the screen context all end in navigate(), which resolves the path, marks
 * the menu entry, drops the old screen and has createScreen() build the next. One ShiftContext is
 * shared: it feeds the pill and is handed to the screens that work with shifts. The constructor
 * builds the sidebar, top bar and page layout but opens no page, so navigate() has to be called
 * afterwards. A resize switches the sidebar between words and icons, while the date and the disk
 * warning keep themselves current by timer.
 */
#include "app/ui/shell/app_shell.h"

#include "app/access/navigation.h"
#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/services/app_services.h"
#include "app/ui/catalog/categories_screen.h"
#include "app/ui/catalog/customers_screen.h"
#include "app/ui/catalog/inventory_screen.h"
#include "app/ui/catalog/products_screen.h"
#include "app/ui/expenses/expenses_screen.h"
#include "app/ui/reports/audit_log_screen.h"
#include "app/ui/reports/dashboard_screen.h"
#include "app/ui/reports/reports_screen.h"
#include "app/ui/sales/pos_screen.h"
#include "app/ui/sales/sales_history_screen.h"
#include "app/ui/settings/backup_screen.h"
#include "app/ui/settings/settings_screen.h"
#include "app/ui/shell/update_banner.h"
#include "app/ui/shifts/shifts_screen.h"
#include "app/ui/users/permissions_screen.h"
#include "app/ui/users/users_screen.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/disk_space.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kovira {

namespace {

// The closing stretch takes the spare height and keeps the words at the top. An empty text adds no
// second label, so no gap is left under the title.
QWidget* titledPage(QWidget* parent, const QString& objectName, const QString& title, const QString& text = {})
{
    auto* page = new QWidget(parent);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(ui::label(title, QStringLiteral("pageTitle"), page));
    if (!text.isEmpty())
        layout->addWidget(ui::label(text, QStringLiteral("pageText"), page));
    layout->addStretch();
    return page;
}

} // namespace

// m_shifts is made in the initialiser list because buildTopBar() ends in refreshTopBar(), which
// already reads the shift number from it. The shell is its parent and so deletes it.
AppShell::AppShell(ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(new ShiftContext(context.day().shifts, context.user().userId, this))
{
    setObjectName(QStringLiteral("appShell"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSidebar());

    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("mainColumn"));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Those who may open the settings install updates; everyone else sees a badge in the top bar.
    const bool installs = m_context.can(QStringLiteral("settings:view"));
    // buildTopBar() tests the same permission the other way round, so each shell has exactly one
    // UpdateBanner. Change both tests together, or a user gets two of them or none.
    if (installs)
        column->addWidget(
            new UpdateBanner(context.admin().updates, context.sessionStore(), UpdateBanner::Mode::Banner, main));
    column->addWidget(buildTopBar());
    auto* pageArea = new QWidget(main);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    // navigate() finds the parent for new screens through this layout. Its margins are zero so
    // that the POS screen can reach the edges; navigate() gives the other screens their own.
    m_pageLayout = new QVBoxLayout(pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pageArea, 1);
    layout->addWidget(main, 1);

    // Both signals are connected before refresh() is called, so its result or error cannot slip by
    // unheard.
    connect(m_shifts, &ShiftContext::changed, this, &AppShell::refreshTopBar);
    connect(m_shifts, &ShiftContext::failed, &m_context,
            [this](const QString& message) { m_context.toast(message, QStringLiteral("error")); });
    m_shifts->refresh();
    // Screens hold no pointer to the shell. They ask for another page through the context, and the
    // request takes the same way as a menu click.
    connect(&m_context, &ScreenContext::navigateRequested, this, &AppShell::navigate);
    context.admin().updates.startSchedule();
}

namespace {

// As wide as its words when there is room, icons only when not (the shell decides).
class Sidebar : public QFrame
{
public:
    using QFrame::QFrame;
    // sizeHint() depends on this flag and layouts remember hints, so whoever changes it must call
    // updateGeometry() afterwards, as setCompact() does.
    bool compact = false;
    QSize sizeHint() const override { return {compact ? 72 : 232, QFrame::sizeHint().height()}; }
};

} // namespace

// Besides building the widgets, this fills m_sidebar, m_wideOnly, m_navButtons, m_footerButtons
// and m_footerActions, the set that setCompact() works on. A new part showing words must join one
// of those lists, or it stays wide when the sidebar folds. Permissions are read once here, so the
// menu does not follow a later change.
QWidget* AppShell::buildSidebar()
{
    auto* sidebar = new Sidebar(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    // Qt's own file dialog names its side panel "sidebar" too: the theme's dark rules key on this.
    sidebar->setProperty("shell", true);
    // Up to 232 wide, but never what holds the window wider than the screen: below the compact
    // width it folds to icons (setCompact).
    sidebar->setMinimumWidth(72);
    sidebar->setMaximumWidth(232);
    // Maximum makes the size hint an upper limit: the layout may squeeze the sidebar below it,
    // down to the minimum of 72, but does not stretch it.
    sidebar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // setCompact() casts this pointer back to Sidebar without a check, so nothing of another type
    // may be stored here.
    m_sidebar = sidebar;
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 16, 8, 12);
    layout->setSpacing(2);

    auto* brand = new QHBoxLayout;
    brand->addWidget(ui::label(QStringLiteral("🛒"), QStringLiteral("sidebarLogo"), sidebar));
    auto* wordsBox = new QWidget(sidebar);
    auto* words = new QVBoxLayout(wordsBox);
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(0);
    words->addWidget(ui::label(QStringLiteral("Kovira"), QStringLiteral("sidebarBrand"), wordsBox));
    words->addWidget(ui::label(QStringLiteral("Point of Sale"), QStringLiteral("sidebarTagline"), wordsBox));
    brand->addWidget(wordsBox, 1);
    m_wideOnly << wordsBox;
    layout->addLayout(brand);
    layout->addSpacing(12);

    // Only the menu scrolls; the brand above and the footer below stay in view on a low window.
    auto* navScroll = new QScrollArea(sidebar);
    navScroll->setObjectName(QStringLiteral("navScroll"));
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* nav = new QWidget;
    nav->setObjectName(QStringLiteral("navigation"));
    auto* navLayout = new QVBoxLayout(nav);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(2);
    QString section;
    for (const NavItem& item : navigation::items()) {
        if (!m_context.can(QString::fromLatin1(item.permission)))
            continue;
        // Entries the user may not open are skipped before this test, so a section with none left
        // gets no heading. With entries A, A, B and only B allowed, the one heading is B's. The
        // entries of a section must stand together in the list, or its heading would appear twice.
        if (section != QLatin1String(item.section)) {
            section = QString::fromLatin1(item.section);
            auto* heading = ui::label(navigation::sectionHeading(section), QStringLiteral("navSection"), nav);
            navLayout->addSpacing(4); // compact: the owner's whole menu fits 720 pixels
            navLayout->addWidget(heading);
            m_wideOnly << heading;
        }
        const QString href = QString::fromLatin1(item.href);
        // "&&": a lone "&" would be read as a keyboard mnemonic ("Backup & Restore").
        // The emoji as a picture drawn once: laying out emoji text decodes the emoji font's
        // images each time, and the sidebar is laid out on every navigation.
        auto* button =
            ui::button(QStringLiteral(" ") + QString::fromUtf8(item.label).replace(u'&', QStringLiteral("&&")),
                       QStringLiteral("nav_") + href, nav);
        button->setIcon(QIcon(ui::glyphPixmap(QString::fromUtf8(item.icon), 18)));
        button->setIconSize(QSize(20, 20));
        button->setProperty("navItem", true);
        // Kept without the slash, because navigate() compares it with the resolved segment to find
        // the active entry. For "sales" the click sends "/sales".
        button->setProperty("href", href);
        button->setProperty("glyph", QString::fromUtf8(item.icon));
        // Taken from the button, so the doubled "&&" is kept and survives a switch to icons and
        // back.
        button->setProperty("wideText", button->text());
        button->setProperty("narrowText", QString());
        // The plain label, as tooltips do not read "&" as a mnemonic. When the sidebar is folded
        // this is the only place the entry's name can be read.
        button->setToolTip(QString::fromUtf8(item.label));
        connect(button, &QPushButton::clicked, this, [this, href] { navigate(QStringLiteral("/") + href); });
        navLayout->addWidget(button);
        m_navButtons << button;
    }
    navLayout->addStretch();
    navScroll->setWidget(nav);
    layout->addWidget(navScroll, 1);

    const SessionRecord& user = m_context.user();
    auto* footer = new QFrame(sidebar);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* fl = new QVBoxLayout(footer);
    auto* who = new QHBoxLayout;
    who->addWidget(ui::avatar(initialsOf(user.full_name, QStringLiteral("U")), user.avatar_color, 36, footer));
    auto* namesBox = new QWidget(footer);
    auto* names = new QVBoxLayout(namesBox);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    names->addWidget(ui::label(user.full_name, QStringLiteral("footerName"), namesBox));
    names->addWidget(ui::label(user.role, QStringLiteral("footerRole"), namesBox));
    who->addWidget(namesBox, 1);
    m_wideOnly << namesBox;
    fl->addLayout(who);
    // A plain QBoxLayout, since setCompact() turns its direction: side by side when wide, stacked
    // when only 72 pixels are left.
    auto* actions = new QBoxLayout(QBoxLayout::LeftToRight);
    m_footerActions = actions;
    auto* lock = ui::button(QStringLiteral(" Lock"), QStringLiteral("lockButton"), footer);
    lock->setToolTip(QStringLiteral("Lock screen"));
    lock->setIcon(QIcon(ui::glyphPixmap(QStringLiteral("🔒"), 14)));
    auto* logout = ui::button(QStringLiteral(" Log out"), QStringLiteral("logoutButton"), footer);
    logout->setToolTip(QStringLiteral("Log out"));
    logout->setIcon(QIcon(ui::glyphPixmap(QStringLiteral("🚪"), 14)));
    // The same text properties as on the menu entries let setCompact() treat both kinds of button
    // in one loop.
    for (QPushButton* b : {lock, logout}) {
        b->setProperty("narrowText", QString());
        b->setProperty("footerAction", true);
        b->setProperty("wideText", b->text());
        actions->addWidget(b);
        m_footerButtons << b;
    }
    fl->addLayout(actions);
    layout->addWidget(footer);
    // The shell only passes these two requests on as signals; it neither locks nor ends the
    // session itself.
    connect(lock, &QPushButton::clicked, this, &AppShell::lockRequested);
    connect(logout, &QPushButton::clicked, this, &AppShell::logoutRequested);
    return sidebar;
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs on every resize step, but setCompact() returns at once unless the limit was crossed. A
    // width equal to kCompactBelow still counts as wide.
    setCompact(width() < kCompactBelow);
}

void AppShell::setCompact(bool compact)
{
    if (compact == m_compact || !m_sidebar)
        return;
    m_compact = compact;
    // Icons only, the words in tooltips: the screens keep the width they need on a laptop.
    static_cast<Sidebar*>(m_sidebar)->compact = compact;
    // The maximum has to follow the flag set above, and updateGeometry() then makes the parent
    // layout ask for the new hint.
    m_sidebar->setMaximumWidth(compact ? 72 : 232);
    m_sidebar->updateGeometry();
    for (QWidget* w : m_wideOnly)
        w->setVisible(!compact);
    // Style rules that depend on a property are not evaluated again when it changes, hence the
    // repolish for each button.
    for (QPushButton* b : m_navButtons + m_footerButtons) {
        b->setText(b->property(compact ? "narrowText" : "wideText").toString());
        b->setProperty("compact", compact);
        ui::repolish(b);
    }
    m_footerActions->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// The page name has the only stretch, so everything after it sits at the right edge.
QWidget* AppShell::buildTopBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("topBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 10, 20, 10);
    m_pageLabel = ui::label(QStringLiteral("Kovira POS"), QStringLiteral("pageLabel"), bar);
    m_pageLabel->setWordWrap(false);
    layout->addWidget(m_pageLabel, 1);
    // Without this permission no pill is made, and refreshTopBar() tests for that.
    if (m_context.can(QStringLiteral("shifts:view"))) {
        m_shiftPill = ui::button(QString(), QStringLiteral("shiftPill"), bar);
        m_shiftPill->setToolTip(QStringLiteral("View shift management"));
        connect(m_shiftPill, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/shifts")); });
        layout->addWidget(m_shiftPill);
    }
    auto* role = ui::label(m_context.user().role, QStringLiteral("roleBadge"), bar);
    role->setWordWrap(false);
    role->setProperty("role", m_context.user().role);
    layout->addWidget(role);
    m_diskWarning = ui::label(QString(), QStringLiteral("diskWarning"), bar);
    m_diskWarning->setWordWrap(false);
    m_diskWarning->setToolTip(QStringLiteral("Free some space on this computer: once the disk is full, sales "
                                             "cannot be saved."));
    // Stays hidden until checkDiskSpace() has a reading that is low.
    m_diskWarning->hide();
    layout->addWidget(m_diskWarning);
    if (!m_context.can(QStringLiteral("settings:view")))
        layout->addWidget(
            new UpdateBanner(m_context.admin().updates, m_context.sessionStore(), UpdateBanner::Mode::Badge, bar));
    m_date = ui::label(QString(), QStringLiteral("topDate"), bar);
    m_date->setWordWrap(false);
    layout->addWidget(m_date);
    // These come last because they fill the labels made above. showToday() and checkDiskSpace()
    // each set their own next run, so call them once only: a second call would start a second
    // chain of timers.
    showToday();
    checkDiskSpace();
    refreshTopBar();
    return bar;
}

void AppShell::showToday()
{
    // Shown now, and again just after the next local midnight: a till left running overnight
    // shows the new day.
    const QDateTime now = clock().now().toLocalTime();
    m_date->setText(format::topBarDate(now.date()));
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // The extra second lands the run safely past midnight: at 23:59:30 the wait is 30000 + 1000
    // ms, so it fires at 00:00:01. The lower bound prevents a rapid loop of runs, and the upper
    // one keeps the value within an int. On a 25-hour day a capped wait may end before midnight;
    // the same date is then shown and the timer set again.
    clock().after(int(qBound<qint64>(1000, now.msecsTo(midnight) + 1000, 24LL * 3600 * 1000)), m_date,
                  [this] { showToday(); });
}

void AppShell::checkDiskSpace()
{
    // Read on a worker (a network folder can be slow to answer), then again in a minute.
    const QString folder = m_context.dataFolder();
    // The first function captures only a copy of the path, so the worker touches neither the shell
    // nor its widgets. The second receives the outcome and updates the label.
    runAsync(
        m_diskWarning,
        [folder] {
            // A folder that cannot be read gives a total of -1, which fails the "total > 0" test
            // below: unknown space shows no warning.
            return diskspace::read(folder).value_or(diskspace::Reading{-1, -1});
        },
        [this](const Outcome<diskspace::Reading>& outcome) {
            // ok() has to be tested first, as the value is dereferenced right after it.
            const bool low = outcome.ok() && outcome.value->total > 0 && diskspace::isLow(*outcome.value);
            // Whole megabytes, rounded down: 157286400 bytes show as 150 MB. A negative amount
            // shows as 0.
            if (low)
                m_diskWarning->setText(QStringLiteral("⚠ Low disk space: %1 MB free")
                                           .arg(qMax<qint64>(0, outcome.value->available) / (1024 * 1024)));
            // Also takes the warning away again once space has been freed.
            m_diskWarning->setVisible(low);
            // Set only after a reading has ended, failed ones included, so a slow folder cannot
            // pile up overlapping reads.
            clock().after(60'000, m_diskWarning, [this] { checkDiskSpace(); });
        });
}

void AppShell::refreshTopBar()
{
    if (!m_shiftPill)
        return;
    // An empty number means that no shift is open; the pill then says so and carries the "warning"
    // property for the theme.
    const QString number = m_shifts->activeShiftNumber();
    m_shiftPill->setText(number.isEmpty() ? QStringLiteral(" No Shift") : number);
    m_shiftPill->setProperty("warning", number.isEmpty());
    ui::repolish(m_shiftPill);
}

// The page is built anew even when it is already open. What a screen holds only in memory, such as
// unsaved settings, is lost with it.
void AppShell::navigate(const QString& path)
{
    // The resolved segment, not the path asked for, decides everything below. Permissions are
    // asked for on each call, unlike in the menu.
    const QString segment = navigation::resolve(path, [this](const QString& p) { return m_context.can(p); });
    m_segment = segment;
    const NavItem* item = navigation::find(segment);
    // Stays false when the segment has no entry in this user's menu; the title then falls back to
    // the product name.
    bool visible = false;
    for (QPushButton* b : m_navButtons) {
        const bool active = b->property("href").toString() == segment;
        visible = visible || active;
        if (b->property("active").toBool() != active) { // restyling every entry cost a frame
            b->setProperty("active", active);
            ui::repolish(b);
        }
    }
    m_pageLabel->setText(item && visible ? QString::fromUtf8(item->label) : QStringLiteral("Kovira POS"));

    // Hidden now but deleted later: the request may come from a button inside this very screen,
    // whose handler is still running. For scrolled pages m_screen is the scroll area, so the
    // screen within goes too.
    if (m_screen) {
        m_pageLayout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    // Built inside the window from the start: a screen built apart and then put in would have
    // every one of its widgets styled over again (half of opening a screen).
    QWidget* page = m_pageLayout->parentWidget();
    if (segment == QLatin1String("pos")) {
        m_screen = createScreen(segment, page); // the POS screen lays itself out
    } else {
        auto* scroll = new QScrollArea(page);
        scroll->setObjectName(QStringLiteral("pageScroll"));
        // Lets the screen fill the viewport and scroll only when it needs more room than there is.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        QWidget* screen = createScreen(segment, scroll->viewport());
        screen->setContentsMargins(24, 20, 24, 24);
        scroll->setWidget(screen);
        m_screen = scroll;
    }
    m_pageLayout->addWidget(m_screen);
    m_screen->show(); // at once, not on the next turn of the event loop
}

// A new menu entry needs its own branch here, or it opens as a page with nothing but its title.
// Screens that take *m_shifts share the shell's ShiftContext, so they and the pill work from the
// same shift.
QWidget* AppShell::createScreen(const QString& segment, QWidget* parent)
{
    // Has to stand before the plain "pos" branch, which would otherwise open the till for a user
    // without the permission.
    if (segment == QLatin1String("pos") && !m_context.can(QStringLiteral("pos:use")))
        return titledPage(parent, QStringLiteral("noAccessPage"), QStringLiteral("No access"),
                          QStringLiteral("Your role does not include the Point of Sale. Choose a page from the menu, "
                                         "or ask the owner for access."));
    if (segment == QLatin1String("pos"))
        return new PosScreen(m_context, *m_shifts, parent);
    if (segment == QLatin1String("products"))
        return new ProductsScreen(m_context, parent);
    if (segment == QLatin1String("categories"))
        return new CategoriesScreen(m_context, parent);
    if (segment == QLatin1String("inventory"))
        return new InventoryScreen(m_context, parent);
    if (segment == QLatin1String("customers"))
        return new CustomersScreen(m_context, parent);
    if (segment == QLatin1String("shifts"))
        return new ShiftsScreen(m_context, *m_shifts, parent);
    if (segment == QLatin1String("sales"))
        return new SalesHistoryScreen(m_context, *m_shifts, parent);
    if (segment == QLatin1String("backup"))
        return new BackupScreen(m_context, parent);
    if (segment == QLatin1String("settings"))
        return new SettingsScreen(m_context, parent);
    if (segment == QLatin1String("expenses"))
        return new ExpensesScreen(m_context, *m_shifts, parent);
    if (segment == QLatin1String("dashboard"))
        return new DashboardScreen(m_context, parent);
    if (segment == QLatin1String("reports"))
        return new ReportsScreen(m_context, *m_shifts, parent);
    if (segment == QLatin1String("auditlog"))
        return new AuditLogScreen(m_context, parent);
    if (segment == QLatin1String("users"))
        return new UsersScreen(m_context, parent);
    if (segment == QLatin1String("permissions"))
        return new PermissionsScreen(m_context, parent);
    const NavItem* item = navigation::find(segment);
    return titledPage(parent, QStringLiteral("screen_") + segment, QString::fromUtf8(item->label));
}

} // namespace kovira
