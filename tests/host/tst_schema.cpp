// Guards the schema a fresh database gets from the one migration: every table's shape, the
// computed columns, the delete rules, the partial indexes, the timestamp triggers, the views'
// rules and the seed rows the program relies on (walk-in customer 1, "General" 1, "Cash" 1).
#include "support/temp_host.h"

#include "host/error.h"

#include <QTest>

using namespace kovira;

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so nothing
    // written by one row is seen by the next.
    void init() { m_t = std::make_unique<TempHost>(); }
    // Runs after a failed check too, so the host is dropped either way. Until the next init() the
    // pointer is null and db() must not be called.
    void cleanup() { m_t.reset(); }

    // The body stands after the class. Qt Test finds it by name, so it must stay a private slot
    // called like the test plus _data.
    void tableShapes_data();
    void tableShapes()
    {
        QFETCH(QString, table);
        QFETCH(QString, shape);
        QStringList cols;
        for (const SqlRow& r : db().select(QStringLiteral("PRAGMA table_xinfo(%1)").arg(table))) {
            QString c = r.text(u"name") + u' ' + r.text(u"type");
            // SQLite reports notnull as 0 for an INTEGER PRIMARY KEY unless NOT NULL is written
            // out, which is why the id columns show no NN.
            if (r.integer(u"notnull"))
                c += QStringLiteral(" NN");
            // dflt_value holds the SQL text of the default, so a text default keeps its quotes, as
            // in role TEXT NN ='cashier'.
            if (!r.isNull(u"dflt_value"))
                c += QStringLiteral(" =") + r.text(u"dflt_value");
            // SQLite uses 2 for a virtual and 3 for a stored generated column, and both become
            // GEN. The value 1 marks a hidden column of a virtual table and is not counted.
            if (r.integer(u"hidden") >= 2)
                c += QStringLiteral(" GEN");
            cols << c;
        }
        // Comparing one joined string also catches an extra column or a changed order, not just a
        // missing column.
        QCOMPARE(cols.join(QStringLiteral(", ")), shape);
    }

    void generatedColumnsFollowTheirInputs()
    {
        const qint64 product = addProduct(QStringLiteral("P1"));
        // Available stock is on hand minus reserved: 10 - 3 = 7, then 10 - 5 = 5 after the update.
        // The UPDATE needs no WHERE because this is the only inventory row.
        exec("INSERT INTO inventory (product_id, quantity_on_hand, quantity_reserved) VALUES ($1, 10, 3)", {product});
        QCOMPARE(value("SELECT quantity_available FROM inventory").toLongLong(), 7);
        exec("UPDATE inventory SET quantity_reserved = 5");
        QCOMPARE(value("SELECT quantity_available FROM inventory").toLongLong(), 5);

        // The amount due is the total less what was paid: 100 - 60 = 40. This first sale gets id
        // 1, which the item below refers to.
        exec("INSERT INTO sales (sale_number, total_amount, amount_paid) VALUES ('INV-00001', 100, 60)");
        QCOMPARE(value("SELECT amount_due FROM sales").toDouble(), 40.0);
        exec("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, discount_amount, "
             "tax_amount) VALUES (1, $1, 'P1', 3, 2.5, 1, 0.5)",
             {product});
        // Discount is taken off and tax added for the whole line, not per unit: 3 x 2.5 - 1 + 0.5
        // = 7.
        QCOMPARE(value("SELECT line_total FROM sale_items").toDouble(), 7.0);

        const qint64 user = addUser(QStringLiteral("amina"));
        exec("INSERT INTO shifts (shift_number, user_id, opening_cash, cash_sales) VALUES ('SH-1', $1, 1000, 500)",
             {user});
        QVERIFY(value("SELECT variance FROM shifts").isNull()); // open: nothing counted yet
        // Variance is the counted cash less the opening float and cash sales: 1450 - (1000 + 500)
        // = -50. A negative figure means cash is short. The 999 of card sales would shift the
        // result if it were counted.
        exec("UPDATE shifts SET closing_cash = 1450, card_sales = 999");
        QCOMPARE(value("SELECT variance FROM shifts").toDouble(), -50.0); // card sales play no part

        exec("INSERT INTO suppliers (code, name) VALUES ('S1', 'Supplier')");
        exec("INSERT INTO purchase_orders (po_number, supplier_id) VALUES ('PO-1', 1)");
        exec("INSERT INTO purchase_order_items (purchase_order_id, product_id, quantity_ordered, unit_cost) "
             "VALUES (1, $1, 4, 2.25)",
             {product});
        // The cost follows the quantity ordered, 4 x 2.25 = 9, while quantity_received is still at
        // its default of 0.
        QCOMPARE(value("SELECT total_cost FROM purchase_order_items").toDouble(), 9.0);
    }

    void generatedColumnsRefuseWrites_data()
    {
        QTest::addColumn<QString>("sql");
        // The tables can be empty here, because SQLite refuses to set a generated column when it
        // prepares the statement, before it looks for rows.
        QTest::newRow("inventory.quantity_available") << "UPDATE inventory SET quantity_available = 1";
        QTest::newRow("sales.amount_due") << "UPDATE sales SET amount_due = 1";
        QTest::newRow("sale_items.line_total") << "UPDATE sale_items SET line_total = 1";
        QTest::newRow("shifts.variance") << "UPDATE shifts SET variance = 1";
        QTest::newRow("purchase_order_items.total_cost") << "UPDATE purchase_order_items SET total_cost = 1";
        // The sale number is valid and the other columns may be left out, so amount_due alone
        // causes the refusal.
        QTest::newRow("insert into a generated column")
            << "INSERT INTO sales (sale_number, amount_due) VALUES ('INV-9', 5)";
    }
    void generatedColumnsRefuseWrites()
    {
        QFETCH(QString, sql);
        // Passes only if execute() throws an Error; a normal return or another exception type
        // fails the row.
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(sql));
    }

    void deleteRules()
    {
        const qint64 product = addProduct(QStringLiteral("P1"));
        const qint64 user = addUser(QStringLiteral("amina"));
        // Sale 1 holds the references to customer 1 and the user, so the refused deletes below
        // depend on it. Sale 2 leaves both null and exists to carry the return.
        exec("INSERT INTO sales (sale_number, customer_id, served_by) VALUES ('INV-00001', 1, $1)", {user});
        exec("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price) VALUES (1, $1, 'P1', 1, "
             "5)",
             {product});
        exec("INSERT INTO sale_payments (sale_id, payment_method_id, amount) VALUES (1, 1, 5)");
        exec("INSERT INTO sales (sale_number) VALUES ('INV-00002')");
        exec("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price) VALUES (2, $1, 'P1', 1, "
             "5)",
             {product});
        // Points at sale 2 and, in the next statement, at sale item 2, the second row put into
        // sale_items. Changing the order of the inserts above would break these literals.
        exec("INSERT INTO returns (return_number, sale_id, reason) VALUES ('RET-00001', 2, 'damaged')");
        exec("INSERT INTO return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, "
             "refund_amount) VALUES (1, 2, $1, 1, 5, 5)",
             {product});

        // Referenced parents cannot go.
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(QStringLiteral("DELETE FROM products WHERE id = $1"), {product}));
        // These refusals need foreign key enforcement, which SQLite switches per connection, so
        // they also show it is on for db(). They must run before sale 1 is deleted, since that
        // sale is what ties up the user and customer 1.
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(QStringLiteral("DELETE FROM users WHERE id = $1"), {user}));
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(QStringLiteral("DELETE FROM customers WHERE id = 1")));
        // The product from addProduct() sits in category 1 and holds it in place.
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(QStringLiteral("DELETE FROM categories WHERE id = 1")));
        QVERIFY_THROWS_EXCEPTION(Error, db().execute(QStringLiteral("DELETE FROM sales WHERE id = 2"))); // has a return

        // Cascades.
        exec("DELETE FROM sales WHERE id = 1");
        // Sale 2 still has its item, so this count is limited to sale 1. The only payment belonged
        // to sale 1, so the next check can count the whole table.
        QCOMPARE(value("SELECT COUNT(*) FROM sale_items WHERE sale_id = 1").toLongLong(), 0);
        QCOMPARE(value("SELECT COUNT(*) FROM sale_payments").toLongLong(), 0);
        exec("DELETE FROM returns WHERE id = 1");
        QCOMPARE(value("SELECT COUNT(*) FROM return_items").toLongLong(), 0);
        // This same delete was refused above. It works now because the return is gone, and it
        // takes the last sale item with it.
        exec("DELETE FROM sales WHERE id = 2");
        QCOMPARE(value("SELECT COUNT(*) FROM sale_items").toLongLong(), 0);
    }

    void inventoryRowIsUniquePerProduct()
    {
        const qint64 product = addProduct(QStringLiteral("P1"));
        // The upsert in timestampTriggers() relies on this uniqueness too: SQLite rejects ON
        // CONFLICT(product_id) when no unique constraint or index covers the column.
        exec("INSERT INTO inventory (product_id) VALUES ($1)", {product});
        QVERIFY_THROWS_EXCEPTION(
            Error, db().execute(QStringLiteral("INSERT INTO inventory (product_id) VALUES ($1)"), {product}));
    }

    void partialIndexes()
    {
        auto partialOf = [&](const QString& index) {
            for (const SqlRow& r : db().select(QStringLiteral("PRAGMA index_list(products)")))
                if (r.text(u"name") == index)
                    return r.integer(u"partial");
            // A missing index gives -1, so it cannot pass for an ordinary index, whose flag is 0.
            // The cast keeps both returns of the lambda the same type.
            return qint64(-1);
        };
        QCOMPARE(partialOf(QStringLiteral("idx_products_barcode")), 1);
        QCOMPARE(partialOf(QStringLiteral("idx_products_favorite")), 1);
        // A plain index as the counter-example, showing that the flag does tell the two kinds
        // apart.
        QCOMPARE(partialOf(QStringLiteral("idx_products_name")), 0);
        // The flag only says that some condition exists, so the stored CREATE text is read for
        // which one. The comparison is literal: another spacing or letter case in the migration
        // would fail it.
        QVERIFY(value("SELECT sql FROM sqlite_master WHERE name = 'idx_products_barcode'")
                    .toString()
                    .endsWith(QStringLiteral("WHERE barcode IS NOT NULL")));
        QVERIFY(value("SELECT sql FROM sqlite_master WHERE name = 'idx_products_favorite'")
                    .toString()
                    .endsWith(QStringLiteral("WHERE is_favorite = 1")));

        // The barcode index answers a barcode lookup, so it must only ever hold barcodes.
        const QString plan =
            db().select(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM products WHERE barcode = '1'"))
                .first()
                .text(u"detail");
        // SQLite uses a partial index only when the query implies its condition. Here barcode =
        // '1' can never match a null, so it implies IS NOT NULL and the index qualifies.
        QVERIFY2(plan.contains(QStringLiteral("idx_products_barcode")), qPrintable(plan));
    }

    void timestampTriggers()
    {
        const qint64 product = addProduct(QStringLiteral("P1"));
        exec("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, 4)", {product});
        exec("INSERT INTO sales (sale_number) VALUES ('INV-00001')");
        // Timestamps are text with the largest unit first, so comparing strings compares times. A
        // date far in the past lets the checks see a change at once, without waiting for the
        // one-second clock to tick.
        const QString old = QStringLiteral("2000-01-01 00:00:00");
        // Setting the timestamps themselves names neither watched column.
        exec("UPDATE inventory SET last_movement_at = $1", {old});
        QCOMPARE(value("SELECT last_movement_at FROM inventory").toString(), old);

        // Reserving stock is not a movement, so the old timestamp has to survive.
        exec("UPDATE inventory SET quantity_reserved = 1");
        QCOMPARE(value("SELECT last_movement_at FROM inventory").toString(), old);

        // SQLite fires an UPDATE OF trigger for the columns named in SET, without comparing old
        // and new values.
        exec("UPDATE inventory SET quantity_on_hand = 4"); // same value still counts
        QVERIFY(value("SELECT last_movement_at FROM inventory").toString() > old);

        // Puts the old time back, because the previous step moved it and the check after the
        // upsert would otherwise pass without the trigger.
        exec("UPDATE inventory SET last_movement_at = $1", {old});
        // The product already has a row, so the insert turns into an update: excluded is the
        // refused row, and 4 + 9 = 13. Update triggers must fire on this path as well.
        exec("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, 9) "
             "ON CONFLICT(product_id) DO UPDATE SET quantity_on_hand = quantity_on_hand + excluded.quantity_on_hand",
             {product});
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 13);
        QVERIFY(value("SELECT last_movement_at FROM inventory").toString() > old);

        exec("UPDATE products SET updated_at = $1", {old}); // the trigger itself moves it on
        QVERIFY(value("SELECT updated_at FROM products").toString() > old);
        // The statement supplies its own updated_at, and that value does not survive either. An
        // UPDATE therefore cannot back-date a sale's or a product's timestamp.
        exec("UPDATE sales SET notes = 'x', updated_at = $1", {old});
        QVERIFY(value("SELECT updated_at FROM sales").toString() > old);
    }

    // The status is settled in order: exactly 0, then at or below the minimum level, then at or
    // below the reorder point, then in stock. The alert view goes by the reorder point, so a row
    // can have a low status and no alert.
    void inventoryStatus_data()
    {
        QTest::addColumn<QVariant>("onHand"); // null: no inventory row
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("reorder");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("alert"); // empty: not in v_low_stock_alerts
        // A product without an inventory row counts as having 0 on hand, and 0 is at the reorder
        // point of 0, so it raises an alert.
        QTest::newRow("no inventory row") << QVariant() << 0 << 0 << "out_of_stock"
                                          << "critical";
        QTest::newRow("zero") << QVariant(0) << 2 << 5 << "out_of_stock"
                              << "critical";
        // 3 is below the minimum of 5, hence low_stock, but above the reorder point of 2, so the
        // alert view leaves it out.
        QTest::newRow("min level tested first") << QVariant(3) << 5 << 2 << "low_stock"
                                                << "";
        // 3 is below both limits, 5 and 8, and the minimum level wins in both views.
        QTest::newRow("min level before reorder") << QVariant(3) << 5 << 8 << "low_stock"
                                                  << "low";
        // 4 is above the minimum of 2 but within the reorder point of 5, which gives the mildest
        // alert.
        QTest::newRow("reorder soon") << QVariant(4) << 2 << 5 << "reorder_soon"
                                      << "warning";
        QTest::newRow("in stock") << QVariant(10) << 2 << 5 << "in_stock"
                                  << "";
        // Only exactly 0 is out_of_stock. At -2 the first test does not match, and the minimum
        // level of 0 catches it as low_stock.
        QTest::newRow("negative") << QVariant(-2) << 0 << 0 << "low_stock"
                                  << "low";
    }
    void inventoryStatus()
    {
        QFETCH(QVariant, onHand);
        QFETCH(int, minLevel);
        QFETCH(int, reorder);
        QFETCH(QString, status);
        QFETCH(QString, alert);
        // This is the first product, so it gets id 1, which the inventory insert uses. Cost 4 and
        // price 10 feed the value checks further down.
        exec("INSERT INTO products (sku, name, selling_price, cost_price, min_stock_level, reorder_point, category_id) "
             "VALUES ('S', 'N', 10, 4, $1, $2, 1)",
             {minLevel, reorder});
        // QVariant(0) is not null, so the "zero" row does get an inventory row, while QVariant()
        // gets none.
        if (!onHand.isNull())
            exec("INSERT INTO inventory (product_id, quantity_on_hand) VALUES (1, $1)", {onHand});
        // The result is dereferenced unchecked, so the view must return the product even when it
        // has no inventory row.
        const SqlRow row = *db().selectOne(QStringLiteral("SELECT * FROM v_inventory_status"));
        QCOMPARE(row.text(u"stock_status"), status);
        QCOMPARE(row.text(u"category_name"), QStringLiteral("General"));
        // A null QVariant converts to 0, which is what the view must show for a missing row.
        // Nothing is reserved, so available equals on hand.
        const qint64 available = onHand.toLongLong();
        QCOMPARE(row.integer(u"quantity_available"), available);
        // Negative stock gives a negative value: -2 x 4 = -8 at cost, and -20 at the selling
        // price.
        QCOMPARE(row.number(u"inventory_value"), available * 4.0);
        QCOMPARE(row.number(u"potential_revenue"), available * 10.0);
        const auto alertRow = db().selectOne(QStringLiteral("SELECT * FROM v_low_stock_alerts"));
        // When the view has no row, the null QString compares equal to the empty alert of the data
        // row.
        QCOMPARE(alertRow ? alertRow->text(u"alert_level") : QString(), alert);

        // Inactive or untracked products never raise an alert.
        exec("UPDATE products SET track_inventory = 0");
        QVERIFY(db().select(QStringLiteral("SELECT * FROM v_low_stock_alerts")).isEmpty());
    }

    void salesViews()
    {
        const qint64 user = addUser(QStringLiteral("amina"));
        const qint64 product = addProduct(QStringLiteral("P1"));
        exec("INSERT INTO shifts (shift_number, user_id) VALUES ('SH-20261215-001', $1)", {user});
        // 1: completed today, cost 2 x 3; 2: refunded; 3: completed 40 days ago; 4: zero total.
        exec("INSERT INTO sales (sale_number, shift_id, total_amount, served_by, customer_id) "
             "VALUES ('INV-00001', 1, 20, $1, 1)",
             {user});
        // Belongs to the same shift as sale 1, so the views can be compared on whether they count
        // a refunded sale.
        exec("INSERT INTO sales (sale_number, shift_id, total_amount, status) VALUES ('INV-00002', 1, 50, 'refunded')");
        // 40 days back puts this sale outside the 30-day window of the top sellers and on a day of
        // its own in the daily view.
        exec("INSERT INTO sales (sale_number, total_amount, sale_date) VALUES ('INV-00003', 8, datetime('now', '-40 "
             "days'))");
        exec("INSERT INTO sales (sale_number, total_amount) VALUES ('INV-00004', 0)");
        // Sales 1 to 3 each get two units sold at 4 with a cost of 3. Sale 4 stays without items,
        // so the views also meet a sale with no lines.
        for (int sale = 1; sale <= 3; ++sale)
            exec("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, cost_price) "
                 "VALUES ($1, $2, 'P1', 2, 4, 3)",
                 {sale, product});

        const SqlRow first = *db().selectOne(QStringLiteral("SELECT * FROM v_sales_summary WHERE id = 1"));
        // Profit is the sale's total less the cost of its items: 20 - 2 x 3 = 14, and 14 / 20 =
        // 70%. It starts from total_amount, not from the item lines, which add up to only 8.
        QCOMPARE(first.number(u"gross_profit"), 14.0);
        QCOMPARE(first.number(u"profit_margin_percentage"), 70.0);
        QCOMPARE(first.text(u"customer_name"), QStringLiteral("Walk-in Customer"));
        QCOMPARE(first.text(u"served_by_name"), QStringLiteral("Full amina"));
        QCOMPARE(first.text(u"shift_number"), QStringLiteral("SH-20261215-001"));
        QCOMPARE(value("SELECT profit_margin_percentage FROM v_sales_summary WHERE id = 4").toDouble(), 0.0);

        const SqlRows days = db().select(QStringLiteral("SELECT * FROM v_daily_sales_summary"));
        // One day for sales 1 and 4 and one for sale 3. The refunded sale is left out of the
        // counts and the money.
        QCOMPARE(days.size(), 2);
        QCOMPARE(days.first().integer(u"total_transactions"), 2); // sales 1 and 4; refunded left out
        QCOMPARE(days.first().number(u"total_sales"), 20.0);
        // Sale 4 has no items and a zero total, so it adds a transaction but leaves the day's
        // profit at the 14 of sale 1.
        QCOMPARE(days.first().number(u"gross_profit"), 14.0);
        // The newest day has to come first, and the checks on first() above rely on that order.
        QVERIFY(days.first().text(u"sale_day") > days.last().text(u"sale_day"));

        const SqlRow top = *db().selectOne(QStringLiteral("SELECT * FROM v_top_selling_products"));
        QCOMPARE(top.integer(u"times_sold"), 2); // sales 1 and 3
        // Two sales of two units make 4, and at a price of 4 that is the 16 of revenue checked
        // below. Only sale 1 falls within the last 30 days, hence 2 there.
        QCOMPARE(top.integer(u"total_quantity_sold"), 4);
        QCOMPARE(top.integer(u"quantity_sold_last_30_days"), 2);
        QCOMPARE(top.number(u"total_revenue"), 16.0);

        const SqlRow shift = *db().selectOne(QStringLiteral("SELECT * FROM v_shift_summary"));
        // Unlike the daily view, the shift counts the refunded sale: sales 1 and 2 make two
        // transactions, and the 50 of sale 2 shows up again as refunds.
        QCOMPARE(shift.integer(u"total_transactions"), 2);
        QCOMPARE(shift.number(u"total_refunds"), 50.0);
        QCOMPARE(shift.text(u"cashier_name"), QStringLiteral("Full amina"));
    }

    void seedRows()
    {
        // Searching by code and name together and comparing the id ties the seeded text to the
        // number.
        QCOMPARE(value("SELECT id FROM customers WHERE customer_code = 'CUST-001' AND name = 'Walk-in Customer'")
                     .toLongLong(),
                 1);
        QCOMPARE(
            value("SELECT id FROM categories WHERE name = 'General' AND color = '#6366f1' AND icon = '📦'").toLongLong(),
            1);
        // group_concat promises no order of its own, so the rows are sorted in a subquery first.
        // The result pins the id, name and type of all five methods in one string.
        QCOMPARE(value("SELECT group_concat(id || ':' || name || ':' || type, ' ') FROM "
                       "(SELECT * FROM payment_methods ORDER BY id)")
                     .toString(),
                 QStringLiteral("1:Cash:cash 2:M-Pesa:mobile_money 3:Card:card 4:Bank Transfer:bank_transfer 5:Lipa na M-Pesa:mpesa"));
        // An exact count, so adding or dropping a seeded setting means changing this number too.
        QCOMPARE(value("SELECT COUNT(*) FROM settings").toLongLong(), 23);
        // A new shop prices with VAT included.
        QCOMPARE(value("SELECT value FROM settings WHERE key = 'prices_include_tax'").toString(), QStringLiteral("1"));
        QCOMPARE(value("SELECT value FROM settings WHERE key = 'receipt_header'").toString(),
                 QStringLiteral("Thank you for your purchase!"));
        QCOMPARE(value("SELECT category || '|' || description FROM settings WHERE key = 'tax_name'").toString(),
                 QStringLiteral("tax|Tax name (VAT, GST, etc.)"));
        QCOMPARE(value("SELECT COUNT(*) FROM expense_categories").toLongLong(), 9);
        // With nine rows in all, this also shows that the ids run up to the count, with "Other" at
        // id 9.
        QCOMPARE(value("SELECT name FROM expense_categories WHERE id = 9").toString(), QStringLiteral("Other"));
        QCOMPARE(value("SELECT COUNT(*) FROM role_permissions").toLongLong(), 46);
        // reports:view_costs is kept out of the maximum, so this check says nothing about its id.
        QCOMPARE(
            value("SELECT MAX(id) FROM role_permissions WHERE role = 'manager' AND permission <> 'reports:view_costs'")
                .toLongLong(),
            22);
        // Comparing the whole list catches a permission granted by mistake as well as one that is
        // missing.
        QCOMPARE(
            value("SELECT group_concat(permission, ',') FROM role_permissions WHERE role = 'cashier' AND granted = 1")
                .toString(),
            QStringLiteral("pos:use,inventory:view,products:view,categories:view,customers:view,expenses:view,"
                           "expenses:manage,shifts:view,discounts:apply"));
        // For managers it is the refusals that are listed. They are stored as rows with granted =
        // 0, not merely left out.
        QCOMPARE(
            value("SELECT group_concat(permission, ',') FROM role_permissions WHERE role = 'manager' AND granted = 0")
                .toString(),
            QStringLiteral("discounts:override,settings:manage,users:manage"));
        // SQLite writes a REAL as text with a decimal point, so 10 appears as 10.0.
        QCOMPARE(
            value("SELECT group_concat(name || ':' || value || ':' || applies_to, ',') FROM discount_rules").toString(),
            QStringLiteral("10% Off:10.0:cart,20% Off:20.0:cart,Staff Price:15.0:item"));
        // Exactly one tier, Retail, is the default, and its multiplier of 1.0 leaves prices
        // unchanged.
        QCOMPARE(value("SELECT group_concat(name || ':' || multiplier || ':' || is_default, ',') FROM price_tiers")
                     .toString(),
                 QStringLiteral("Retail:1.0:1,Wholesale:0.8:0,VIP:0.9:0"));
        QCOMPARE(value("SELECT description FROM schema_version WHERE version = 1").toString(),
                 QStringLiteral("Initial POS schema with all core tables"));
        // No user is seeded, so tests that need one have to call addUser().
        QCOMPARE(value("SELECT COUNT(*) FROM users").toLongLong(), 0);
        QCOMPARE(value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'").toLongLong(), 7);
        // Three families of triggers are left out by name prefix. A new trigger outside those
        // families raises the count and fails this check.
        QCOMPARE(value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'products_fts_%' "
                       "AND name NOT LIKE 'product_sales_totals_%' AND name NOT LIKE 'stock_alert_%'")
                     .toLongLong(),
                 3);
        // The search index's own three keep it in step with products.
        QCOMPARE(value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' "
                       "AND name LIKE 'products_fts_%' ORDER BY name)")
                     .toString(),
                 QStringLiteral("products_fts_delete,products_fts_insert,products_fts_update"));
    }

