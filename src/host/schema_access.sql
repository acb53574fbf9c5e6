-- A PIN identifies one person: a keyed digest of it finds its holder in one step, and a PIN
-- already held is refused. PINs set before are found the old way once, then get their digest.
ALTER TABLE users ADD COLUMN pin_lookup TEXT;
CREATE INDEX IF NOT EXISTS idx_users_pin_lookup ON users(pin_lookup) WHERE pin_lookup IS NOT NULL;

-- Cost prices, gross profit and the catalogue export: the manager's business, not the cashier's.
INSERT OR IGNORE INTO role_permissions (role, permission, granted) VALUES
    ('manager', 'reports:view_costs', 1),
    ('cashier', 'reports:view_costs', 0);

-- Owner-only rights are the owner's alone, whatever an older version let be granted.
UPDATE role_permissions SET granted = 0 WHERE permission IN ('settings:manage', 'users:manage');

-- An expense number is never issued twice, even after the newest expense is deleted.
CREATE TABLE IF NOT EXISTS document_sequences (
    name TEXT PRIMARY KEY,
    last_value INTEGER NOT NULL
);
