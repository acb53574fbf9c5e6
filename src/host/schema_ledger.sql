-- Books that balance: a return counts in the shift it was made in, each returned line keeps the
-- tax it gave back, and a sale counts until it is voided, less what came back of it.

ALTER TABLE returns ADD COLUMN shift_id INTEGER REFERENCES shifts(id);
-- Returns made before: the shift that was open when each was made.
UPDATE returns SET shift_id = (
    SELECT sh.id FROM shifts sh
    WHERE sh.opened_at <= returns.return_date AND (sh.closed_at IS NULL OR sh.closed_at >= returns.return_date)
    ORDER BY sh.opened_at DESC, sh.id DESC LIMIT 1);
CREATE INDEX IF NOT EXISTS idx_returns_shift ON returns(shift_id);

ALTER TABLE return_items ADD COLUMN tax_amount REAL DEFAULT 0;
-- What has come back of each sold line already.
CREATE INDEX IF NOT EXISTS idx_return_items_sale_item ON return_items(sale_item_id);

-- The best sellers: a sale's lines count while it is completed or refunded (a return takes its
-- own units and money back out, when it is made); voiding takes out what is left of it.
DROP TRIGGER IF EXISTS product_sales_totals_leave;
DROP TRIGGER IF EXISTS product_sales_totals_return;

CREATE TRIGGER IF NOT EXISTS product_sales_totals_void AFTER UPDATE OF status ON sales
WHEN old.status IN ('completed', 'refunded') AND new.status NOT IN ('completed', 'refunded')
BEGIN
    UPDATE product_sales_totals SET
        times_sold = times_sold - 1,
        total_quantity_sold = total_quantity_sold
            - (SELECT COALESCE(SUM(quantity), 0) FROM sale_items
               WHERE sale_id = new.id AND product_id = product_sales_totals.product_id)
            + (SELECT COALESCE(SUM(ri.quantity_returned), 0) FROM return_items ri JOIN sale_items si
               ON si.id = ri.sale_item_id WHERE si.sale_id = new.id AND ri.product_id = product_sales_totals.product_id),
        total_revenue = total_revenue
            - (SELECT COALESCE(SUM(line_total), 0) FROM sale_items
               WHERE sale_id = new.id AND product_id = product_sales_totals.product_id)
            + (SELECT COALESCE(SUM(ri.refund_amount), 0) FROM return_items ri JOIN sale_items si
               ON si.id = ri.sale_item_id WHERE si.sale_id = new.id AND ri.product_id = product_sales_totals.product_id),
        unit_price_sum = unit_price_sum - (SELECT COALESCE(SUM(unit_price), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        line_count = line_count - (SELECT COUNT(unit_price) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id)
    WHERE product_id IN (SELECT product_id FROM sale_items WHERE sale_id = new.id);
END;

CREATE TRIGGER IF NOT EXISTS product_sales_totals_returned AFTER INSERT ON return_items
WHEN (SELECT s.status FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE si.id = new.sale_item_id)
     IN ('completed', 'refunded')
BEGIN
    UPDATE product_sales_totals SET
        total_quantity_sold = total_quantity_sold - COALESCE(new.quantity_returned, 0),
        total_revenue = total_revenue - COALESCE(new.refund_amount, 0)
    WHERE product_id = new.product_id;
END;

DELETE FROM product_sales_totals;
INSERT INTO product_sales_totals (product_id, times_sold, total_quantity_sold, total_revenue, unit_price_sum,
                                  line_count)
SELECT si.product_id, COUNT(DISTINCT si.sale_id), COALESCE(SUM(si.quantity), 0), COALESCE(SUM(si.line_total), 0),
       COALESCE(SUM(si.unit_price), 0), COUNT(si.unit_price)
FROM sale_items si
JOIN sales s ON s.id = si.sale_id
WHERE s.status IN ('completed', 'refunded')
GROUP BY si.product_id;
UPDATE product_sales_totals SET
    total_quantity_sold = total_quantity_sold - (
        SELECT COALESCE(SUM(ri.quantity_returned), 0) FROM return_items ri
        JOIN sale_items si ON si.id = ri.sale_item_id JOIN sales s ON s.id = si.sale_id
        WHERE ri.product_id = product_sales_totals.product_id AND s.status IN ('completed', 'refunded')),
    total_revenue = total_revenue - (
        SELECT COALESCE(SUM(ri.refund_amount), 0) FROM return_items ri
        JOIN sale_items si ON si.id = ri.sale_item_id JOIN sales s ON s.id = si.sale_id
        WHERE ri.product_id = product_sales_totals.product_id AND s.status IN ('completed', 'refunded'))
WHERE product_id IN (SELECT product_id FROM return_items);

-- Each shift's stored totals by the same rule: its sales until voided, refunded ones included
-- (their returns are counted apart); the cash line is what was kept, change given back.
UPDATE shifts SET
    cash_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
        JOIN payment_methods pm ON pm.id = sp.payment_method_id
        WHERE s.shift_id = shifts.id AND s.status IN ('completed', 'refunded') AND pm.type = 'cash'), 0)
        - COALESCE((SELECT SUM(s.change_given) FROM sales s WHERE s.shift_id = shifts.id
            AND s.status IN ('completed', 'refunded') AND EXISTS (SELECT 1 FROM sale_payments sp
            JOIN payment_methods pm ON pm.id = sp.payment_method_id WHERE sp.sale_id = s.id AND pm.type = 'cash')), 0),
    card_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
        JOIN payment_methods pm ON pm.id = sp.payment_method_id
        WHERE s.shift_id = shifts.id AND s.status IN ('completed', 'refunded') AND pm.type = 'card'), 0),
    mobile_money_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
        JOIN payment_methods pm ON pm.id = sp.payment_method_id
        WHERE s.shift_id = shifts.id AND s.status IN ('completed', 'refunded')
        AND pm.type IN ('mobile_money', 'mpesa')), 0),
    total_sales = COALESCE((SELECT SUM(total_amount) FROM sales WHERE shift_id = shifts.id
        AND status IN ('completed', 'refunded')), 0);
