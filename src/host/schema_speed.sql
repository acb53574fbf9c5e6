-- Plans that stay the same at any size and with any statistics.

-- "This product in this sale" and "this product since that sale" answer from one index: a sale's
-- upkeep and the recent figures of the best sellers never walk a product's whole history.
DROP INDEX IF EXISTS idx_sale_items_product;
CREATE INDEX IF NOT EXISTS idx_sale_items_product_sale ON sale_items(product_id, sale_id);

-- One user's entries, newest first, from one index (the user filter of the audit trail).
DROP INDEX IF EXISTS idx_activity_logs_user;
CREATE INDEX IF NOT EXISTS idx_activity_logs_user_date ON activity_logs(user_id, created_at);
