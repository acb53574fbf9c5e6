-- Stock figures kept as stock changes, in the same transactions, so the dashboard, the inventory
-- figures and the Low Stock report never recount the catalogue.

-- A product's alert: 0 out of stock (0 or below), 1 low (up to its own minimum, else the
-- low_stock_threshold setting read as the program reads it: its leading integer, 0 meaning 5),
-- 2 reorder soon (up to its reorder point), NULL none or not tracked.
CREATE VIEW IF NOT EXISTS product_stock_level AS
SELECT p.id, CASE WHEN p.is_active = 1 AND p.track_inventory = 1 THEN
    CASE WHEN COALESCE(i.quantity_on_hand, 0) <= 0 THEN 0
         WHEN COALESCE(i.quantity_on_hand, 0) <= CASE WHEN p.min_stock_level > 0 THEN p.min_stock_level ELSE
             COALESCE(NULLIF((SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'low_stock_threshold'), 0), 5)
             END THEN 1
         WHEN COALESCE(i.quantity_on_hand, 0) <= p.reorder_point THEN 2 END
END AS level
FROM products p LEFT JOIN inventory i ON i.product_id = p.id;

ALTER TABLE products ADD COLUMN stock_alert INTEGER;
-- The alert moves only when it changes: a sale that leaves a product in stock writes no
-- product row. The edit time is a person's edit, not a stock movement.
DROP TRIGGER IF EXISTS update_product_timestamp;
CREATE TRIGGER update_product_timestamp
AFTER UPDATE ON products
FOR EACH ROW WHEN NEW.stock_alert IS OLD.stock_alert
BEGIN
    UPDATE products SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = products.id);
CREATE INDEX IF NOT EXISTS idx_products_stock_alert ON products(stock_alert, name, id) WHERE stock_alert IS NOT NULL;

-- Active products and the value of their stock at cost, in whole cents (each product's value
-- rounded to the cent, so the kept sum never drifts).
CREATE TABLE IF NOT EXISTS stock_figures (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    active_products INTEGER NOT NULL,
    stock_value_cents INTEGER NOT NULL
);
INSERT OR REPLACE INTO stock_figures (id, active_products, stock_value_cents)
SELECT 1, COUNT(*), COALESCE(SUM(CAST(ROUND(COALESCE(i.quantity_on_hand, 0) * COALESCE(p.cost_price, 0) * 100)
    AS INTEGER)), 0)
FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1;

CREATE TRIGGER IF NOT EXISTS stock_alert_product_insert AFTER INSERT ON products BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = NEW.id)
    WHERE id = NEW.id AND stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = NEW.id);
    UPDATE stock_figures SET active_products = active_products + (NEW.is_active = 1),
        stock_value_cents = stock_value_cents + CASE WHEN NEW.is_active = 1 THEN
            CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                 COALESCE(NEW.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
END;

CREATE TRIGGER IF NOT EXISTS stock_alert_product_update
AFTER UPDATE OF is_active, track_inventory, min_stock_level, reorder_point, cost_price ON products BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = NEW.id)
    WHERE id = NEW.id AND stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = NEW.id);
    UPDATE stock_figures SET active_products = active_products + (NEW.is_active = 1) - (OLD.is_active = 1),
        stock_value_cents = stock_value_cents +
            CASE WHEN NEW.is_active = 1 THEN
                CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                     COALESCE(NEW.cost_price, 0) * 100) AS INTEGER) ELSE 0 END -
            CASE WHEN OLD.is_active = 1 THEN
                CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                     COALESCE(OLD.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
END;

CREATE TRIGGER IF NOT EXISTS stock_alert_product_delete AFTER DELETE ON products BEGIN
    UPDATE stock_figures SET active_products = active_products - (OLD.is_active = 1),
        stock_value_cents = stock_value_cents - CASE WHEN OLD.is_active = 1 THEN
            CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = OLD.id), 0) *
                 COALESCE(OLD.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
END;

CREATE TRIGGER IF NOT EXISTS stock_alert_inventory_insert AFTER INSERT ON inventory BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = NEW.product_id)
    WHERE id = NEW.product_id AND stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = NEW.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;

CREATE TRIGGER IF NOT EXISTS stock_alert_inventory_update AFTER UPDATE OF quantity_on_hand ON inventory BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = NEW.product_id)
    WHERE id = NEW.product_id AND stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = NEW.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER) -
        CAST(ROUND(COALESCE(OLD.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;

CREATE TRIGGER IF NOT EXISTS stock_alert_inventory_delete AFTER DELETE ON inventory BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = OLD.product_id)
    WHERE id = OLD.product_id AND stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = OLD.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents - COALESCE((SELECT
        CAST(ROUND(COALESCE(OLD.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = OLD.product_id AND is_active = 1), 0);
END;

-- A new threshold moves every product it applies to: one pass, when an owner saves it.
CREATE TRIGGER IF NOT EXISTS stock_alert_threshold_insert AFTER INSERT ON settings
WHEN NEW.key = 'low_stock_threshold' BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = products.id)
    WHERE stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = products.id);
END;
CREATE TRIGGER IF NOT EXISTS stock_alert_threshold_update AFTER UPDATE OF key, value ON settings
WHEN NEW.key = 'low_stock_threshold' OR OLD.key = 'low_stock_threshold' BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = products.id)
    WHERE stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = products.id);
END;
CREATE TRIGGER IF NOT EXISTS stock_alert_threshold_delete AFTER DELETE ON settings
WHEN OLD.key = 'low_stock_threshold' BEGIN
    UPDATE products SET stock_alert = (SELECT level FROM product_stock_level v WHERE v.id = products.id)
    WHERE stock_alert IS NOT (SELECT level FROM product_stock_level v WHERE v.id = products.id);
END;
