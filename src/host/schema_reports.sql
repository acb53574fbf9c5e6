-- Reports over years of trading without reading years of rows.

-- Each product's all-time figures from completed sales, kept in step by triggers so the best
-- sellers are read from 50 rows instead of summed over every sale line. A sale counts while its
-- status is 'completed'; refunding or voiding it takes its lines back out.
CREATE TABLE IF NOT EXISTS product_sales_totals (
    product_id INTEGER PRIMARY KEY REFERENCES products(id),
    times_sold INTEGER NOT NULL DEFAULT 0,
    total_quantity_sold INTEGER NOT NULL DEFAULT 0,
    total_revenue REAL NOT NULL DEFAULT 0,
    unit_price_sum REAL NOT NULL DEFAULT 0,
    line_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_product_sales_totals_revenue
    ON product_sales_totals(total_revenue DESC, product_id) WHERE line_count > 0;

INSERT INTO product_sales_totals (product_id, times_sold, total_quantity_sold, total_revenue, unit_price_sum,
                                  line_count)
SELECT si.product_id, COUNT(DISTINCT si.sale_id), COALESCE(SUM(si.quantity), 0), COALESCE(SUM(si.line_total), 0),
       COALESCE(SUM(si.unit_price), 0), COUNT(si.unit_price)
FROM sale_items si
JOIN sales s ON s.id = si.sale_id
WHERE s.status = 'completed'
GROUP BY si.product_id;

CREATE TRIGGER IF NOT EXISTS product_sales_totals_line AFTER INSERT ON sale_items
WHEN (SELECT status FROM sales WHERE id = new.sale_id) = 'completed'
BEGIN
    INSERT OR IGNORE INTO product_sales_totals (product_id) VALUES (new.product_id);
    UPDATE product_sales_totals SET
        times_sold = times_sold + NOT EXISTS (SELECT 1 FROM sale_items WHERE sale_id = new.sale_id
                                              AND product_id = new.product_id AND id <> new.id),
        total_quantity_sold = total_quantity_sold + COALESCE(new.quantity, 0),
        total_revenue = total_revenue + COALESCE(new.line_total, 0),
        unit_price_sum = unit_price_sum + COALESCE(new.unit_price, 0),
        line_count = line_count + (new.unit_price IS NOT NULL)
    WHERE product_id = new.product_id;
END;

CREATE TRIGGER IF NOT EXISTS product_sales_totals_leave AFTER UPDATE OF status ON sales
WHEN old.status = 'completed' AND new.status IS NOT 'completed'
BEGIN
    UPDATE product_sales_totals SET
        times_sold = times_sold - 1,
        total_quantity_sold = total_quantity_sold - (SELECT COALESCE(SUM(quantity), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        total_revenue = total_revenue - (SELECT COALESCE(SUM(line_total), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        unit_price_sum = unit_price_sum - (SELECT COALESCE(SUM(unit_price), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        line_count = line_count - (SELECT COUNT(unit_price) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id)
    WHERE product_id IN (SELECT product_id FROM sale_items WHERE sale_id = new.id);
END;

CREATE TRIGGER IF NOT EXISTS product_sales_totals_return AFTER UPDATE OF status ON sales
WHEN old.status IS NOT 'completed' AND new.status = 'completed'
BEGIN
    INSERT OR IGNORE INTO product_sales_totals (product_id) SELECT product_id FROM sale_items WHERE sale_id = new.id;
    UPDATE product_sales_totals SET
        times_sold = times_sold + 1,
        total_quantity_sold = total_quantity_sold + (SELECT COALESCE(SUM(quantity), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        total_revenue = total_revenue + (SELECT COALESCE(SUM(line_total), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        unit_price_sum = unit_price_sum + (SELECT COALESCE(SUM(unit_price), 0) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id),
        line_count = line_count + (SELECT COUNT(unit_price) FROM sale_items
            WHERE sale_id = new.id AND product_id = product_sales_totals.product_id)
    WHERE product_id IN (SELECT product_id FROM sale_items WHERE sale_id = new.id);
END;

-- The exceptions list reads voids and discounts of a period straight off these.
CREATE INDEX IF NOT EXISTS idx_sales_voided_date ON sales(sale_date) WHERE status = 'voided';
CREATE INDEX IF NOT EXISTS idx_sales_discount_date ON sales(sale_date) WHERE status = 'completed' AND discount_amount > 0;
-- The newest closed shifts, for the Z reports.
CREATE INDEX IF NOT EXISTS idx_shifts_closed ON shifts(opened_at DESC, id DESC) WHERE status = 'closed';