private:
    // Returns a Database by value. The tests rely on every copy reaching the same data, because
    // rows written through one are read through the next.
    Database db() { return m_t->db(); }
    // Parameters are numbered, so one value can serve several places, as $1 does in addProduct().
    // The text is decoded as UTF-8.
    void exec(const char* sql, const QVariantList& values = {}) { db().execute(QString::fromUtf8(sql), values); }
    // UTF-8 matters here, since seedRows() searches for an emoji.
    QVariant value(const char* sql) { return m_t->scalar(QString::fromUtf8(sql)); }
    // The SKU doubles as the name, and the category is the seeded row 1. No inventory row is
    // inserted here, so tests that need stock add their own.
    qint64 addProduct(const QString& sku)
    {
        return db()
            .execute(
                QStringLiteral("INSERT INTO products (sku, name, selling_price, category_id) VALUES ($1, $1, 5, 1)"),
                {sku})
            .lastInsertId;
    }
    // The full name is 'Full ' plus the username, so "amina" appears as "Full amina" in the views.
    // The password hash 'x' is no bcrypt text, so these users serve only as owners of rows.
    qint64 addUser(const QString& username)
    {
        return db()
            .execute(QStringLiteral(
                         "INSERT INTO users (username, password_hash, full_name) VALUES ($1, 'x', 'Full ' || $1)"),
                     {username})
            .lastInsertId;
    }

    // Held by pointer so that init() can build a new host for each run. It is null outside a test.
    std::unique_ptr<TempHost> m_t;
};

