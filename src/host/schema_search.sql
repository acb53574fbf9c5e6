-- Finding products among a million: a trigram index of name, SKU and barcode that answers any
-- fragment of three or more characters, kept in step with products by triggers.
CREATE VIRTUAL TABLE IF NOT EXISTS products_fts USING fts5(
    name, sku, barcode, content='products', content_rowid='id', tokenize='trigram'
);
CREATE TRIGGER IF NOT EXISTS products_fts_insert AFTER INSERT ON products BEGIN
    INSERT INTO products_fts (rowid, name, sku, barcode) VALUES (new.id, new.name, new.sku, new.barcode);
END;
CREATE TRIGGER IF NOT EXISTS products_fts_delete AFTER DELETE ON products BEGIN
    INSERT INTO products_fts (products_fts, rowid, name, sku, barcode)
    VALUES ('delete', old.id, old.name, old.sku, old.barcode);
END;
CREATE TRIGGER IF NOT EXISTS products_fts_update AFTER UPDATE OF name, sku, barcode ON products BEGIN
    INSERT INTO products_fts (products_fts, rowid, name, sku, barcode)
    VALUES ('delete', old.id, old.name, old.sku, old.barcode);
    INSERT INTO products_fts (rowid, name, sku, barcode) VALUES (new.id, new.name, new.sku, new.barcode);
END;
INSERT INTO products_fts (products_fts) VALUES ('rebuild');

-- Listings page through the catalogue in name order, all of it or one category; SKU and
-- barcode ride along so a common fragment is tested on the index alone.
CREATE INDEX IF NOT EXISTS idx_products_listing ON products(name, id, sku, barcode) WHERE is_active = 1;
CREATE INDEX IF NOT EXISTS idx_products_category_listing ON products(category_id, name, id, sku, barcode)
    WHERE is_active = 1;
-- The scanner's exact lookup, in any case.
CREATE INDEX IF NOT EXISTS idx_products_barcode_nocase ON products(barcode COLLATE NOCASE) WHERE barcode IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_products_sku_nocase ON products(sku COLLATE NOCASE);
-- The newest sales first, whatever the table's size.
CREATE INDEX IF NOT EXISTS idx_sales_created_at ON sales(created_at, id);
