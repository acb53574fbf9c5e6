-- VAT as Kenya charges it. A product carries its tax class (the tax authority's codes: A exempt,
-- B standard, C zero-rated, D non-VAT, E reduced); a sale line keeps its class and its VAT, so
-- later rate changes never alter past sales.
ALTER TABLE products ADD COLUMN tax_class TEXT NOT NULL DEFAULT 'B' CHECK (tax_class IN ('A', 'B', 'C', 'D', 'E'));
-- A product marked tax-exempt before is class A.
UPDATE products SET tax_class = 'A' WHERE tax_exempt = 1;
ALTER TABLE sale_items ADD COLUMN tax_class TEXT;
-- The VAT in the line however it was charged: added on top of the price (then tax_amount holds
-- it too, and line_total includes it) or inside a price that includes VAT (tax_amount 0).
ALTER TABLE sale_items ADD COLUMN vat_amount REAL;
ALTER TABLE sales ADD COLUMN prices_include_tax INTEGER NOT NULL DEFAULT 0;
-- A business customer's tax PIN, printed on its receipt.
ALTER TABLE sales ADD COLUMN customer_tax_pin TEXT;

-- New shops price with VAT included; a shop set up before keeps adding it on top until the
-- owner changes it.
INSERT OR IGNORE INTO settings (key, value, category, description)
SELECT 'prices_include_tax',
       CASE WHEN EXISTS (SELECT 1 FROM settings WHERE key = 'setup_completed' AND value = 'true') THEN '0' ELSE '1' END,
       'tax', 'Shelf prices include VAT';
INSERT OR IGNORE INTO settings (key, value, category, description) VALUES
    ('tax_rate_e', '8', 'tax', 'VAT rate of tax class E (percent)');
