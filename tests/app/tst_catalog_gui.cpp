// Drives the catalogue screens as a shop owner would: the product editor's checks and a SKU
// already taken, scanning in and out of the editor, paging, CSV export and import through the
// file seam, stock corrections with their permission per direction, the category removal
// rule and new customers.
#include "support/fixtures.h"
#include "support/signed_in.h"
#include "support/test_clock.h"

#include "app/catalog/scanner_detector.h"
#include "app/ui/catalog/inventory_screen.h"
#include "app/ui/catalog/products_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/toast_host.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kovira;
using namespace fixtures;

namespace {

// Navigates, looks the screen up by object name, then runs the event loop for up to 5 seconds
// until loading ends. The result of that wait is dropped, so a non-null return says the screen was
// found, not that its rows have arrived. Tests that depend on later changes to the rows poll for
// them.
ProductsScreen* openProducts(SignedIn& s)
{
    s.window.shell()->navigate(QStringLiteral("/products"));
    auto* screen = gui::visible<ProductsScreen>(s.window, QStringLiteral("screen_products"));
    // A missing screen is passed back as null, so the calling test can fail on its own check; the
    // lambda must not run on it.
    if (screen)
        (void)QTest::qWaitFor([screen] { return !screen->isLoading(); }, 5000);
    return screen;
}

// Plays a scanner by feeding the detector directly, with no key events and no focused widget
// involved. The key code is Qt::Key_A for all characters, because the code itself travels in the
// text argument; the closing Return marks the end of the scan.
void scan(ScannerDetector& d, const QString& code)
{
    for (const QChar c : code)
        d.feed(Qt::Key_A, QString(c));
    d.feed(Qt::Key_Return, QStringLiteral("\r"));
}

// Seeds products numbered from 1, with the number padded to three digits: i = 7 gives "SKU-007"
// and "Item 007". The padding makes text order match number order, which the paging test needs to
// find "Item 026" alone on page 2. Category 1 must already exist. No inventory row is written, so
// tests about stock insert their own.
void addProducts(TempHost& t, int count)
{
    // One transaction holds the whole batch, so the rows are committed together instead of one by
    // one.
    t.db().transaction([&] {
        for (int i = 1; i <= count; ++i)
            t.db().execute(
                QStringLiteral("INSERT INTO products (sku, name, selling_price, category_id) VALUES ($1, $2, 10, 1)"),
                {QStringLiteral("SKU-%1").arg(i, 3, 10, QLatin1Char('0')),
                 QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'))});
    });
}

} // namespace

// Qt Test runs the private slots as separate tests, with init and cleanup around them. A test
// usually seeds the database first, then signs in and works through widgets found by object name,
// and finally checks toasts, screen state or the stored rows. QVERIFY and QCOMPARE return from the
// test function on failure, so later steps may rely on earlier ones. The QTRY forms keep the event
// loop running while they wait, which suits dialogs and lists that change after a click.
class TestCatalogGui : public QObject
{
    Q_OBJECT

private slots:
    // Builds a new host before each test, so nothing carries over and row ids start again. Tests
    // depend on that when they write ids out, as in "editProduct_1", product_id 1 and
    // "categoryCount_2".
    void init()
    {
        m_t = std::make_unique<TempHost>();
        addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        completeSetup(*m_t);
    }
    // Runs after the test function has returned, when its local SignedIn is already destroyed. The
    // window is therefore gone before the host it was built on.
    void cleanup() { m_t.reset(); }

    // Walks one open editor through its refusals in order, mending a single field between saves:
    // no name, then no price, then a successful save. A second editor then tries the SKU that the
    // first one stored.
    void editorChecksAndTakenSku()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        ProductsScreen* screen = openProducts(s);
        QVERIFY(screen);
        QCOMPARE(gui::text(s.window, QStringLiteral("productsEmpty")),
                 QStringLiteral("No products yet. Add one or import a CSV."));
        QVERIFY(gui::click(s.window, QStringLiteral("addProductButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        // Generating a SKU depends on the product name, so with the name still empty the button
        // answers with a message.
        gui::click(s.window, QStringLiteral("autoSkuButton"));
        QVERIFY(s.toasted(QStringLiteral("Enter a product name first")));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        QVERIFY(s.toasted(QStringLiteral("Product name is required")));
        gui::type(s.window, QStringLiteral("productNameField"), QStringLiteral("Coca Cola 500ml"));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        QVERIFY(s.toasted(QStringLiteral("Selling price is required")));
        // Zero is accepted where an empty field was refused: the check asks whether a price was
        // given, not whether it is above zero. The stored 0.0 is compared further down.
        gui::type(s.window, QStringLiteral("sellingPriceField"), QStringLiteral("0"));
        gui::type(s.window, QStringLiteral("skuField"), QStringLiteral("  COKE-1  "));
        gui::type(s.window, QStringLiteral("openingStockField"), QStringLiteral("12"));
        auto* taxClass = gui::visible<QComboBox>(s.window, QStringLiteral("taxClassField"));
        QVERIFY(taxClass);
        QCOMPARE(taxClass->currentData().toString(), QStringLiteral("B")); // standard unless chosen
        // The entry is chosen by its data value "E" rather than by position, so reordering the
        // list does not break the test.
        taxClass->setCurrentIndex(taxClass->findData(QStringLiteral("E")));
        QCOMPARE(taxClass->currentText(), QStringLiteral("E — Reduced (8%)"));
        snapshot(&s.window, QStringLiteral("product-editor"));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        QVERIFY(s.toasted(QStringLiteral("Product added successfully")));
        // findChild also returns hidden widgets, so this waits until the editor object is really
        // gone. Otherwise the later wait for a second editor could be met by the first one.
        QTRY_VERIFY(!s.window.findChild<QWidget*>(QStringLiteral("productEditor")));
        // The list is refreshed after the save, so its size is polled; once it holds one product,
        // the following comparisons can read that product directly.
        QTRY_COMPARE(screen->products().size(), 1);
        QCOMPARE(screen->products().first().sku, QStringLiteral("COKE-1")); // trimmed
        QCOMPARE(screen->products().first().selling_price, 0.0);
        QCOMPARE(screen->products().first().quantity_on_hand, 12);
        QCOMPARE(screen->products().first().tax_class, QStringLiteral("E"));

        // The same SKU again: refused, the editor keeps what was typed.
        gui::click(s.window, QStringLiteral("addProductButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        gui::type(s.window, QStringLiteral("productNameField"), QStringLiteral("Another"));
        gui::type(s.window, QStringLiteral("sellingPriceField"), QStringLiteral("5"));
        gui::type(s.window, QStringLiteral("skuField"), QStringLiteral("COKE-1"));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        QVERIFY(s.toasted(QStringLiteral("SKU \"COKE-1\" is already used by another product")));
        QVERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        QCOMPARE(gui::text(s.window, QStringLiteral("productNameField")), QStringLiteral("Another"));
        // Counting in the database shows that the refused save left no second row, which the
        // message alone would not prove.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toLongLong(), 1);
    }

    // Editing keeps a unit from outside the list (a CSV "bottle") and reads "1,250" as 1250.
    void editKeepsUnitAndReadsGrouping()
    {
        // The unit is changed straight in the database and before sign-in, so the products screen
        // loads a row that already holds "bottle".
        addProducts(*m_t, 1);
        m_t->db().execute(QStringLiteral("UPDATE products SET unit = 'bottle'"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        QVERIFY(openProducts(s));
        // The row's button exists once the list is drawn, so the click itself is retried until it
        // finds its target. The suffix is the product id.
        QTRY_VERIFY(gui::click(s.window, QStringLiteral("editProduct_1")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        gui::type(s.window, QStringLiteral("sellingPriceField"), QStringLiteral("1,250"));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        QVERIFY(s.toasted(QStringLiteral("Product updated")));
        // Reads the stored values, not the widgets. The table holds one product, so the queries
        // need no WHERE clause.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT unit FROM products")).toString(), QStringLiteral("bottle"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT selling_price FROM products")).toDouble(), 1250.0);
    }

    // The same scan has three outcomes, depending on the state of the screen: a known code opens
    // that product, a code scanned while the editor is open fills its barcode field, and an
    // unknown code becomes the search text.
    void scanningFindsOrFills()
    {
        addProducts(*m_t, 3);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ProductsScreen* screen = openProducts(s);
        scan(screen->scanner(), QStringLiteral("sku-002")); // another case
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        QVERIFY(s.toasted(QStringLiteral("Found: Item 002")));
        QCOMPARE(gui::text(s.window, QStringLiteral("productNameField")), QStringLiteral("Item 002"));
        // This code matches no product, yet no lookup message is expected: with the editor open,
        // the scan belongs to the barcode field.
        scan(screen->scanner(), QStringLiteral("6009876543210"));
        QCOMPARE(gui::text(s.window, QStringLiteral("barcodeField")), QStringLiteral("6009876543210"));
        QVERIFY(s.toasted(QStringLiteral("Barcode scanned: 6009876543210")));
        gui::click(s.window, QStringLiteral("saveProductButton"));
        // The editor must be gone before the next scan, or that code would land in its barcode
        // field instead of being looked up.
        QTRY_VERIFY(!s.window.findChild<QWidget*>(QStringLiteral("productEditor")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT barcode FROM products WHERE sku = 'SKU-002'")).toString(),
                 QStringLiteral("6009876543210"));

        scan(screen->scanner(), QStringLiteral("NOPE123"));
        QVERIFY(s.toasted(QStringLiteral("No product found for: NOPE123")));
        // The unknown code stays in the search box and filters the list down to nothing. The empty
        // text then speaks of the filter, unlike the text for a catalogue with no products.
        QCOMPARE(gui::text(s.window, QStringLiteral("productSearch")), QStringLiteral("NOPE123"));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("productsEmpty")),
                     QStringLiteral("No products match your filter."));
    }

    // Covers the path that scan() skips: real key events sent to the focused search field have to
    // be recognised as a scan and open the product.
    void scansFromTheKeyboardReachTheScreen()
    {
        addProducts(*m_t, 2);
        SignedIn s(*m_t, QStringLiteral("owner"));
        QVERIFY(openProducts(s));
        TestClock clock;
        // The step is set before the first key, so the time seen between keys comes from this
        // clock and not from how fast the machine runs the test.
        clock.setStepPerRead(10);
        auto* search = gui::visible<QLineEdit>(s.window, QStringLiteral("productSearch"));
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("SKU-001"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("productEditor")));
        QCOMPARE(gui::text(s.window, QStringLiteral("productNameField")), QStringLiteral("Item 001"));
    }

    // 26 products are one more than a page of 25 holds, the smallest number that needs a second
    // page.
    void paging()
    {
        addProducts(*m_t, 26);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ProductsScreen* screen = openProducts(s);
        QTRY_COMPARE(screen->total(), 26);
        QCOMPARE(screen->products().size(), 25); // only the page shown is read
        QVERIFY(gui::showing(s.window, QStringLiteral("pager")));
        QCOMPARE(gui::text(s.window, QStringLiteral("pagerText")), QStringLiteral("Showing 1–25 of 26 products"));
        QVERIFY(!gui::visible<QAbstractButton>(s.window, QStringLiteral("pagePrev"))->isEnabled());
        // A toast stands above the pager, never over its buttons.
        s.window.resize(1280, 720);
        // A window system may apply a resize later, so the test waits for the final size before it
        // compares positions.
        QTRY_COMPARE(s.window.size(), QSize(1280, 720));
        s.window.shell()->context().toast(QStringLiteral("Product saved"), QStringLiteral("success"));
        auto* toasts = s.window.findChild<QWidget*>(QStringLiteral("toastHost"));
        auto* pager = gui::visible<QWidget>(s.window, QStringLiteral("pager"));
        // The host was fetched with findChild, which does not look at visibility, so that is
        // checked here; a hidden host would make the overlap test meaningless.
        QVERIFY(toasts && toasts->isVisible());
        // Both rectangles are mapped to window coordinates first. A widget's own position is
        // relative to its parent, so unmapped rectangles could not be compared.
        QVERIFY(!QRect(toasts->mapTo(&s.window, QPoint(0, 0)), toasts->size())
                     .intersects(QRect(pager->mapTo(&s.window, QPoint(0, 0)), pager->size())));
        snapshot(&s.window, QStringLiteral("products"));
        gui::click(s.window, QStringLiteral("pageNext"));
        // Page 2 starts at 25 + 1 = 26 and ends at the total, also 26, so both ends of the range
        // are the same.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("pagerText")), QStringLiteral("Showing 26–26 of 26 products"));
        QCOMPARE(screen->products().size(), 1);
        QCOMPARE(screen->products().first().name, QStringLiteral("Item 026"));
        // The search is typed while page 2 is showing. Its seven matches fit on one page, so the
        // screen has to return to page 1 and hide the pager; staying on page 2 would show no rows.
        gui::type(s.window, QStringLiteral("productSearch"), QStringLiteral("Item 02"));
        QTRY_COMPARE(screen->total(), 7); // 020-026; back on page 1
        QTRY_COMPARE(screen->products().size(), 7);
        QCOMPARE(screen->page(), 1);
        QVERIFY(!gui::showing(s.window, QStringLiteral("pager")));
    }

    void removeAfterConfirmation()
    {
        addProducts(*m_t, 1);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ProductsScreen* screen = openProducts(s);
        // The id is read from the loaded list because the delete button's object name is built
        // from it.
        const qint64 id = screen->products().first().id;
        QTRY_VERIFY(gui::click(s.window, QStringLiteral("deleteProduct_%1").arg(id)));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("confirmText")), QStringLiteral("Delete \"Item 001\"?"));
        gui::click(s.window, QStringLiteral("confirmYes"));
        QVERIFY(s.toasted(QStringLiteral("Product removed")));
        QTRY_VERIFY(screen->products().isEmpty());
        // Removal clears a flag and keeps the row: the query still finds the product, with
        // is_active at 0, while the screen no longer lists it.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT is_active FROM products")).toLongLong(), 0);
    }

    void exportAndImportThroughTheFileSeam()
    {
        addProducts(*m_t, 3);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ProductsScreen* screen = openProducts(s);
        QTemporaryDir dir;
        const QString exported = dir.filePath(QStringLiteral("out.csv"));
        // The answer is put in place before the click, since the click is what asks for a file
        // name.
        dialogs::answerNextFileDialog(exported);
        gui::click(s.window, QStringLiteral("exportButton"));
        QTRY_VERIFY(s.toasted(QStringLiteral("Exported 3 products")));
        QFile f(exported);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One header and three products make four lines. Splitting on the newline gives one piece
        // more than there are newlines, so a count of 4 also means that no newline follows the
        // last row; with one, the count would be 5.
        QCOMPARE(f.readAll().split('\n').size(), 4);

        const QString incoming = dir.filePath(QStringLiteral("in.csv"));
        QFile in(incoming);
        QVERIFY(in.open(QIODevice::WriteOnly));
        // Three rows with different fates: the milk row is imported, "SKU-001" passes the preview
        // but is refused during the import because that SKU is taken, and the free sample is
        // already left out by the preview. Hence "2 valid, 1 will be skipped" first and "Imported
        // 1 products, 1 skipped" afterwards.
        in.write("name,sku,category,selling_price,opening_stock\n"
                 "Fresh Milk,MILK-1,Dairy,65,10\n"
                 "Duplicate,SKU-001,,20,1\n"
                 "Free Sample,,,0,1\n");
        // Closing flushes the buffered text to disk, so the import reads the complete file.
        in.close();
        dialogs::answerNextFileDialog(incoming);
        gui::click(s.window, QStringLiteral("importButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("csvImportDialog")));
        QCOMPARE(gui::text(s.window, QStringLiteral("importSummary")),
                 QStringLiteral("2 valid, 1 will be skipped — categories not found will default to General."));
        QCOMPARE(gui::text(s.window, QStringLiteral("importRowsButton")), QStringLiteral("Import 2 Products"));
        snapshot(&s.window, QStringLiteral("csv-import"));
        gui::click(s.window, QStringLiteral("importRowsButton"));
        QTRY_VERIFY(s.toasted(QStringLiteral("Imported 1 products, 1 skipped (duplicate SKU)")));
        // Three seeded products plus the one imported row make four.
        QTRY_COMPARE(screen->products().size(), 4);

        // Not UTF-8: a clear message, nothing changes.
        QFile latin(dir.filePath(QStringLiteral("latin.csv")));
        QVERIFY(latin.open(QIODevice::WriteOnly));
        // The byte E9 is "é" in Latin-1. In UTF-8 it opens a three-byte sequence, and the comma
        // after it cannot continue one, so the text is invalid. The comma also ends the hex escape
        // in the C++ literal.
        latin.write("name,selling_price\nCaf\xE9,10\n");
        latin.close();
        dialogs::answerNextFileDialog(latin.fileName());
        gui::click(s.window, QStringLiteral("importButton"));
        QTRY_VERIFY(
            s.toasted(QStringLiteral("This file is not a UTF-8 text file. Save it as \"CSV UTF-8\" and try again.")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toLongLong(), 4);
    }

    void stockCorrections()
    {
        addProducts(*m_t, 1);
        // addProducts writes no stock, so the starting quantity of 10 is inserted here for product
        // 1.
        m_t->db().execute(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES (1, 10)"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/inventory"));
        auto* screen = gui::visible<InventoryScreen>(s.window, QStringLiteral("screen_inventory"));
        QTRY_COMPARE(screen->rows().size(), 1);
        snapshot(&s.window, QStringLiteral("inventory"));

        // Switching to "add" keeps the current stock in the field: applying adds 10.
        screen->openAdjust(screen->rows().first());
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("adjustDialog")));
        QCOMPARE(gui::text(s.window, QStringLiteral("adjustQuantity")), QStringLiteral("10"));
        // Index 1 is the "add" choice. The field still holds 10, so applying gives 10 + 10 = 20.
        gui::visible<QComboBox>(s.window, QStringLiteral("adjustType"))->setCurrentIndex(1);
        gui::click(s.window, QStringLiteral("applyAdjustButton"));
        QVERIFY(s.toasted(QStringLiteral("Stock updated")));
        QTRY_COMPARE(screen->rows().first().quantity_on_hand, 20);

        screen->openAdjust(screen->rows().first());
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("adjustDialog")));
        // Not a whole number: refused next to the field, never cut to 7.
        auto* apply = gui::visible<QPushButton>(s.window, QStringLiteral("applyAdjustButton"));
        // The problem text and the disabled button follow from typing alone; apply is not clicked
        // for either bad value.
        gui::type(s.window, QStringLiteral("adjustQuantity"), QStringLiteral("abc"));
        QCOMPARE(gui::text(s.window, QStringLiteral("adjustQuantityProblem")),
                 QStringLiteral("Enter a number such as 1,000 or 8.12"));
        QVERIFY(!apply->isEnabled());
        gui::type(s.window, QStringLiteral("adjustQuantity"), QStringLiteral("7.9"));
        QCOMPARE(gui::text(s.window, QStringLiteral("adjustQuantityProblem")), QStringLiteral("Enter a whole number"));
        QVERIFY(!apply->isEnabled());
        // The comma is read as grouping. This newly opened dialog is left on its initial type,
        // which sets the quantity: the result is 1007, not 20 + 1007 = 1027.
        gui::type(s.window, QStringLiteral("adjustQuantity"), QStringLiteral("1,007"));
        gui::click(s.window, QStringLiteral("applyAdjustButton"));
        QTRY_COMPARE(screen->rows().first().quantity_on_hand, 1007);
    }

    // The direction is worked out from the typed quantity against the current stock, in the same
    // dialog and with the same type: 4 is below 10 and needs the right to reduce, while 15 is
    // above 10 and does not.
    void correctionNeedsTheRightDirection()
    {
        addProducts(*m_t, 1);
        m_t->db().execute(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES (1, 10)"));
        addUser(*m_t, {QStringLiteral("mgr"), QStringLiteral("Manager"), QStringLiteral("manager")});
        // Takes just the reducing right from the manager role, before sign-in, so it is already
        // missing when the session starts.
        m_t->db().execute(QStringLiteral("UPDATE role_permissions SET granted = 0 WHERE role = 'manager' AND "
                                         "permission = 'inventory:reduce_stock'"));
        SignedIn s(*m_t, QStringLiteral("mgr"));
        s.window.shell()->navigate(QStringLiteral("/inventory"));
        auto* screen = gui::visible<InventoryScreen>(s.window, QStringLiteral("screen_inventory"));
        QTRY_COMPARE(screen->rows().size(), 1);
        screen->openAdjust(screen->rows().first());
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("adjustDialog")));
        gui::type(s.window, QStringLiteral("adjustQuantity"), QStringLiteral("4"));
        gui::click(s.window, QStringLiteral("applyAdjustButton"));
        QVERIFY(s.toasted(QStringLiteral("You don't have permission to reduce stock")));
        // The stored quantity is still 10, so the refusal came without a write.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT quantity_on_hand FROM inventory")).toLongLong(), 10);
        // The dialog stays open after the refusal, so a new quantity can be typed into the same
        // field.
        gui::type(s.window, QStringLiteral("adjustQuantity"), QStringLiteral("15"));
        gui::click(s.window, QStringLiteral("applyAdjustButton"));
        QVERIFY(s.toasted(QStringLiteral("Stock updated")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT quantity_on_hand FROM inventory")).toLongLong(), 15);
    }

    // A category can be removed once no product counts towards it. The test checks the blocked
    // state first, then deletes the product and removes the category through the screen.
    void categoryRemovalRule()
    {
        m_t->app().catalogStore().addCategory(NewCategory{QStringLiteral("Drinks")});
        NewProduct p;
        p.name = QStringLiteral("Soda");
        p.sku = QStringLiteral("S-1");
        p.selling_price = 1;
        // The new host already has one category, so "Drinks" gets id 2; the object names ending in
        // "_2" below refer to it.
        p.category_id = 2;
        const qint64 soda = m_t->app().catalogStore().addProduct(p).id;
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/categories"));
        QCOMPARE(gui::text(s.window, QStringLiteral("categoryCount_2")), QStringLiteral("1 product"));
        auto* remove = gui::visible<QAbstractButton>(s.window, QStringLiteral("removeCategory_2"));
        QVERIFY(!remove->isEnabled());
        QCOMPARE(remove->toolTip(), QStringLiteral("Cannot delete — 1 products assigned"));
        snapshot(&s.window, QStringLiteral("categories"));

        // The product is deleted through the store, behind the screen's back. Navigating to the
        // same route again is what brings the count up to date.
        m_t->app().catalogStore().deleteProduct(soda);
        s.window.shell()->navigate(QStringLiteral("/categories"));
        QCOMPARE(gui::text(s.window, QStringLiteral("categoryCount_2")), QStringLiteral("0 products"));
        QVERIFY(gui::click(s.window, QStringLiteral("removeCategory_2")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("categoryRemoval")));
        gui::click(s.window, QStringLiteral("confirmRemoveCategory"));
        QVERIFY(s.toasted(QStringLiteral("\"Drinks\" removed")));
        // Back to the single category that the new host started with.
        QCOMPARE(m_t->app().db().getCategories().size(), 1);

        // A name of spaces cannot be saved.
        gui::click(s.window, QStringLiteral("newCategoryButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("categoryEditor")));
        gui::type(s.window, QStringLiteral("categoryNameField"), QStringLiteral("   "));
        QVERIFY(!gui::visible<QAbstractButton>(s.window, QStringLiteral("saveCategoryButton"))->isEnabled());
        // The surrounding spaces are kept when the category is stored, unlike those around a SKU;
        // a name just has to contain something other than spaces.
        gui::type(s.window, QStringLiteral("categoryNameField"), QStringLiteral(" Snacks "));
        gui::click(s.window, QStringLiteral("icon_5"));
        gui::click(s.window, QStringLiteral("saveCategoryButton"));
        QVERIFY(s.toasted(QStringLiteral("Category added")));
        const QList<Category> cats = m_t->app().db().getCategories();
        // Reading first() depends on the new category being listed ahead of the existing one.
        QCOMPARE(cats.first().name, QStringLiteral(" Snacks "));
        QCOMPARE(cats.first().icon, QStringLiteral("🍫"));
        // No colour is picked in this test, so this is the one the editor starts with.
        QCOMPARE(cats.first().color, QStringLiteral("#6366f1"));
    }

    void addCustomer()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/customers"));
        // A new host already holds one customer, which is why the count starts at 1 and the added
        // customer receives the code "CUST-002".
        QCOMPARE(gui::text(s.window, QStringLiteral("cardTitle")), QStringLiteral("Customers (1)"));
        gui::click(s.window, QStringLiteral("addCustomerButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("customerDialog")));
        // A name made of spaces counts as missing, and the dialog stays open so that the name can
        // be corrected.
        gui::type(s.window, QStringLiteral("customerNameField"), QStringLiteral("  "));
        gui::click(s.window, QStringLiteral("saveCustomerButton"));
        QVERIFY(s.toasted(QStringLiteral("Name is required")));
        gui::type(s.window, QStringLiteral("customerNameField"), QStringLiteral("Wanjiru"));
        gui::click(s.window, QStringLiteral("saveCustomerButton"));
        QVERIFY(s.toasted(QStringLiteral("Customer added")));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("cardTitle")), QStringLiteral("Customers (2)"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT customer_code FROM customers WHERE name = 'Wanjiru'")).toString(),
                 QStringLiteral("CUST-002"));
    }

private:
    // Owns the host for the running test. Windows are built on a reference to it, so it must
    // outlive the SignedIn object of that test.
    std::unique_ptr<TempHost> m_t;
};

QTEST_MAIN(TestCatalogGui)
#include "tst_catalog_gui.moc"
