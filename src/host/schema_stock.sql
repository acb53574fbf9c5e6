-- Stock figures kept as stock changes, in the same transactions, so the dashboard, the inventory
-- figures and the Low Stock report never recount the catalogue: each product's alert (and its
-- quantity while it alerts) beside the product, and the counts and the stock's value in one row.

-- An edit time is a person's edit: neither the alert nor its quantity moves it.
DROP TRIGGER IF EXISTS update_product_timestamp;
CREATE TRIGGER update_product_timestamp
AFTER UPDATE ON products
FOR EACH ROW WHEN NEW.stock_alert IS OLD.stock_alert AND NEW.stock_alert_quantity IS OLD.stock_alert_quantity
BEGIN
    UPDATE products SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;


ALTER TABLE products ADD COLUMN stock_alert INTEGER;
ALTER TABLE products ADD COLUMN stock_alert_quantity INTEGER;

-- A product's alert: 0 out of stock (0 or below), 1 low (up to its own minimum, else the
-- low_stock_threshold setting read as the program reads it: its leading integer, 0 meaning 5),
-- 2 reorder soon (up to its reorder point), NULL none or not tracked; and its quantity while it
-- alerts.
CREATE VIEW product_stock_level AS
SELECT id, level, CASE WHEN level IS NOT NULL THEN q END AS quantity FROM (
    SELECT p.id, COALESCE(i.quantity_on_hand, 0) AS q, CASE WHEN p.is_active = 1 AND p.track_inventory = 1 THEN
        CASE WHEN COALESCE(i.quantity_on_hand, 0) <= 0 THEN 0
             WHEN COALESCE(i.quantity_on_hand, 0) <= CASE WHEN p.min_stock_level > 0 THEN p.min_stock_level ELSE
                 COALESCE(NULLIF((SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'low_stock_threshold'), 0),
                          5)
                 END THEN 1
             WHEN COALESCE(i.quantity_on_hand, 0) <= p.reorder_point THEN 2 END
    END AS level
    FROM products p LEFT JOIN inventory i ON i.product_id = p.id);

UPDATE products SET (stock_alert, stock_alert_quantity) =
    (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id);
CREATE INDEX IF NOT EXISTS idx_products_stock_alert ON products(stock_alert, name, id) WHERE stock_alert IS NOT NULL;

-- Active products, the value of their stock at cost in whole cents (each product's value rounded
-- to the cent, so the kept sum never drifts), and the products at each alert.
CREATE TABLE IF NOT EXISTS stock_figures (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    active_products INTEGER NOT NULL,
    stock_value_cents INTEGER NOT NULL,
    out_count INTEGER NOT NULL DEFAULT 0,
    low_count INTEGER NOT NULL DEFAULT 0,
    soon_count INTEGER NOT NULL DEFAULT 0
);
INSERT OR REPLACE INTO stock_figures (id, active_products, stock_value_cents, out_count, low_count, soon_count)
SELECT 1, COUNT(*), COALESCE(SUM(CAST(ROUND(COALESCE(i.quantity_on_hand, 0) * COALESCE(p.cost_price, 0) * 100)
    AS INTEGER)), 0),
    (SELECT COUNT(*) FROM products WHERE stock_alert = 0), (SELECT COUNT(*) FROM products WHERE stock_alert = 1),
    (SELECT COUNT(*) FROM products WHERE stock_alert = 2)
FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1;
CREATE INDEX IF NOT EXISTS idx_products_stock_order
    ON products(stock_alert, stock_alert_quantity, name, id) WHERE stock_alert IS NOT NULL;

-- The counts follow the alerts.
CREATE TRIGGER stock_alert_counts AFTER UPDATE OF stock_alert ON products
WHEN NEW.stock_alert IS NOT OLD.stock_alert BEGIN
    UPDATE stock_figures SET
        out_count = out_count + (NEW.stock_alert IS 0) - (OLD.stock_alert IS 0),
        low_count = low_count + (NEW.stock_alert IS 1) - (OLD.stock_alert IS 1),
        soon_count = soon_count + (NEW.stock_alert IS 2) - (OLD.stock_alert IS 2);
