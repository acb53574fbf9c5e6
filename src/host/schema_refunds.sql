-- What a refund to the original payment gave back by each method the sale was paid with: the
-- cash part left the drawer, the rest went back by card, M-Pesa or transfer.
CREATE TABLE IF NOT EXISTS return_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    return_id INTEGER NOT NULL REFERENCES returns(id) ON DELETE CASCADE,
    payment_method_id INTEGER NOT NULL REFERENCES payment_methods(id),
    amount REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_return_payments_return ON return_payments(return_id);
