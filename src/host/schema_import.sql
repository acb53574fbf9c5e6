-- An import writes only what it must: a new product's alert moved twice (out of stock when the
-- product row came, then its level when its stock row came), each move rewriting the row, its
-- alert index entries and the counts.

-- The unique constraint's own index answers a lookup by SKU.
DROP INDEX IF EXISTS idx_products_sku;

-- A level given with the new row is counted as it is: the import gives the one its opening stock
-- will have, and the stock row's own trigger corrects it if it differs. A row without one gets its
-- level here, as before.
DROP TRIGGER IF EXISTS stock_alert_product_insert;
CREATE TRIGGER stock_alert_product_insert AFTER INSERT ON products BEGIN
    UPDATE stock_figures SET active_products = active_products + (NEW.is_active = 1),
        out_count = out_count + (NEW.stock_alert IS 0),
        low_count = low_count + (NEW.stock_alert IS 1),
        soon_count = soon_count + (NEW.stock_alert IS 2),
        stock_value_cents = stock_value_cents + CASE WHEN NEW.is_active = 1 THEN
            CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                 COALESCE(NEW.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
    UPDATE products SET stock_alert = v.level, stock_alert_quantity = v.quantity
    FROM (SELECT level, quantity FROM product_stock_level WHERE id = NEW.id) AS v
    WHERE NEW.stock_alert IS NULL AND products.id = NEW.id
        AND (products.stock_alert, products.stock_alert_quantity) IS NOT (v.level, v.quantity);
END;

-- The level read once, not once to compare and again to set.
DROP TRIGGER IF EXISTS stock_alert_inventory_insert;
CREATE TRIGGER stock_alert_inventory_insert AFTER INSERT ON inventory BEGIN
    UPDATE products SET stock_alert = v.level, stock_alert_quantity = v.quantity
    FROM (SELECT level, quantity FROM product_stock_level WHERE id = NEW.product_id) AS v
    WHERE products.id = NEW.product_id AND (products.stock_alert, products.stock_alert_quantity) IS NOT
        (v.level, v.quantity);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;