// A change to a table in the migration has to be repeated in its row here, down to spaces and
// commas, because tableShapes() compares the whole string. The literals are joined by the
// compiler, so where they are split means nothing.
void TestSchema::tableShapes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("shape"); // name type [NN] [=default] [GEN], in column order
    QTest::newRow("users")
        << "users"
        << "id INTEGER, username TEXT NN, password_hash TEXT NN, full_name TEXT NN, email TEXT, phone TEXT, role TEXT "
           "NN ='cashier', avatar_url TEXT, avatar_color TEXT, pin_hash TEXT, is_active INTEGER =1, last_login "
           "DATETIME, created_at DATETIME =CURRENT_TIMESTAMP, updated_at DATETIME =CURRENT_TIMESTAMP, pin_lookup TEXT";
    // variance is the only computed column here. expected_cash is an ordinary nullable column, so
    // the database does not fill it in.
    QTest::newRow("shifts") << "shifts"
                            << "id INTEGER, shift_number TEXT NN, user_id INTEGER NN, opening_cash REAL =0, "
                               "closing_cash REAL, expected_cash REAL, cash_sales REAL =0, card_sales REAL =0, "
                               "mobile_money_sales REAL =0, total_sales REAL =0, variance REAL GEN, opened_at DATETIME "
                               "=CURRENT_TIMESTAMP, closed_at DATETIME, status TEXT ='open', notes TEXT";
    QTest::newRow("cash_drawer_events")
        << "cash_drawer_events"
        << "id INTEGER, shift_id INTEGER, event_type TEXT NN, amount REAL =0, balance_after REAL, reference_id "
           "INTEGER, reference_type TEXT, notes TEXT, performed_by INTEGER, performed_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("settings") << "settings"
                              << "id INTEGER, key TEXT NN, value TEXT NN, category TEXT ='general', description TEXT, "
                                 "updated_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("categories")
        << "categories"
        << "id INTEGER, name TEXT NN, description TEXT, parent_id INTEGER, sort_order INTEGER =0, color TEXT, icon "
           "TEXT, is_active INTEGER =1, created_at DATETIME =CURRENT_TIMESTAMP";
    // tax_class has both NN and a default: an insert that leaves it out gets 'B', as in
    // addProduct(), but an explicit null is refused.
    QTest::newRow("products")
        << "products"
        << "id INTEGER, sku TEXT NN, name TEXT NN, description TEXT, category_id INTEGER, barcode TEXT, cost_price "
           "REAL =0, selling_price REAL NN, min_stock_level INTEGER =0, reorder_point INTEGER =0, unit TEXT ='pcs', "
           "image_path TEXT, is_active INTEGER =1, is_favorite INTEGER =0, track_inventory INTEGER =1, allow_discount "
           "INTEGER =1, tax_exempt INTEGER =0, created_by INTEGER, updated_by INTEGER, created_at DATETIME "
           "=CURRENT_TIMESTAMP, updated_at DATETIME =CURRENT_TIMESTAMP, min_price REAL, max_price REAL, stock_alert "
           "INTEGER, stock_alert_quantity INTEGER, tax_class TEXT NN ='B'";
    QTest::newRow("inventory")
        << "inventory"
        << "id INTEGER, product_id INTEGER NN, quantity_on_hand INTEGER =0, quantity_reserved INTEGER =0, "
           "quantity_available INTEGER GEN, last_count_date DATETIME, last_movement_at DATETIME =CURRENT_TIMESTAMP, "
           "created_at DATETIME =CURRENT_TIMESTAMP";
    // The quantities before, changed and after are required and have no default, so each insert
    // must supply all three; the database does not work out one from the others.
    QTest::newRow("stock_movements")
        << "stock_movements"
        << "id INTEGER, product_id INTEGER NN, movement_type TEXT NN, transaction_type TEXT NN, quantity_before "
           "INTEGER NN, quantity_change INTEGER NN, quantity_after INTEGER NN, unit_cost REAL, reference_id INTEGER, "
           "reference_type TEXT, notes TEXT, performed_by INTEGER, performed_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("suppliers") << "suppliers"
                               << "id INTEGER, code TEXT NN, name TEXT NN, contact_person TEXT, email TEXT, phone "
                                  "TEXT, address TEXT, payment_terms TEXT, is_active INTEGER =1, created_at DATETIME "
                                  "=CURRENT_TIMESTAMP, updated_at DATETIME =CURRENT_TIMESTAMP";
    // SQLite's CURRENT_DATE and CURRENT_TIMESTAMP are in UTC, so a defaulted order_date can differ
    // from the local day around midnight.
    QTest::newRow("purchase_orders")
        << "purchase_orders"
        << "id INTEGER, po_number TEXT NN, supplier_id INTEGER NN, status TEXT ='draft', order_date DATE "
           "=CURRENT_DATE, expected_date DATE, received_date DATE, subtotal REAL =0, tax_amount REAL =0, total_amount "
           "REAL =0, notes TEXT, created_by INTEGER, created_at DATETIME =CURRENT_TIMESTAMP, updated_at DATETIME "
           "=CURRENT_TIMESTAMP";
    QTest::newRow("purchase_order_items")
        << "purchase_order_items"
        << "id INTEGER, purchase_order_id INTEGER NN, product_id INTEGER NN, quantity_ordered INTEGER NN, "
           "quantity_received INTEGER =0, unit_cost REAL NN, total_cost REAL GEN";
    QTest::newRow("expense_categories")
        << "expense_categories"
        << "id INTEGER, name TEXT NN, description TEXT, is_active INTEGER =1, created_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("expenses")
        << "expenses"
        << "id INTEGER, expense_number TEXT NN, category_id INTEGER NN, description TEXT NN, amount REAL NN, "
           "expense_date DATE =CURRENT_DATE, payment_method TEXT ='cash', reference_number TEXT, receipt_path TEXT, "
           "notes TEXT, created_by INTEGER, created_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("customers")
        << "customers"
        << "id INTEGER, customer_code TEXT NN, name TEXT NN, email TEXT, phone TEXT, address TEXT, date_of_birth DATE, "
           "status TEXT ='active', loyalty_points INTEGER =0, total_purchases REAL =0, total_orders INTEGER =0, "
           "last_purchase_date DATE, notes TEXT, created_at DATETIME =CURRENT_TIMESTAMP, updated_at DATETIME "
           "=CURRENT_TIMESTAMP";
    QTest::newRow("payment_methods")
        << "payment_methods"
        << "id INTEGER, name TEXT NN, type TEXT NN, account_number TEXT, is_active INTEGER =1, sort_order INTEGER =0";
    // sale_number is the one required column without a default, which lets the tests insert a sale
    // with nothing else. An insert that leaves prices_include_tax out stores 0, although the
    // seeded setting of that name is 1.
    QTest::newRow("sales")
        << "sales"
        << "id INTEGER, sale_number TEXT NN, customer_id INTEGER, shift_id INTEGER, sale_date DATETIME "
           "=CURRENT_TIMESTAMP, status TEXT ='completed', subtotal REAL =0, discount_amount REAL =0, "
           "discount_percentage REAL =0, tax_amount REAL =0, total_amount REAL =0, payment_status TEXT ='paid', "
           "amount_paid REAL =0, amount_due REAL GEN, change_given REAL =0, notes TEXT, served_by INTEGER, created_at "
           "DATETIME =CURRENT_TIMESTAMP, updated_at DATETIME =CURRENT_TIMESTAMP, prices_include_tax INTEGER NN =0, "
           "customer_tax_pin TEXT";
    // The product's name and cost are stored on the line itself, so a later change to the product
    // row leaves these values as they were.
    QTest::newRow("sale_items") << "sale_items"
                                << "id INTEGER, sale_id INTEGER NN, product_id INTEGER NN, product_name TEXT NN, "
                                   "quantity INTEGER NN, unit_price REAL NN, discount_amount REAL =0, tax_amount REAL "
                                   "=0, line_total REAL GEN, cost_price REAL, notes TEXT, tax_class TEXT, vat_amount REAL";
    QTest::newRow("sale_payments")
        << "sale_payments"
        << "id INTEGER, sale_id INTEGER NN, payment_method_id INTEGER NN, amount REAL NN, reference_number TEXT, "
           "status TEXT ='completed', payment_date DATETIME =CURRENT_TIMESTAMP, notes TEXT";
    QTest::newRow("parked_sales")
        << "parked_sales"
        << "id INTEGER, park_number TEXT NN, customer_name TEXT, customer_id INTEGER, items_json TEXT NN, subtotal "
           "REAL =0, notes TEXT, parked_by INTEGER, parked_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("returns")
        << "returns"
        << "id INTEGER, return_number TEXT NN, sale_id INTEGER NN, return_date DATETIME =CURRENT_TIMESTAMP, reason "
           "TEXT NN, refund_amount REAL =0, refund_method TEXT, status TEXT ='completed', notes TEXT, processed_by "
           "INTEGER, created_at DATETIME =CURRENT_TIMESTAMP, shift_id INTEGER";
    // An insert that says nothing about restock gets 1, so a caller who wants 0 has to state it.
    QTest::newRow("return_items")
        << "return_items"
        << "id INTEGER, return_id INTEGER NN, sale_item_id INTEGER NN, product_id INTEGER NN, quantity_returned "
           "INTEGER NN, unit_price REAL NN, refund_amount REAL NN, restock INTEGER =1, tax_amount REAL =0";
    QTest::newRow("activity_logs") << "activity_logs"
                                   << "id INTEGER, user_id INTEGER, action TEXT NN, entity_type TEXT, entity_id "
                                      "INTEGER, description TEXT, old_value TEXT, new_value TEXT, metadata TEXT, "
                                      "ip_address TEXT, user_agent TEXT, created_at DATETIME =CURRENT_TIMESTAMP";
    // granted defaults to 0, so a permission row added without a value is a refusal.
    QTest::newRow("role_permissions")
        << "role_permissions"
        << "id INTEGER, role TEXT NN, permission TEXT NN, granted INTEGER =0, updated_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("discount_rules") << "discount_rules"
                                    << "id INTEGER, name TEXT NN, type TEXT NN, value REAL NN, max_amount REAL, "
                                       "applies_to TEXT ='cart', min_order_value REAL =0, is_active INTEGER =1, "
                                       "requires_override INTEGER =0, created_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("price_tiers") << "price_tiers"
                                 << "id INTEGER, name TEXT NN, description TEXT, multiplier REAL =1.0, is_default "
                                    "INTEGER =0, is_active INTEGER =1, created_at DATETIME =CURRENT_TIMESTAMP";
    QTest::newRow("schema_version") << "schema_version"
                                    << "version INTEGER, description TEXT, applied_at DATETIME =CURRENT_TIMESTAMP";
}

// Brings its own main(), so this file builds into a separate program from the other test file.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
