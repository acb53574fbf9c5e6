// Guards the catalogue's rules without a window: SKU prefixes, the pager, the CSV format both
// ways (quoting, numbers, odd files), category fallback on import, stock classifications and
// corrections, customer codes, and the scanner's timing.
#include "support/fixtures.h"
#include "support/test_clock.h"

#include "app/catalog/catalog_rules.h"
#include "app/catalog/catalog_service.h"
#include "app/catalog/catalog_store.h"
#include "app/catalog/csv.h"
#include "app/catalog/scanner_detector.h"
#include "app/catalog/sku.h"
#include "app/common/amounts.h"
#include "app/reports/report_service.h"
#include "host/error.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace kovira;

using IntList = QList<int>;

// Runs the catalogue's rules, CSV code, store, service and scanner detector against fixed
// expectations, with the database tests working on a temporary host. Table tests come in pairs: a
// slot ending in _data fills the rows, and the slot of the same name fetches one row per run. Qt
// Test calls init and cleanup around each run, so m_t is a fresh catalogue for every row and
// nothing carries over. The exception is m_searchCatalogue, which the first paged-search row
// builds and the later ones read, so those rows must leave it unchanged. Several tests take a fast
// route, such as the search index, the kept stock figures or the paged export, and demand the same
// answer as a plain pass over the whole list.
class TestCatalogCore : public QObject
{
    Q_OBJECT

private slots:
    // Called before every test function and again before every data row, which is why tests can
    // rely on first ids, seeded settings and unused SKUs.
    void init() { m_t = std::make_unique<TempHost>(); }
    // Qt Test also calls this after a failed run, so a broken test does not hand its database to
    // the next one.
    void cleanup() { m_t.reset(); }
    // The shared search catalogue has to outlive cleanup, which runs between its rows, so it is
    // let go once, after the last test.
    void cleanupTestCase() { m_searchCatalogue.reset(); }