END;
CREATE TRIGGER stock_alert_counts_delete AFTER DELETE ON products WHEN OLD.stock_alert IS NOT NULL BEGIN
    UPDATE stock_figures SET
        out_count = out_count - (OLD.stock_alert IS 0),
        low_count = low_count - (OLD.stock_alert IS 1),
        soon_count = soon_count - (OLD.stock_alert IS 2);
END;

-- Each change moves the alert and its quantity (only when either changes: a sale that leaves a
-- product in stock writes no product row) and the figures.
CREATE TRIGGER stock_alert_product_insert AFTER INSERT ON products BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.id)
    WHERE id = NEW.id AND (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.id);
    UPDATE stock_figures SET active_products = active_products + (NEW.is_active = 1),
        stock_value_cents = stock_value_cents + CASE WHEN NEW.is_active = 1 THEN
            CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                 COALESCE(NEW.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
END;

CREATE TRIGGER stock_alert_product_update
AFTER UPDATE OF is_active, track_inventory, min_stock_level, reorder_point, cost_price ON products BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.id)
    WHERE id = NEW.id AND (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.id);
    UPDATE stock_figures SET active_products = active_products + (NEW.is_active = 1) - (OLD.is_active = 1),
        stock_value_cents = stock_value_cents +
            CASE WHEN NEW.is_active = 1 THEN
                CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                     COALESCE(NEW.cost_price, 0) * 100) AS INTEGER) ELSE 0 END -
            CASE WHEN OLD.is_active = 1 THEN
                CAST(ROUND(COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = NEW.id), 0) *
                     COALESCE(OLD.cost_price, 0) * 100) AS INTEGER) ELSE 0 END;
END;

CREATE TRIGGER stock_alert_inventory_insert AFTER INSERT ON inventory BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.product_id)
    WHERE id = NEW.product_id AND (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;

CREATE TRIGGER stock_alert_inventory_update AFTER UPDATE OF quantity_on_hand ON inventory BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.product_id)
    WHERE id = NEW.product_id AND (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = NEW.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents + COALESCE((SELECT
        CAST(ROUND(COALESCE(NEW.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER) -
        CAST(ROUND(COALESCE(OLD.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = NEW.product_id AND is_active = 1), 0);
END;

CREATE TRIGGER stock_alert_inventory_delete AFTER DELETE ON inventory BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = OLD.product_id)
    WHERE id = OLD.product_id AND (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = OLD.product_id);
    UPDATE stock_figures SET stock_value_cents = stock_value_cents - COALESCE((SELECT
        CAST(ROUND(COALESCE(OLD.quantity_on_hand, 0) * COALESCE(cost_price, 0) * 100) AS INTEGER)
        FROM products WHERE id = OLD.product_id AND is_active = 1), 0);
END;

-- A new threshold moves every product it applies to: one pass, when an owner saves it.
CREATE TRIGGER stock_alert_threshold_insert AFTER INSERT ON settings
WHEN NEW.key = 'low_stock_threshold' BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id)
    WHERE (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id);
END;
CREATE TRIGGER stock_alert_threshold_update AFTER UPDATE OF key, value ON settings
WHEN NEW.key = 'low_stock_threshold' OR OLD.key = 'low_stock_threshold' BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id)
    WHERE (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id);
END;
CREATE TRIGGER stock_alert_threshold_delete AFTER DELETE ON settings
WHEN OLD.key = 'low_stock_threshold' BEGIN
    UPDATE products SET (stock_alert, stock_alert_quantity) =
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id)
    WHERE (stock_alert, stock_alert_quantity) IS NOT
        (SELECT level, quantity FROM product_stock_level v WHERE v.id = products.id);
END;
