-- A sale writes only the pages it must: each page a commit changes is written to the log and
-- later into the file, so indexes that another index already answers go, and the triggers a sale
-- line fires look each row up once.

-- The unique constraint's own index answers a lookup by number.
DROP INDEX IF EXISTS idx_sales_number;
-- idx_sales_date_status and idx_sales_shift_status begin with these columns.
DROP INDEX IF EXISTS idx_sales_date;
DROP INDEX IF EXISTS idx_sales_shift;
-- A status alone matches most sales; every read by status also names a day or a shift.
DROP INDEX IF EXISTS idx_sales_status;
-- The unique constraint's own index answers a lookup by product.
DROP INDEX IF EXISTS idx_inventory_product;

-- One statement instead of an insert and an update of the same row.
DROP TRIGGER IF EXISTS product_sales_totals_line;
CREATE TRIGGER product_sales_totals_line AFTER INSERT ON sale_items
WHEN (SELECT status FROM sales WHERE id = new.sale_id) = 'completed'
BEGIN
    INSERT INTO product_sales_totals (product_id, times_sold, total_quantity_sold, total_revenue, unit_price_sum,
                                      line_count)
    VALUES (new.product_id,
            NOT EXISTS (SELECT 1 FROM sale_items WHERE sale_id = new.sale_id AND product_id = new.product_id
                        AND id <> new.id),
            COALESCE(new.quantity, 0), COALESCE(new.line_total, 0), COALESCE(new.unit_price, 0),
            new.unit_price IS NOT NULL)
    ON CONFLICT (product_id) DO UPDATE SET
        times_sold = times_sold + excluded.times_sold,
        total_quantity_sold = total_quantity_sold + excluded.total_quantity_sold,
        total_revenue = total_revenue + excluded.total_revenue,
        unit_price_sum = unit_price_sum + excluded.unit_price_sum,
        line_count = line_count + excluded.line_count;
END;

-- The product's level read once, not once to compare and again to set.
DROP TRIGGER IF EXISTS stock_alert_inventory_update;
CREATE TRIGGER stock_alert_inventory_update AFTER UPDATE OF quantity_on_hand ON inventory BEGIN
    UPDATE products SET stock_alert = v.level, stock_alert_quantity = v.quantity
    FROM (SELECT level, quantity FROM product_stock_level WHERE id = NEW.product_id) AS v
    WHERE products.id = NEW.product_id AND (products.stock_alert, products.stock_alert_quantity) IS NOT
        (v.level, v.quantity);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER) -
        CAST(ROUND(COALESCE(OLD.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;
