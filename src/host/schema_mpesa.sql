-- An M-Pesa prompt the customer's phone received is money that may move: kept from the moment
-- the relay accepts it until a definite answer, whatever the till does meanwhile.
CREATE TABLE IF NOT EXISTS mpesa_checkouts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    checkout_id TEXT NOT NULL UNIQUE,
    amount_asked INTEGER NOT NULL,
    amount_due REAL NOT NULL,
    phone TEXT NOT NULL,
    cart TEXT NOT NULL,
    user_id INTEGER REFERENCES users(id),
    shift_id INTEGER REFERENCES shifts(id),
    status TEXT NOT NULL DEFAULT 'pending'
        CHECK (status IN ('pending', 'paid', 'failed', 'mismatch', 'completed')),
    receipt TEXT,
    reported_amount REAL,
    result_text TEXT,
    sale_id INTEGER REFERENCES sales(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    resolved_at DATETIME
);
CREATE INDEX IF NOT EXISTS idx_mpesa_checkouts_status ON mpesa_checkouts(status);
-- A receipt is recorded on one sale only.
CREATE INDEX IF NOT EXISTS idx_sale_payments_reference ON sale_payments(reference_number)
    WHERE reference_number IS NOT NULL;