    // The expected shape is three characters from each of the first two words, or six from a
    // single word, in upper case. A word shorter than three stays as it is, so "A Tea" gives
    // A-TEA, and a name with no usable character falls back to PRD.
    void skuPrefixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("two words") << "Coca Cola 500ml"
                                   << "COC-COL";
        QTest::newRow("one word") << "Chocolate"
                                  << "CHOCOL";
        QTest::newRow("short word") << "A Tea"
                                    << "A-TEA";
        QTest::newRow("punctuation only") << "!!!"
                                          << "PRD";
        QTest::newRow("accent dropped") << "Café Latte"
                                        << "CAF-LAT";
        QTest::newRow("spaces") << "  milk   powder "
                                << "MIL-POW";
    }
    void skuPrefixes()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        QCOMPARE(sku::prefix(name), prefix);
        const QString generated = sku::generate(name);
        QVERIFY(generated.startsWith(prefix + u'-'));
        // The tail is checked by shape alone, because its value is not fixed: COC-COL-7K2Q would
        // pass, a tail in lower case or of another length would not.
        QVERIFY(QRegularExpression(QStringLiteral("-[0-9A-Z]{4}$")).match(generated).hasMatch());
    }

    // The buttons are the first page, the last page, the current page and its neighbours, with 0
    // standing for each gap. Page 5 of 10 therefore gives 1, gap, 4 5 6, gap, 10.
    void pagerButtons_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<IntList>("buttons"); // 0 is "…"
        QTest::newRow("10 pages, page 5") << 5 << 10 << IntList{1, 0, 4, 5, 6, 0, 10};
        QTest::newRow("first page") << 1 << 10 << IntList{1, 2, 0, 10};
        QTest::newRow("last page") << 10 << 10 << IntList{1, 0, 9, 10};
        // Here the neighbours 2 to 4 touch page 1, so no gap may appear between 1 and 2, while 5
        // to 9 still collapse into one.
        QTest::newRow("page 3 of 10") << 3 << 10 << IntList{1, 2, 3, 4, 0, 10};
        // Ends, current page and neighbour coincide here; each page must still be listed once, and
        // no page 3 may appear.
        QTest::newRow("two pages") << 2 << 2 << IntList{1, 2};
    }
    void pagerButtons()
    {
        QFETCH(int, page);
        QFETCH(int, pages);
        QFETCH(IntList, buttons);
        QCOMPARE(catalog::pageButtons(page, pages), buttons);
    }

    // The details column packs a parsed row into one string, so every row also pins the defaults
    // for what the file leaves out: 0 for the numbers, pcs for the unit, tracked, and not a
    // favourite.
    void csvParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("details"); // per row: sku|category|price|cost|unit|stock|track|fav
        // The rows below that start with this header are read by counting commas against its ten
        // columns, so changing the order here changes the meaning of their cells.
        const QString header = QStringLiteral("name,sku,barcode,category,selling_price,cost_price,unit,opening_stock,"
                                              "track_inventory,is_favorite\n");
        // Inside a quoted cell two quotes stand for one, so the cell ends at the single quote
        // after 50g and the name keeps its own pair around Gold.
        QTest::newRow("doubled quotes")
            << header + QStringLiteral("\"Tea \"\"Gold\"\" 50g\",\"T-1\",\"\",\"Drinks\",120,80,\"pcs\",5,1,0")
            << QStringList{QStringLiteral("Tea \"Gold\" 50g")}
            << QStringList{QStringLiteral("T-1|Drinks|120|80|pcs|5|1|0")};
        // Columns are found by their header name, whatever its case, quoting or position. The
        // unknown notes column is passed over, and the absent ones take their defaults, as the
        // cost of 0 and the unit pcs show.
        QTest::newRow("reordered and extra columns, CRLF")
            << QStringLiteral("\"Selling_Price\",notes,NAME,sku\r\n99.5,whatever,Bread,B-1\r\n")
            << QStringList{QStringLiteral("Bread")} << QStringList{QStringLiteral("B-1||99.5|0|pcs|0|1|0")};
        // The first line has a SKU and a price but no name, so it yields no row at all. The last
        // line has no line break after it and must still be read.
        QTest::newRow("empty name dropped")
            << header + QStringLiteral(",X,,,10\nMilk,,,,10") << QStringList{QStringLiteral("Milk")}
            << QStringList{QStringLiteral("||10|0|pcs|0|1|0")};
        // Reading a number stops at the first character that does not fit: 12abc gives 12, and
        // "1,200" gives 1 because the comma ends it, the quotes having kept it in one cell. Stock
        // is a whole number, so 7.9 becomes 7.
        QTest::newRow("numbers read from the start")
            << header + QStringLiteral("Soap,,,,12abc,\"1,200\",,7.9,,") << QStringList{QStringLiteral("Soap")}
            << QStringList{QStringLiteral("||12|1|pcs|7|1|0")};
        // An empty cell and a 0 must be told apart for this flag: A leaves the cell blank and is
        // tracked, B says 0 and is not.
        QTest::newRow("blank track is tracked, 0 is not")
            << header + QStringLiteral("A,,,,1,,,,,\nB,,,,1,,,,0,1")
            << QStringList{QStringLiteral("A"), QStringLiteral("B")}
            << QStringList{QStringLiteral("||1|0|pcs|0|1|0"), QStringLiteral("||1|0|pcs|0|0|1")};
        // The row stops after the name, so price and unit read as empty cells. It is still
        // returned with price 0; whether such a row may be imported is a separate question,
        // answered by valid().
        QTest::newRow("short line fills with empty")
            << QStringLiteral("name,selling_price,unit\nRice") << QStringList{QStringLiteral("Rice")}
            << QStringList{QStringLiteral("||0|0|pcs|0|1|0")};
        QTest::newRow("header only") << header << QStringList{} << QStringList{};
        // Without a name column no row can be identified, and the result is an empty list, not an
        // exception.
        QTest::newRow("no name column") << QStringLiteral("title,selling_price\nRice,10") << QStringList{}
                                        << QStringList{};
    }
    void csvParsing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, details);
        const QList<csv::ImportRow> rows = csv::parse(text);
        QStringList gotNames, gotDetails;
        // Each row is flattened into the same text form as the expected details: a flag prints as
        // 1 or 0, and a price in its short form, such as 99.5.
        for (const csv::ImportRow& r : rows) {
            gotNames << r.name;
            gotDetails << QStringList{r.sku,
                                      r.category,
                                      QString::number(r.selling_price),
                                      QString::number(r.cost_price),
                                      r.unit,
                                      QString::number(r.opening_stock),
                                      QString::number(r.track_inventory),
                                      QString::number(r.is_favorite)}
                              .join(u'|');
        }
        // Names are compared first, so a row too many or too few shows up as a name before the
        // longer detail strings are looked at.
        QCOMPARE(gotNames, names);
        QCOMPARE(gotDetails, details);
    }

    void decodingRefusesWhatIsNotUtf8()
    {
        // The byte order mark at the start must go, or it would stick to the first header cell and
        // the name column would not be recognised.
        QCOMPARE(csv::decode(QByteArray("\xEF\xBB\xBFname\nA")), QStringLiteral("name\nA"));
        // The byte 0xFF cannot occur in valid UTF-8, so decoding must throw and not put
        // replacement characters into the text.
        QVERIFY_THROWS_EXCEPTION(Error, csv::decode(QByteArray("name\n\xFF\xFE\x00")));
        // In UTF-8 the byte E9 opens a three-byte sequence, but a comma follows it, so the text is
        // malformed. Refusing it keeps a Latin-1 file from being imported with damaged names.
        QVERIFY_THROWS_EXCEPTION(Error, csv::decode(QByteArray("name,price\nCaf\xE9,10"))); // Latin-1
    }

    // Pins the exported bytes first and then feeds the same bytes to a second, separate host, so
    // writer and reader are each held to a fixed result and to one another.
    void exportFormatAndRoundTrip()
    {
        CatalogStore& db = m_t->app().catalogStore();
        db.addCategory(NewCategory{QStringLiteral("Drinks")});
        NewProduct a;
        a.name = QStringLiteral("Tea \"Gold\"");
        a.sku = QStringLiteral("T-1");
        // A fresh catalogue already holds one category, General, with id 1, so the Drinks category
        // added above has id 2.
        a.category_id = 2;
        a.selling_price = 120;
        a.cost_price = 99.5;
        a.opening_stock = 4;
        db.addProduct(a);
        NewProduct b;
        b.name = QStringLiteral("Bread");
        b.sku = QStringLiteral("B-1");
        b.barcode = QStringLiteral("600123");
        // 0.1 has no exact binary form; the file must show 0.1 and not a long row of digits.
        b.selling_price = 0.1;
        b.track_inventory = false;
        b.is_favorite = true;
        b.unit = QStringLiteral("kg");
        b.tax_class = QStringLiteral("A");
        db.addProduct(b);

        const QByteArray file = csv::exportProducts(db.getProducts(), db.getCategories());
        // The order is by name, so Bread comes first although it was added second. Text cells are
        // quoted and numbers are bare, the opening_stock column carries the stock on hand, the
        // tea's unset tax class goes out as B, and no line break follows the last row.
        QCOMPARE(file,
                 QByteArray("name,sku,barcode,category,selling_price,cost_price,unit,opening_stock,track_inventory,"
                            "is_favorite,tax_class\n"
                            "\"Bread\",\"B-1\",\"600123\",\"General\",0.1,0,\"kg\",0,0,1,\"A\"\n"
                            "\"Tea \"\"Gold\"\"\",\"T-1\",\"\",\"Drinks\",120,99.5,\"pcs\",4,1,0,\"B\""));
        QCOMPARE(csv::exportFileName(QDate(2026, 12, 15)), QStringLiteral("kovira-products-2026-12-15.csv"));

        // Into an empty catalogue: the same products, their stock as opening stock.
        TempHost other;
        CatalogStore& empty = other.app().catalogStore();
        // The target spells the category in lower case, which shows both that the match ignores
        // case and that the product ends up in the existing category, with the target's spelling.
        empty.addCategory(NewCategory{QStringLiteral("drinks")});
        // The file goes through decode, parse and importRows in that order. The categories are
        // read after drinks was added, since the import resolves names against the list it is
        // handed.
        const csv::ImportResult r = csv::importRows(empty, csv::parse(csv::decode(file)), empty.getCategories());
        QCOMPARE(r.imported, 2);
        const QList<Product> back = empty.getProducts();
        // The listing is by name, so index 0 is Bread and index 1 is the tea.
        QCOMPARE(back.at(1).name, QStringLiteral("Tea \"Gold\""));
        QCOMPARE(back.at(1).quantity_on_hand, 4);
        QCOMPARE(back.at(1).category_name, QStringLiteral("drinks")); // matched ignoring case
        QVERIFY(!back.at(0).track_inventory && back.at(0).is_favorite);
        // Joining the two classes checks both in one comparison: Bread's explicit A and the tea's
        // standard B.
        QCOMPARE(back.at(0).tax_class + back.at(1).tax_class, QStringLiteral("AB"));
    }

    // The tax class column: a missing column or cell means standard (B), any case is taken, and
    // an unknown letter is a bad row with its reason.
    void importTaxClass()
    {
        // Besides the lower-case letter, the rows cover an empty cell after Soap's last comma and
        // a letter with blanks around it, which must be trimmed to E.
        const QList<csv::ImportRow> rows =
            csv::parse(QStringLiteral("name,selling_price,tax_class\nMilk,58,a\nSoap,116,"
                                      "\nGas,108, e \nBeer,250,X\n"));
        QCOMPARE(rows.size(), 4);
        QStringList seen;
        // A good row contributes its class and a bad one its reason, so a single list shows both
        // which rows were refused and what the others became.
        for (const csv::ImportRow& r : rows)
            seen << (r.valid() ? r.tax_class : r.problem());
        QCOMPARE(seen, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("E"),
                                    QStringLiteral("Tax class X is not one of A, B, C, D, E")}));
        QCOMPARE(csv::parse(QStringLiteral("name,selling_price\nMilk,58\n")).first().tax_class, QStringLiteral("B"));
        CatalogStore& db = m_t->app().catalogStore();
        const csv::ImportResult r = csv::importRows(db, rows, db.getCategories());
        // All four rows are handed over, and the one with class X must be left out by importRows.
        QCOMPARE(r.imported, 3);
        // The inner query fixes the order before the letters are joined. Ids follow the file, so
        // Milk, Soap and Gas read as ABE.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT GROUP_CONCAT(tax_class, '') FROM (SELECT tax_class FROM products "
                                            "ORDER BY id)"))
                     .toString(),
                 QStringLiteral("ABE"));
    }

    // Four rows cover four outcomes: an unknown category, a repeated SKU, a price of 0, and a row
    // with no SKU whose category differs from General in case alone.
    void importCountsAndFallbacks()
    {
        CatalogStore& db = m_t->app().catalogStore();
        const QString text = QStringLiteral("name,sku,category,selling_price\n"
                                            "One,DUP,Unknown,5\n"
                                            "Two,DUP,,5\n"
                                            "Free,,,0\n"
                                            "Auto,,general,7");
        const QList<csv::ImportRow> rows = csv::parse(text);
        QCOMPARE(rows.size(), 4);
        // parse keeps a row with price 0 so that it can be shown as bad; it is valid() that rules
        // it out.
        QVERIFY(!rows.at(2).valid());
        const csv::ImportResult r = csv::importRows(db, rows, db.getCategories());
        QCOMPARE(r.imported, 2);
        QCOMPARE(r.skipped, 1); // the second DUP; the price-0 row is not attempted
        // With one reason for all the skipped rows the summary names it without a count;
        // skippedRowsSayWhy shows the form for several reasons.
        QCOMPARE(csv::importSummary(r), QStringLiteral("Imported 2 products, 1 skipped (duplicate SKU)"));
        const QList<Product> products = db.getProducts();
        QCOMPARE(products.size(), 2);
        // One and Auto arrive here by different routes: Unknown falls back to General, and general
        // matches it ignoring case.
        for (const Product& p : products)
            QCOMPARE(p.category_name, QStringLiteral("General"));
        // Auto sorts before One, and its empty SKU cell was filled with a code generated from its
        // name.
        QVERIFY(products.first().sku.startsWith(QStringLiteral("AUTO-")));
    }

    // Numbers a till cannot hold and names no receipt can print are bad rows, never imported.
    void oversizedRowsAreBad()
    {
        const QString longName(300, u'x');
        // The limits hold for both money columns, as the huge price and the huge cost show. The
        // last row is ordinary and must stay valid, so a bad row does not spoil its neighbours.
        const QList<csv::ImportRow> rows = csv::parse(QStringLiteral("name,selling_price,cost_price\n"
                                                                     "Huge,1e64,1\n"
                                                                     "Costly,5,2e13\n") +
                                                      longName + QStringLiteral(",5,1\nFine,5,1"));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).problem(), QStringLiteral("Number too large"));
        QCOMPARE(rows.at(1).problem(), QStringLiteral("Number too large"));
        QCOMPARE(rows.at(2).problem(), QStringLiteral("Name too long"));
        QVERIFY(rows.at(3).valid());
        CatalogStore& db = m_t->app().catalogStore();
        // The bad rows are passed in as well, so the import has to check validity for itself and
        // cannot count on the caller to filter.
        const csv::ImportResult r = csv::importRows(db, rows, db.getCategories());
        QCOMPARE(r.imported, 1);
        QCOMPARE(db.getProducts().size(), 1);
    }

    // Text a spreadsheet would run goes out with a leading apostrophe and comes back without it;
    // a price too small for a till exports as a number and is refused alone on the way back.
    void exportNeutralisesFormulas()
    {
        CatalogStore& db = m_t->app().catalogStore();
        // The first four names start with =, @, + and -. The fifth already begins with an
        // apostrophe, so it must go out with a second one, or reading the file back would strip
        // the apostrophe that belongs to the name. In the last the quote is not at the start and
        // must be left alone.
        const QStringList names = {QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("@SUM(A1)"),
                                   QStringLiteral("+254 Airtime"),       QStringLiteral("-5% Soap"),
                                   QStringLiteral("'=already quoted"),   QStringLiteral("Plain 'quote")};
        int n = 0;
        for (const QString& name : names) {
            NewProduct p;
            p.name = name;
            // The counter is raised before use, so the SKUs run from F-1 to F-6 and F-6 is the
            // name "Plain 'quote".
            p.sku = QStringLiteral("F-%1").arg(++n);
            p.selling_price = 10;
            db.addProduct(p);
        }
        // The price is set in the table after the product was added: above zero, yet far below one
        // cent, which makes it a hard case for the code that prints numbers.
        m_t->db().execute(QStringLiteral("UPDATE products SET selling_price = 1e-300 WHERE sku = 'F-6'"));
        const QByteArray file = csv::exportProducts(db.getProducts(), db.getCategories());
        QVERIFY(file.contains("\"'=cmd|' /C calc'!A0\""));
        QVERIFY(file.contains("\"'@SUM(A1)\""));
        QVERIFY(file.contains("\"''=already quoted\""));
        QVERIFY(file.contains("\"Plain 'quote\""));
        // The tiny price must come out as ordinary digits, so no zero byte may end up in the file.
        QVERIFY(!file.contains('\0'));

        TempHost other;
        CatalogStore& empty = other.app().catalogStore();
        const QList<csv::ImportRow> rows = csv::parse(csv::decode(file));
        // The row count is checked before the names are compared as sets below, because a set
        // would hide a name that came back twice.
        QCOMPARE(rows.size(), names.size());
        QStringList back;
        for (const csv::ImportRow& r : rows)
            back << r.name;
        // Sets are compared because the export is sorted by name, while the list of names is in
        // the order they were added.
        QCOMPARE(QSet<QString>(back.cbegin(), back.cend()), QSet<QString>(names.cbegin(), names.cend()));
        const csv::ImportResult r = csv::importRows(empty, rows, empty.getCategories());
        QCOMPARE(r.imported, 5);
        for (const csv::ImportRow& row : rows)
            if (row.name == QLatin1String("Plain 'quote"))
                QCOMPARE(row.problem(), QStringLiteral("Price below 0.01"));
    }

    // A row refused for another reason than its SKU says so, instead of "duplicate SKU".
    void skippedRowsSayWhy()
    {
        CatalogStore& db = m_t->app().catalogStore();
        // The trigger makes the insert of one product fail with a message of its own. A TEMP
        // trigger belongs to the connection that created it, so the test depends on the import
        // writing through the connection behind m_t->db(). ABORT undoes just the failing
        // statement, which lets the other rows of the transaction stand.
        m_t->db().execute(
            QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON products WHEN NEW.name = 'Broken' "
                           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        // A takes the SKU X1, B and C then collide with it, and Broken is stopped by the trigger:
        // one imported, three skipped for two different reasons.
        const csv::ImportResult r =
            csv::importRows(db, csv::parse(QStringLiteral("name,sku,selling_price\nA,X1,5\nB,X1,5\nBroken,,5\nC,X1,5")),
                            db.getCategories());
        QCOMPARE(r.imported, 1);
        // With more than one reason the summary lists each with its count, and it carries the
        // database's own message for the failure that had nothing to do with the SKU.
        QCOMPARE(csv::importSummary(r),
                 QStringLiteral("Imported 1 products, 3 skipped (2 × duplicate SKU; 1 × disk I/O error)"));
    }

    // A generated SKU that happens to be taken is generated again; a given one is skipped.
    void takenGeneratedSkuIsGeneratedAgain()
    {
        CatalogStore& store = m_t->app().catalogStore();
        NewProduct first;
        first.name = QStringLiteral("Maize Flour");
        first.sku = QStringLiteral("MAI-FLO-AAAA");
        first.selling_price = 120;
        store.addProduct(first);
        NewProduct again = first;
        again.name = QStringLiteral("Maize Flour 2kg");
        // Both items carry the taken code MAI-FLO-AAAA. The second field tells them apart: a name
        // there means the SKU was generated and may be generated again from that name, while an
        // empty one means the SKU was given and has to stand.
        const CatalogStore::BatchResult r = store.addProductBatch(
            {CatalogStore::BatchItem{again, again.name}, CatalogStore::BatchItem{again, QString()}});
        QCOMPARE(r.added.size(), 1);
        QCOMPARE(r.refused.size(), 1);
        // A refusal is reported with the item's position in the batch, counted from 0, so 1 is the
        // item whose SKU was given.
        QCOMPARE(r.refused.first().first, 1);
        const QString sku =
            m_t->scalar(QStringLiteral("SELECT sku FROM products WHERE id = $1"), {r.added.first()}).toString();
        // "Maize Flour 2kg" has the same first two words, so the new code keeps the prefix MAI-FLO
        // and has to differ in its tail.
        QVERIFY2(sku.startsWith(QStringLiteral("MAI-FLO-")) && sku != first.sku, qPrintable(sku));
    }

    // Cancel part way through a many-batch import: what earlier batches added is taken back.
    void cancelledImportKeepsNothing()
    {
        CatalogStore& db = m_t->app().catalogStore();
        const qint64 before = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toLongLong();
        QString text = QStringLiteral("name,sku,selling_price,opening_stock");
        // Two full batches and ten rows over make sure there is still work left when the cancel
        // arrives after the first batch.
        for (int i = 0; i < csv::kBatchRows * 2 + 10; ++i)
            text += QStringLiteral("\nItem %1,IMP-%1,5,3").arg(i);
        // The flag is atomic because importRows takes a pointer to one, so it can be raised from
        // another thread while an import runs. Here the progress callback raises it.
        std::atomic<bool> cancel{false};
        int reports = 0;
        // By the time the callback is first called, one batch is already committed, so rolling
        // back the open transaction would not be enough: the import has to delete what it saved
        // before.
        const csv::ImportResult r = csv::importRows(
            db, csv::parse(text), db.getCategories(),
            [&](int) {
                if (++reports == 1)
                    cancel = true; // after the first batch committed
            },
            &cancel);
        QVERIFY(r.cancelled);
        // The count describes what is left in the catalogue, so the batch that was committed and
        // taken back does not appear in it.
        QCOMPARE(r.imported, 0);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toLongLong(), before);
        // Deleting just the products would leave their opening stock behind. This looks for stock
        // rows that point at no product.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM inventory i WHERE NOT EXISTS (SELECT 1 FROM "
                                            "products p WHERE p.id = i.product_id)"))
                     .toLongLong(),
                 0);
    }

    // Pages read through the trigram index find exactly what the plain LIKE listing finds, in the
    // same order, for rare and common fragments, short ones, wildcards and any case.
    void pagedSearchFindsWhatTheListingFinds_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("inCategory");
        // A trigram index cannot look up fragments shorter than three characters, such as "é",
        // "zz" or "x", so these need another route. "%" and "_" are LIKE wildcards, and the double
        // quote has a meaning of its own in a full-text query, so each must be handled to give
        // what LIKE gives.
        const QStringList queries = {QStringLiteral(""),
                                     QStringLiteral("mil"),
                                     QStringLiteral("MILK"),
                                     QStringLiteral("ilk p"),
                                     QStringLiteral("café"),
                                     QStringLiteral("CAFÉ"),
                                     QStringLiteral("é"),
                                     QStringLiteral("x"),
                                     QStringLiteral("zz"),
                                     QStringLiteral("5901234123457"),
                                     QStringLiteral("0123"),
                                     QStringLiteral("%"),
                                     QStringLiteral("_"),
                                     QStringLiteral("100%"),
                                     QStringLiteral("r_ce"),
                                     QStringLiteral("\""),
                                     QStringLiteral("ulk"),
                                     QStringLiteral("Bulk item 4321"),
                                     QStringLiteral("nothing here")};
        // Every fragment runs twice, once over the whole catalogue and once within a category,
        // since the filter must not change which fragments match or how the rows are ordered.
        for (const QString& q : queries)
            for (const bool category : {false, true})
                QTest::addRow("%s%s", qPrintable(q.isEmpty() ? QStringLiteral("(empty)") : q),
                              category ? " in a category" : "")
                    << q << category;
    }
    void pagedSearchFindsWhatTheListingFinds()
    {
        QFETCH(QString, search);
        QFETCH(bool, inCategory);
        // One catalogue for every row: building it is the slow part.
        const bool build = !m_searchCatalogue;
        // Whichever row runs first builds the catalogue, so a single row can also be run on its
        // own.
        if (build)
            m_searchCatalogue = std::make_unique<TempHost>();
        TempHost& t = *m_searchCatalogue;
        CatalogStore& store = t.app().catalogStore();
        static const QStringList names = {
            QStringLiteral("Milk 1L"),     QStringLiteral("milk powder"), QStringLiteral("Fresh Milk"),
            QStringLiteral("Café Noir"),   QStringLiteral("CAFÉ Latte"),  QStringLiteral("café"),
            QStringLiteral("100% Juice"),  QStringLiteral("Rice 2kg"),    QStringLiteral("Race car"),
            QStringLiteral("Under_score"), QStringLiteral("Say \"hi\""),  QStringLiteral("Zebra zz"),
            QStringLiteral("Maize"),       QStringLiteral("Xylitol")};
        if (build) {
            QList<CatalogStore::BatchItem> items;
            for (int i = 0; i < names.size(); ++i) {
                NewProduct p;
                p.name = names.at(i);
                p.sku = QStringLiteral("SKU-%1").arg(i);
                // Just "Fresh Milk" has a barcode. The searches for 5901234123457 and for its
                // fragment 0123 find it through that column, not through the name.
                p.barcode = i == 2 ? QStringLiteral("5901234123457") : QString();
                // Products alternate between the two categories by position, so a category filter
                // keeps about half of them.
                p.category_id = i % 2 ? 1 : 2;
                p.selling_price = 10;
                items.append({p, {}});
            }
            // Enough alike products that "ulk" is a common fragment (the ordered walk) while a full
            // name is a rare one (the sorted hits).
            for (int i = 0; i < 5200; ++i) {
                NewProduct p;
                p.name = QStringLiteral("Bulk item %1").arg(i);
                p.sku = QStringLiteral("BLK-%1").arg(i);
                p.category_id = i % 2 ? 1 : 2;
                p.selling_price = 5;
                items.append({p, {}});
            }
            // The category must exist before the batch below, whose even items point to id 2. OR
            // IGNORE leaves an existing category 2 as it is.
            t.db().execute(QStringLiteral("INSERT OR IGNORE INTO categories (id, name) VALUES (2, 'Second')"));
            store.addProductBatch(items);
            // One product is switched off after it was added, so both routes also have to agree on
            // how inactive products are treated.
            t.db().execute(QStringLiteral("UPDATE products SET is_active = 0 WHERE name = 'Maize'"));
        }

        ProductFilter filter;
        filter.search = search;
        if (inCategory)
            filter.category_id = 2;
        QList<qint64> expected;
        for (const Product& p : store.getProducts(filter))
            expected.append(p.id);
        QList<qint64> paged;
        // Empty for the first page; afterwards it holds the name and id of the last row seen. The
        // id is needed because products may share a name, and the name alone would skip or repeat
        // some of them.
        std::optional<PageKey> after;
        for (;;) {
            // The odd page size keeps page ends away from round positions. With the empty search,
            // about 5200 products spread over six pages, so the paging has to resume five times
            // without a gap.
            const QList<Product> page = store.getProductPage(filter, after, 997);
            for (const Product& p : page)
                paged.append(p.id);
            // A page that is not full is the last one. Should the total be an exact multiple of
            // 997, one more call returns an empty page and ends the loop here too.
            if (page.size() < 997)
                break;
            after = PageKey{page.last().name, page.last().id};
        }
        QCOMPARE(paged, expected);
        // The count is asked for separately from the rows, so it has to apply the same matching,
        // wildcards and category included.
        QCOMPARE(store.countProducts(filter), qint64(expected.size()));
        // Numbered pages (the Products screen) skip to the same rows.
        for (const qint64 offset : {qint64(0), qint64(25), qint64(2600)}) {
            QList<qint64> page;
            for (const Product& p : store.getProductPage(filter, std::nullopt, 25, nullptr, offset))
                page.append(p.id);
            QCOMPARE(page, expected.mid(offset, 25));
        }
    }

    // The index follows every change of name, SKU and barcode, and removals.
    void searchIndexFollowsChanges()
    {
        CatalogStore& store = m_t->app().catalogStore();
        NewProduct p;
        p.name = QStringLiteral("Sunflower Oil");
        p.sku = QStringLiteral("OIL-1");
        p.selling_price = 300;
        const qint64 id = store.addProduct(p).id;
        // Counts matches through the paged search, the route that uses the index, with a limit of
        // ten rows.
        const auto found = [&](const QString& text) {
            ProductFilter f;
            f.search = text;
            return store.getProductPage(f, std::nullopt, 10).size();
        };
        // The text sits in the middle of "Sunflower", so this match needs fragments and not just
        // whole words.
        QCOMPARE(found(QStringLiteral("flower")), 1);
        store.updateProduct(id, {{QStringLiteral("name"), QStringLiteral("Olive Oil")},
                                 {QStringLiteral("barcode"), QStringLiteral("6001234000017")}});
        // After the rename the old fragments must be gone; an index that merely added the new name
        // would still find the product here.
        QCOMPARE(found(QStringLiteral("flower")), 0);
        QCOMPARE(found(QStringLiteral("Olive")), 1);
        QCOMPARE(found(QStringLiteral("1234000")), 1);
        // findByCode compares whole codes, not fragments: the full barcode and the SKU in another
        // case both find the product, while "OIL" alone, checked below, does not.
        QCOMPARE(store.findByCode(QStringLiteral("6001234000017"))->id, id);
        QCOMPARE(store.findByCode(QStringLiteral("oil-1"))->id, id);
        QVERIFY(!store.findByCode(QStringLiteral("OIL")));
        // The stock row goes before the product it refers to, so no orphan is left at any point.
        m_t->db().execute(QStringLiteral("DELETE FROM inventory WHERE product_id = $1"), {id});
        m_t->db().execute(QStringLiteral("DELETE FROM products WHERE id = $1"), {id});
        // The index table is asked directly, because a search that joins it with products could
        // hide an entry left behind.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products_fts WHERE products_fts MATCH '\"Olive\"'"))
                     .toLongLong(),
                 0);
    }

    // The stock figures kept by every kind of stock change equal a recount by the rules, with
    // products that have no stock row, untracked and inactive ones, and a new threshold.
    void keptStockFiguresEqualARecount()
    {
        CatalogStore& store = m_t->app().catalogStore();
        ReportService& reports = m_t->app().reports();
        // Compares two independent calculations after each step: the figures the store and the
        // reports keep, and a recount over the full inventory list by the rules in catalog.
        auto check = [&](const char* step) {
            // Read again at every step, since later steps change the setting and then delete it,
            // and the recount has to use the threshold in force.
            const int threshold = catalog::lowStockThreshold(
                m_t->scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'low_stock_threshold'")).toString());
            const QList<Product> all = store.getInventory();
            const catalog::InventorySummary rules = catalog::summarize(all, {}, threshold);
            qint64 cents = 0, soon = 0;
            for (const Product& p : all) {
                // Each product's value is rounded to cents before it is added, so the sum is a
                // whole number and can be compared as text without drift.
                cents += amounts::cents(double(p.quantity_on_hand) * p.cost_price);
                // "Soon" covers tracked products that still count as in stock but have come down
                // to their reorder point. The condition adds 1 or 0.
                soon += catalog::rowStatus(p, threshold) == catalog::StockStatus::InStock && p.track_inventory &&
                        p.quantity_on_hand <= p.reorder_point;
            }
            const CatalogStore::InventoryFigures f = store.inventoryFigures({}, threshold);
            const StockAlertCounts counts = reports.getStockAlertCounts();
            // All five figures go into one string, so a failure shows every figure beside its
            // recount, together with the name of the step.
            const QString got = QStringLiteral("value=%1 out=%2 low=%3 soon=%4 products=%5")
                                    .arg(amounts::cents(f.totalValue))
                                    .arg(counts.out)
                                    .arg(counts.low)
                                    .arg(counts.soon)
                                    .arg(reports.getDashboardStats(0).totalProducts);
            const QString want = QStringLiteral("value=%1 out=%2 low=%3 soon=%4 products=%5")
                                     .arg(cents)
                                     .arg(rules.outOfStock.size())
                                     .arg(rules.low.size())
                                     .arg(soon)
                                     .arg(all.size());
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: %2, recount %3").arg(QLatin1String(step), got, want)));
            // The out-of-stock count is offered by both the store and the reports, and the two
            // must agree.
            QCOMPARE(f.outCount, counts.out);
        };
        QList<CatalogStore::BatchItem> items;
        // Opening stock runs from 0 to 11 and cost from 0.35 to 4.20, so the batch holds products
        // on both sides of the threshold. Item 4 is the untracked one.
        for (int i = 0; i < 12; ++i) {
            NewProduct p;
            p.name = QStringLiteral("Item %1").arg(i);
            p.sku = QStringLiteral("K-%1").arg(i);
            p.cost_price = 0.35 * (i + 1);
            p.selling_price = 10;
            p.opening_stock = i;
            p.track_inventory = i != 4;
            items.append({p, {}});
        }
        store.addProductBatch(items);
        check("import");
        // The batch was added in order to an empty catalogue, so ids are consecutive: Item 0 also
        // sorts first, and first + n is Item n.
        const qint64 first = store.getInventory().first().id;
        // Item 0 already has no stock, so this sets it to what it is, and no figure may move.
        store.adjustStock(first, 0);
        store.addStock(first + 1, 7);
        // This change goes past the store, straight to the table, and the figures must still
        // follow it. Item 8 goes from 8 to 5; MAX keeps the result from dropping below 0.
        m_t->db().execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = MAX(0, quantity_on_hand - 3) WHERE "
                                         "product_id = $1"),
                          {first + 8});
        check("stock moves");
        // Each of these edits touches a different input of the figures without moving any stock:
        // the product's own minimum and its cost, then the reorder point, the active flag and the
        // tracked flag.
        store.updateProduct(first + 2, {{QStringLiteral("min_stock_level"), 9}, {QStringLiteral("cost_price"), 2.15}});
        store.updateProduct(first + 3, {{QStringLiteral("reorder_point"), 20}});
        store.updateProduct(first + 5, {{QStringLiteral("is_active"), 0}});
        store.updateProduct(first + 6, {{QStringLiteral("track_inventory"), 0}});
        check("edits");
        m_t->db().execute(QStringLiteral("DELETE FROM inventory WHERE product_id = $1"), {first + 7});
        store.deleteProduct(first + 9);
        store.addProduct(
            NewProduct{.sku = QStringLiteral("K-X"), .name = QStringLiteral("No stock row"), .selling_price = 1});
        check("rows removed");
        // No product changes here, yet those without a minimum of their own can turn from in stock
        // to low, so the figures have to follow the setting as well.
        m_t->db().execute(QStringLiteral("UPDATE settings SET value = '8' WHERE key = 'low_stock_threshold'"));
        check("threshold");
        m_t->db().execute(QStringLiteral("DELETE FROM settings WHERE key = 'low_stock_threshold'"));
        check("threshold gone");
        // An import comes with the alerts its opening stock gives at the threshold of the day.
        m_t->db().execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('low_stock_threshold', '3')"));
        // The same twelve products are added once more; they need new SKUs because the K- codes
        // are still taken.
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i].product.sku = QStringLiteral("L-%1").arg(i);
        store.addProductBatch(items);
        check("import at a new threshold");
    }

    // The Inventory figures counted in SQL, and its pages, agree with the rules applied to the
    // whole list.
    void inventoryFiguresMatchTheRules_data()
    {
        QTest::addColumn<QString>("search");
        // The list has fragments that differ in case or carry accents, one that fits the SKU, one
        // that fits several names, and zzz, which finds nothing and so covers empty figures and
        // empty pages.
        for (const char* q : {"", "mil", "MIL", "é", "CAFÉ", "sku-1", "item 1", "zzz"})
            QTest::newRow(*q ? q : "(empty)") << QString::fromUtf8(q);
    }
    void inventoryFiguresMatchTheRules()
    {
        QFETCH(QString, search);
        CatalogStore& store = m_t->app().catalogStore();
        QList<CatalogStore::BatchItem> items;
        const QStringList names = {QStringLiteral("Milk"),    QStringLiteral("Café"),    QStringLiteral("café au lait"),
                                   QStringLiteral("Item 10"), QStringLiteral("Item 11"), QStringLiteral("Bread")};
        // Stock repeats every seven products, tracking every five and names every six, so the
        // states mix across the names and a search meets several of them. Item 35, for instance,
        // has stock 0 but is untracked, so it is not out of stock.
        for (int i = 0; i < 40; ++i) {
            NewProduct p;
            p.name = names.at(i % names.size()) + QStringLiteral(" %1").arg(i);
            p.sku = QStringLiteral("SKU-%1").arg(i);
            p.cost_price = 1.5 * i;
            p.selling_price = 10;
            p.opening_stock = i % 7; // 0 to 6: out, low and in stock
            p.track_inventory = i % 5 != 0;
            items.append({p, {}});
        }
        store.addProductBatch(items);
        // The stored setting is brought to the same 3 that both calls below receive, so a figure
        // kept by the setting and one worked out from the argument draw the line in the same
        // place.
        m_t->db().execute(QStringLiteral("UPDATE settings SET value = '3' WHERE key = 'low_stock_threshold'"));
        const catalog::InventorySummary rules = catalog::summarize(store.getInventory(), search, 3);
        const CatalogStore::InventoryFigures f = store.inventoryFigures(search, 3);
        // The costs are multiples of 1.5, which binary numbers hold exactly, so both sums come to
        // the same value with no rounding involved.
        QCOMPARE(f.totalValue, rules.totalValue);
        QCOMPARE(f.outCount, qint64(rules.outOfStock.size()));
        QCOMPARE(f.lowCount, qint64(rules.low.size()));
        const auto ids = [](const QList<Product>& list) {
            QList<qint64> out;
            for (const Product& p : list)
                out.append(p.id);
            return out;
        };
        // The store returns just the first few products for the banner. They must be the same
        // ones, in the same order, as the head of the list the rules produce.
        QCOMPARE(ids(f.firstOut), ids(rules.outOfStock.mid(0, CatalogStore::kBannerNames)));
        QCOMPARE(ids(f.firstLow), ids(rules.low.mid(0, CatalogStore::kBannerNames)));
        QList<Product> paged;
        std::optional<PageKey> after;
        for (;;) {
            // Forty products in pages of seven make six pages with an empty search, the last
            // holding five, and that short page ends the loop.
            const QList<Product> page = store.getInventoryPage(search, after, 7);
            paged += page;
            if (page.size() < 7)
                break;
            after = PageKey{page.last().name, page.last().id};
        }
        QCOMPARE(ids(paged), ids(rules.rows));
    }

    void categoryFallback()
    {
        const QList<Category> none;
        // With no categories to choose from the answer is still an id, 1, the one General has in a
        // fresh catalogue.
        QCOMPARE(csv::resolveCategory(QStringLiteral("x"), none), 1);
        // Neither category is General, which forces the next fallback. Zeta has the lower sort
        // order and Alpha the earlier name, so the result shows which of the two decides; a real
        // match by name still comes first.
        const QList<Category> noGeneral = {Category{7, QStringLiteral("Zeta"), {}, {}, {}, 0},
                                           Category{8, QStringLiteral("Alpha"), {}, {}, {}, 5}};
        QCOMPARE(csv::resolveCategory(QStringLiteral("x"), noGeneral), 7); // lowest sort_order
        QCOMPARE(csv::resolveCategory(QStringLiteral("ALPHA"), noGeneral), 8);
    }

    void productsFacade()
    {
        CatalogStore& db = m_t->app().catalogStore();
        auto add = [&](const QString& name, const QString& sku, const QString& barcode) {
            NewProduct p;
            p.name = name;
            p.sku = sku;
            p.barcode = barcode;
            p.selling_price = 10;
            return db.addProduct(p).id;
        };
        const qint64 cola = add(QStringLiteral("Coca Cola 500ml"), QStringLiteral("COC-1"), QString());
        add(QStringLiteral("Water"), QStringLiteral("W500"), QString());
        add(QStringLiteral("Juice"), QStringLiteral("J-1"), QStringLiteral("6001500"));
        add(QStringLiteral("Bread"), QStringLiteral("B_1"), QString());
        // Removing the stock row tests that the listings below keep a product without one and show
        // its stock as 0.
        m_t->db().execute(QStringLiteral("DELETE FROM inventory WHERE product_id = $1"), {cola});

        auto names = [&](const ProductFilter& f) {
            QStringList out;
            for (const Product& p : db.getProducts(f))
                out << p.name;
            return out;
        };
        // The same text is found in three places: in the name of the cola, in the barcode 6001500
        // of the juice and in the SKU W500 of the water. The result is ordered by name, whichever
        // column matched.
        QCOMPARE(names({std::nullopt, QStringLiteral("500")}),
                 (QStringList{QStringLiteral("Coca Cola 500ml"), QStringLiteral("Juice"), QStringLiteral("Water")}));
        QCOMPARE(names({std::nullopt, QStringLiteral("coca")}), QStringList{QStringLiteral("Coca Cola 500ml")});
        // Bread's SKU is the one text with a real underscore, so four hits show that the character
        // matches any single one.
        QCOMPARE(names({std::nullopt, QStringLiteral("_")}).size(), 4); // a wildcard, as documented
        QCOMPARE(db.getProducts({std::nullopt, QStringLiteral("Coca")}).first().quantity_on_hand, 0); // no stock row
        QCOMPARE(db.getProducts().first().category_name, QStringLiteral("General"));

        // Deleting hides the product from the listings but keeps its row, so its SKU stays taken
        // and the next add has to fail.
        db.deleteProduct(cola);
        QVERIFY(!names({}).contains(QStringLiteral("Coca Cola 500ml")));
        QVERIFY_THROWS_EXCEPTION(Error, add(QStringLiteral("Again"), QStringLiteral("COC-1"), QString()));
        // Three products and the deleted cola make four, so the refused add left no row behind.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toLongLong(), 4); // nothing half-added

        const qint64 water = db.getProducts({std::nullopt, QStringLiteral("Water")}).first().id;
        db.addStock(water, 3);
        db.updateProduct(
            water, {{QStringLiteral("name"), QStringLiteral("Still Water")}, {QStringLiteral("selling_price"), 12.5}});
        // The product is found by its new name, and the stock added before the edit is still
        // there.
        const Product w = db.getProducts({std::nullopt, QStringLiteral("Still")}).first();
        QCOMPARE(w.selling_price, 12.5);
        QCOMPARE(w.quantity_on_hand, 3);
        // The update must be limited to its own row; a missing condition would have renamed the
        // juice too.
        QCOMPARE(names({std::nullopt, QStringLiteral("Juice")}), QStringList{QStringLiteral("Juice")});
        // The keys of the change name columns, and one that is not a column name has to end in an
        // Error.
        QVERIFY_THROWS_EXCEPTION(Error, db.updateProduct(water, {{QStringLiteral("name = 'x' --"), 1}}));
    }

    // Catalogue changes are checked where they run, for the acting user as the database holds
    // them now; a stock correction by the direction it moves the stock.
    void catalogueChangesCheckTheActor_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("withdrawn"); // a grant switched off for the role
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal"); // empty: allowed
        QTest::newRow("cashier adds a product") << "cashier"
                                                << ""
                                                << "product"
                                                << "You don't have permission to manage products";
        QTest::newRow("cashier adds a category") << "cashier"
                                                 << ""
                                                 << "category"
                                                 << "You don't have permission to manage categories";
        QTest::newRow("cashier adds a customer") << "cashier"
                                                 << ""
                                                 << "customer"
                                                 << "You don't have permission to manage customers";
        QTest::newRow("cashier lowers stock") << "cashier"
                                              << ""
                                              << "lower"
                                              << "You don't have permission to reduce stock";
        QTest::newRow("manager raises stock") << "manager"
                                              << ""
                                              << "raise"
                                              << "";
        // The correction is entered as an addition, but of -3. Permission goes by the direction
        // the stock moves, so the right to add does not cover it.
        QTest::newRow("manager without reduce lowers by adding -3") << "manager"
                                                                    << "inventory:reduce_stock"
                                                                    << "add-3"
                                                                    << "You don't have permission to reduce stock";
        QTest::newRow("manager without reduce raises") << "manager"
                                                       << "inventory:reduce_stock"
                                                       << "raise"
                                                       << "";
        // The counterpart of the rows before: without the right to add, raising the stock is
        // refused even though it is entered as a new total.
        QTest::newRow("manager without add raises") << "manager"
                                                    << "inventory:add_stock"
                                                    << "raise"
                                                    << "You don't have permission to add stock";
        // "gone-owner" is no role of its own; the test turns it into an owner whose account is not
        // active, so the role alone must not be enough.
        QTest::newRow("deactivated owner") << "gone-owner"
                                           << ""
                                           << "product"
                                           << "You don't have permission to manage products";
        QTest::newRow("manager adds a category") << "manager"
                                                 << ""
                                                 << "category"
                                                 << "";
        QTest::newRow("manager adds a customer") << "manager"
                                                 << ""
                                                 << "customer"
                                                 << "";
        QTest::newRow("cashier imports") << "cashier"
                                         << ""
                                         << "import"
                                         << "You don't have permission to manage products";
        QTest::newRow("manager imports") << "manager"
                                         << ""
                                         << "import"
                                         << "";
        // An export changes no data but still needs a permission, and its refusal has wording of
        // its own.
        QTest::newRow("cashier exports the catalogue") << "cashier"
                                                       << ""
                                                       << "export"
                                                       << "You don't have permission to export the catalogue";
    }
    void catalogueChangesCheckTheActor()
    {
        QFETCH(QString, role);
        QFETCH(QString, withdrawn);
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        const bool gone = role == QLatin1String("gone-owner");
        // The last field is the active flag, false for the gone owner alone.
        const qint64 actor = fixtures::addUser(
            *m_t,
            {QStringLiteral("actor"), QStringLiteral("Actor"), gone ? QStringLiteral("owner") : role, {}, {}, !gone});
        // The grant is withdrawn in the database after the user was created, so the service has to
        // look it up when the action runs.
        if (!withdrawn.isEmpty())
            m_t->db().execute(
                QStringLiteral("UPDATE role_permissions SET granted = 0 WHERE role = $1 AND permission = $2"),
                {role, withdrawn});
        CatalogStore& db = m_t->app().catalogStore();
        NewProduct p;
        p.name = QStringLiteral("Water");
        p.sku = QStringLiteral("W-1");
        p.selling_price = 30;
        p.opening_stock = 10;
        // The product is added through the store, which takes no acting user, so the set-up works
        // for every role, the cashier included.
        const qint64 id = db.addProduct(p).id;
        CatalogService& catalog = m_t->app().catalogService();
        // Counted after the set-up, so that the difference taken later covers the tested action
        // alone.
        const qint64 logs = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong();
        QString got;
        // An allowed action leaves got empty, and a refusal puts its message there, so one
        // comparison with refusal covers both outcomes.
        try {
            if (action == QLatin1String("import")) {
                csv::ImportRow row;
                row.name = QStringLiteral("Juice");
                row.selling_price = 80;
                catalog.importProducts(actor, {row}, db.getCategories());
            } else if (action == QLatin1String("export")) {
                catalog.exportProducts(actor, {}, db.getCategories());
            } else if (action == QLatin1String("product"))
                catalog.addProduct(actor, NewProduct{QStringLiteral("X-1"), QStringLiteral("Other")});
            else if (action == QLatin1String("category"))
                catalog.addCategory(actor, NewCategory{QStringLiteral("Snacks")});
            else if (action == QLatin1String("customer"))
                catalog.addCustomer(actor, NewCustomer{QStringLiteral("Wanjiru")});
            else if (action == QLatin1String("lower"))
                catalog.correctStock(actor, id, false, 4);
            else if (action == QLatin1String("raise"))
                catalog.correctStock(actor, id, false, 14);
            else if (action == QLatin1String("add-3"))
                catalog.correctStock(actor, id, true, -3);
        } catch (const Error& e) {
            got = e.message();
        }
        QCOMPARE(got, refusal);
        const qint64 stock =
            m_t->scalar(QStringLiteral("SELECT quantity_on_hand FROM inventory WHERE product_id = $1"), {id})
                .toLongLong();
        // The stock starts at 10, and the allowed raise alone may change it, to 14. A refused
        // correction must leave it at 10, not just report an error.
        QCOMPARE(stock, refusal.isEmpty() && action == QLatin1String("raise") ? 14 : 10);
        // A change made leaves its entry; a refusal leaves none (an export changes nothing).
        const qint64 written = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong() - logs;
        QCOMPARE(written, refusal.isEmpty() && action != QLatin1String("export") ? 1 : 0);
        // An import writes one entry for the whole file, with its summary as the description.
        if (refusal.isEmpty() && action == QLatin1String("import"))
            QCOMPARE(m_t->scalar(QStringLiteral("SELECT action || ' ' || description FROM activity_logs ORDER BY id "
                                                "DESC LIMIT 1"))
                         .toString(),
                     QStringLiteral("product:imported Imported 1 products"));
    }

    void stockCorrections()
    {
        CatalogStore& db = m_t->app().catalogStore();
        NewProduct p;
        p.name = QStringLiteral("Sugar");
        p.sku = QStringLiteral("S-1");
        p.selling_price = 1;
        const qint64 id = db.addProduct(p).id;
        // Reads the table directly, so the checks do not depend on how the store presents stock.
        auto stock = [&] {
            return m_t->scalar(QStringLiteral("SELECT quantity_on_hand FROM inventory WHERE product_id = $1"), {id});
        };
        // adjustStock sets the quantity and addStock moves it by a signed amount: 10, then 10 - 3
        // = 7, and then -2 as a plain new value, since stock may go below zero.
        db.adjustStock(id, 10);
        QCOMPARE(stock().toLongLong(), 10);
        db.addStock(id, -3);
        QCOMPARE(stock().toLongLong(), 7);
        db.adjustStock(id, -2);
        QCOMPARE(stock().toLongLong(), -2);
        // With the stock row gone there is nothing to update, so addStock has to create the row
        // and start it from 0.
        m_t->db().execute(QStringLiteral("DELETE FROM inventory"));
        db.addStock(id, 5);
        QCOMPARE(stock().toLongLong(), 5);
        // The column must hold an integer. A quantity saved as text or as a fraction would pass
        // the comparison above but fail here.
        QCOMPARE(stock().typeId(), QMetaType::LongLong);
    }

    // A usable setting is taken as it is; zero, unreadable text and an empty value all fall back
    // to 5.
    void inventoryClassification_data()
    {
        QTest::addColumn<QString>("thresholdSetting");
        QTest::addColumn<int>("threshold");
        QTest::newRow("seeded") << "10" << 10;
        QTest::newRow("zero") << "0" << 5;
        QTest::newRow("unreadable") << "many" << 5;
        QTest::newRow("empty") << "" << 5;
    }
    void inventoryClassification()
    {
        QFETCH(QString, thresholdSetting);
        QFETCH(int, threshold);
        QCOMPARE(catalog::lowStockThreshold(thresholdSetting), threshold);
        // Every product costs 2, so an expected value is twice the stock, and the SKU is the name
        // in capitals.
        auto product = [](const char* name, qint64 stock, bool tracked = true) {
            Product p;
            p.name = QString::fromLatin1(name);
            p.sku = p.name.toUpper();
            p.quantity_on_hand = stock;
            p.track_inventory = tracked;
            p.cost_price = 2;
            return p;
        };
        // The stock levels are chosen so that the counts are the same for both thresholds in the
        // table, 5 and 10: 3 is low under either and 50 under neither.
        QList<Product> all = {product("empty", 0),   product("negative", -2),        product("low", 3),
                              product("plenty", 50), product("untracked", 0, false), product("own minimum", 4)};
        all.last().min_stock_level = 3; // its own minimum wins over the threshold
        const catalog::InventorySummary s = catalog::summarize(all, QString(), threshold);
        QCOMPARE(s.outOfStock.size(), 2); // below 0 is out of stock too
        QCOMPARE(s.low.size(), 1);
        QCOMPARE(catalog::rowStatus(all.at(1), threshold), catalog::StockStatus::OutOfStock);
        QCOMPARE(catalog::rowStatus(all.at(4), threshold), catalog::StockStatus::Untracked);
        // Stock of 4 would be low at a threshold of 5 or 10, but it lies above the product's own
        // minimum of 3, so it counts as in stock.
        QCOMPARE(catalog::rowStatus(all.at(5), threshold), catalog::StockStatus::InStock);
        // The value covers every product, whatever its state, and negative stock lowers it: 55
        // units at 2 each make 110.
        QCOMPARE(s.totalValue, (0 - 2 + 3 + 50 + 0 + 4) * 2.0);
        // A search narrows the figures as well as the rows: just "low" matches, in any case, and
        // its 3 units at 2 each give 6.
        const catalog::InventorySummary searched = catalog::summarize(all, QStringLiteral("LOW"), threshold);
        QCOMPARE(searched.rows.size(), 1);
        QCOMPARE(searched.totalValue, 6.0);
    }

    void bannerNames()
    {
        QStringList nine;
        for (int i = 1; i <= 9; ++i)
            nine << QStringLiteral("P%1").arg(i);
        // Up to eight names are written out and the rest are counted, so nine names end in "+1
        // more" and two names carry no ending.
        QCOMPARE(catalog::bannerNames(nine), QStringLiteral("P1, P2, P3, P4, P5, P6, P7, P8 +1 more"));
        QCOMPARE(catalog::bannerNames(nine.mid(0, 2)), QStringLiteral("P1, P2"));
    }

    // Every change to the catalogue leaves its entry: created, edited (and a price change with the
    // old and new price), stock added or set (old and new quantity), deleted.
    void catalogueChangesAreAudited()
    {
        const qint64 owner =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("owner")});
        CatalogService& catalog = m_t->app().catalogService();
        NewProduct p;
        // The percent sign is there on purpose: the name has to pass into the log text unchanged,
        // not be taken for a placeholder.
        p.name = QStringLiteral("Milk 50% off");
        p.sku = QStringLiteral("MLK-1");
        p.selling_price = 65;
        p.opening_stock = 10;
        const qint64 id = catalog.addProduct(owner, p).id;
        // A price change leaves two entries, a general one naming the field and one with the old
        // and new price. The change of unit below leaves just the first kind.
        catalog.updateProduct(owner, id, {{QStringLiteral("selling_price"), 70.5}});
        catalog.updateProduct(owner, id, {{QStringLiteral("unit"), QStringLiteral("btl")}});
        // The flag chooses between adding and setting: 10 + 5 = 15, then set to 3, then 3 - 2 = 1.
        // An addition below zero is logged as a reduction.
        catalog.correctStock(owner, id, true, 5);
        catalog.correctStock(owner, id, false, 3);
        catalog.correctStock(owner, id, true, -2);
        catalog.deleteProduct(owner, id);
        // All entries are joined in the order they were written, with a dash for a missing old or
        // new value, so a missing, extra or misplaced entry changes the text.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT group_concat(action || ' ' || description || ' ' || "
                                            "COALESCE(old_value, '-') || '>' || COALESCE(new_value, '-'), ' | ') FROM "
                                            "(SELECT * FROM activity_logs ORDER BY id)"))
                     .toString(),
                 QStringLiteral(
                     "product:created Created Milk 50% off (MLK-1) ->- | product:updated Updated Milk 50% off: "
                     "selling_price ->- | product:price_changed Milk 50% off: 65.00 → 70.50 65.00>70.50 | "
                     "product:updated Updated Milk 50% off: unit ->- | inventory:stock_added Milk 50% off: "
                     "10 → 15 10>15 | inventory:stock_set Milk 50% off: 15 → 3 15>3 | inventory:stock_reduced Milk 50% "
                     "off: 3 → 1 3>1 | product:deleted "
                     "Deleted Milk 50% off ->-"));
    }

    void customerCodes()
    {
        CatalogStore& db = m_t->app().catalogStore();
        // A fresh catalogue already has one customer, the walk-in one, so the codes given out
        // below start at 002.
        QCOMPARE(db.getCustomers().size(), 1);
        db.addCustomer(NewCustomer{QStringLiteral(" Zed ")});
        db.addCustomer(NewCustomer{QStringLiteral("Amina"), QStringLiteral("a@b.c")});
        // The listing is by name. The blank that " Zed " keeps at its start sorts it before Amina,
        // and Walk-in Customer comes last.
        const QList<Customer> rows = db.getCustomers();
        QCOMPARE(rows.at(0).name, QStringLiteral(" Zed ")); // stored as typed
        QCOMPARE(rows.at(0).customer_code, QStringLiteral("CUST-002"));
        QCOMPARE(rows.at(1).customer_code, QStringLiteral("CUST-003"));
        QCOMPARE(rows.at(2).name, QStringLiteral("Walk-in Customer"));
    }

    // A large catalogue leaves a page at a time, with what it holds: byte for byte the file the
    // whole list makes, duplicate names in key order across page ends included.
    void exportStreamsInPages()
    {
        const qint64 owner =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("owner")});
        QList<CatalogStore::BatchItem> items;
        // Names come in threes, and neither 2000 nor 4000 is a multiple of three, so both inner
        // page ends fall inside a group of equal names. Paging by name alone would lose or repeat
        // rows there.
        for (int i = 0; i < 4500; ++i) {
            NewProduct p;
            p.name = QStringLiteral("Item %1").arg(i / 3); // three of each name
            p.sku = QStringLiteral("SKU-%1").arg(i);
            p.selling_price = 10 + i;
            items.append({p, {}});
        }
        CatalogStore& db = m_t->app().catalogStore();
        db.addProductBatch(items);
        QList<qsizetype> parts;
        QByteArray streamed;
        // The first callback receives the bytes and the second the running total of rows, so pages
        // of 2000 report 2000, 4000 and then 4500.
        const qsizetype n = m_t->app().catalogService().exportProducts(
            owner, {}, db.getCategories(), [&](const QByteArray& part) { streamed += part; },
            [&](qsizetype written) { parts.append(written); });
        QCOMPARE(n, 4500);
        QCOMPARE(parts, (QList<qsizetype>{2000, 4000, 4500}));
        // The parts joined together must equal the file made in one go, so the header may appear
        // once and the line breaks between pages must fit.
        QCOMPARE(streamed, csv::exportProducts(db.getProducts(), db.getCategories()));
    }

    void categoriesFacade()
    {
        CatalogStore& db = m_t->app().catalogStore();
        // Colour and icon are left empty here, so the stored category has to show the defaults
        // checked below.
        db.addCategory(NewCategory{QStringLiteral("Drinks"), {}, {}, {}, 3});
        const Category drinks = db.getCategories().at(0);
        QCOMPARE(drinks.color, QStringLiteral("#94a3b8"));
        QCOMPARE(drinks.icon, QStringLiteral("📦"));
        NewProduct p;
        p.name = QStringLiteral("Soda");
        p.sku = QStringLiteral("S");
        p.selling_price = 1;
        p.category_id = drinks.id;
        const qint64 soda = db.addProduct(p).id;
        QCOMPARE(db.getCategoryProductCount(drinks.id), 1);
        db.deleteProduct(soda);
        // A deleted product no longer counts towards its category, and with none left the category
        // can be deleted.
        QCOMPARE(db.getCategoryProductCount(drinks.id), 0);
        db.deleteCategory(drinks.id);
        QCOMPARE(db.getCategories().size(), 1);
        // Sort order comes before id and name: B has id 1 but order 2, so it falls behind A2 and
        // C, which share order 1, and of these two A2 comes first.
        QCOMPARE(inDisplayOrder({Category{1, QStringLiteral("B"), {}, {}, {}, 2},
                                 Category{2, QStringLiteral("A2"), {}, {}, {}, 1},
                                 Category{3, QStringLiteral("C"), {}, {}, {}, 1}})
                     .first()
                     .id,
                 2);
    }

    void scannerTiming_data()
    {
        QTest::addColumn<QString>("keys"); // characters; "S" is Shift, "\n" Enter
        QTest::addColumn<IntList>("gaps"); // ms before each key
        QTest::addColumn<QStringList>("scans");
        QTest::newRow("fast burst") << QStringLiteral("ABC\n") << IntList{0, 50, 50, 50}
                                    << QStringList{QStringLiteral("ABC")};
        QTest::newRow("slow typing") << "ABC\n" << IntList{0, 100, 100, 100} << QStringList{};
        // The timing is that of a scanner, but two characters are too few to count as a code.
        QTest::newRow("two characters") << "AB\n" << IntList{0, 10, 10, 10} << QStringList{};
        // The characters come in a burst, yet Enter follows 250 ms later, as when a person presses
        // it, so the text is not reported.
        QTest::newRow("pause before Enter") << "ABC\n" << IntList{0, 20, 20, 250} << QStringList{};
        // Shift adds no character but has to count for the timing: A and 3 are 120 ms apart, which
        // would look like typing unless the Shift key between them is taken into account.
        QTest::newRow("Shift inside a burst")
            << QStringLiteral("AS3C\n") << IntList{0, 60, 60, 60, 60} << QStringList{QStringLiteral("A3C")};
        // The pause of 300 ms starts a new burst at Y. X is dropped and Y stays, so the code is
        // Y123.
        QTest::newRow("slow then fast") << QStringLiteral("XY123\n") << IntList{0, 300, 20, 20, 20, 20}
                                        << QStringList{QStringLiteral("Y123")};
        // Four keys arrive fast enough, but without the blanks just two characters remain, below
        // the minimum that the row for AB shows.
        QTest::newRow("blanks do not count") << " 12 \n" << IntList{0, 5, 5, 5, 5} << QStringList{};
    }
    void scannerTiming()
    {
        QFETCH(QString, keys);
        QFETCH(IntList, gaps);
        QFETCH(QStringList, scans);
        TestClock clock;
        ScannerDetector d;
        QSignalSpy spy(&d, &ScannerDetector::scanned);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // feed gets no time stamp here, so the gaps come from the test clock, which must be
            // moved before each key. No real waiting is involved.
            clock.advance(gaps.at(i));
            const QChar k = keys.at(i);
            // The capital S is taken for Shift in the test data, so it cannot be used as a
            // character of a code.
            if (k == u'\n')
                d.feed(Qt::Key_Return, QStringLiteral("\r"));
            else if (k == u'S')
                d.feed(Qt::Key_Shift, QString());
            else
                d.feed(Qt::Key_A, QString(k));
        }
        QStringList got;
        for (const QList<QVariant>& args : spy)
            got << args.first().toString();
        QCOMPARE(got, scans);
    }

    // A scan that arrived while the window was busy: its keys are delivered late and far apart,
    // but their own stamps are a burst, so it is heard whole; stamped keys typed slowly are not.
    void scannerHearsStampedKeysThroughAStall()
    {
        TestClock clock;
        ScannerDetector d;
        QSignalSpy spy(&d, &ScannerDetector::scanned);
        const QString code = QStringLiteral("6001-42\n");
        for (qsizetype i = 0; i < code.size(); ++i) {
            // By the clock there is a gap of 400 ms after the first key, long enough to break a
            // burst if the stamps were ignored.
            clock.advance(i == 1 ? 400 : 5); // the screen was loading after the first key
            const QChar k = code.at(i);
            // The stamps are 15 ms apart whatever the clock says. Their starting value has no
            // meaning; the distance between them is what counts.
            d.feed(k == u'\n' ? Qt::Key_Return : Qt::Key_A, k == u'\n' ? QStringLiteral("\r") : QString(k),
                   100000 + 15 * i);
        }
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("6001-42"));
        // The opposite case: the clock stands still, so by arrival the keys come all at once, but
        // their stamps are 150 ms apart. That is typing, and the count of scans has to stay at 1.
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar k = code.at(i);
            d.feed(k == u'\n' ? Qt::Key_Return : Qt::Key_A, k == u'\n' ? QStringLiteral("\r") : QString(k),
                   200000 + 150 * i);
        }
        QCOMPARE(spy.size(), 1);
    }

private:
    // Null until the first row of the paged-search test fills it, then kept until cleanupTestCase.
    // Its slow build of over 5000 products is the reason it is not made for each row.
    std::unique_ptr<TempHost> m_searchCatalogue;
    // Valid from init to cleanup. References taken from it, such as the store, must not be kept
    // beyond one run.
    std::unique_ptr<TempHost> m_t;
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogCore)
#include "tst_catalog_core.moc"
