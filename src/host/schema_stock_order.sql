-- The alert counts kept beside the stock figures, and each alerting product's quantity beside
-- its alert: the counts are one row, and the Low Stock report comes in its order (alert, then
-- quantity) straight from an index, however many products alert.

-- An edit time is a person's edit: neither the alert nor its quantity moves it.
DROP TRIGGER IF EXISTS update_product_timestamp;
CREATE TRIGGER update_product_timestamp
AFTER UPDATE ON products
FOR EACH ROW WHEN NEW.stock_alert IS OLD.stock_alert AND NEW.stock_alert_quantity IS OLD.stock_alert_quantity
BEGIN
    UPDATE products SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS stock_alert_product_insert;
DROP TRIGGER IF EXISTS stock_alert_product_update;
DROP TRIGGER IF EXISTS stock_alert_inventory_insert;
DROP TRIGGER IF EXISTS stock_alert_inventory_update;
DROP TRIGGER IF EXISTS stock_alert_inventory_delete;
DROP TRIGGER IF EXISTS stock_alert_threshold_insert;
DROP TRIGGER IF EXISTS stock_alert_threshold_update;
DROP TRIGGER IF EXISTS stock_alert_threshold_delete;
DROP VIEW IF EXISTS product_stock_level;

ALTER TABLE products ADD COLUMN stock_alert_quantity INTEGER;
ALTER TABLE stock_figures ADD COLUMN out_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE stock_figures ADD COLUMN low_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE stock_figures ADD COLUMN soon_count INTEGER NOT NULL DEFAULT 0;

-- The alert as before (0 out, 1 low, 2 reorder soon, NULL none), and the quantity while it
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

UPDATE products SET stock_alert_quantity = COALESCE((SELECT quantity_on_hand FROM inventory WHERE product_id = products.id), 0)
WHERE stock_alert IS NOT NULL;
UPDATE stock_figures SET
    out_count = (SELECT COUNT(*) FROM products WHERE stock_alert = 0),
    low_count = (SELECT COUNT(*) FROM products WHERE stock_alert = 1),
    soon_count = (SELECT COUNT(*) FROM products WHERE stock_alert = 2);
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

-- As before, now moving the quantity with the alert (only when either changes).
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
