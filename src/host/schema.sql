-- Kovira POS database, version 1: every table, index, view, trigger and seed row.
-- Every object is created only when missing; every seed row skips a row whose unique key exists.

CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    full_name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    role TEXT NOT NULL DEFAULT 'cashier',
    avatar_url TEXT,
    avatar_color TEXT,
    pin_hash TEXT,
    is_active INTEGER DEFAULT 1,
    last_login DATETIME,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_users_username ON users(username);
CREATE INDEX IF NOT EXISTS idx_users_active ON users(is_active);
CREATE INDEX IF NOT EXISTS idx_users_role ON users(role);

CREATE TABLE IF NOT EXISTS shifts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    shift_number TEXT NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users(id),
    opening_cash REAL DEFAULT 0,
    closing_cash REAL,
    expected_cash REAL,
    cash_sales REAL DEFAULT 0,
    card_sales REAL DEFAULT 0,
    mobile_money_sales REAL DEFAULT 0,
    total_sales REAL DEFAULT 0,
    variance REAL GENERATED ALWAYS AS (closing_cash - (opening_cash + cash_sales)) STORED,
    opened_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    closed_at DATETIME,
    status TEXT DEFAULT 'open',
    notes TEXT
);
CREATE INDEX IF NOT EXISTS idx_shifts_user ON shifts(user_id);
CREATE INDEX IF NOT EXISTS idx_shifts_status ON shifts(status);
CREATE INDEX IF NOT EXISTS idx_shifts_opened_at ON shifts(opened_at);

CREATE TABLE IF NOT EXISTS cash_drawer_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    shift_id INTEGER REFERENCES shifts(id),
    event_type TEXT NOT NULL,
    amount REAL DEFAULT 0,
    balance_after REAL,
    reference_id INTEGER,
    reference_type TEXT,
    notes TEXT,
    performed_by INTEGER REFERENCES users(id),
    performed_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_cash_drawer_shift ON cash_drawer_events(shift_id);
CREATE INDEX IF NOT EXISTS idx_cash_drawer_date ON cash_drawer_events(performed_at);

CREATE TABLE IF NOT EXISTS settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    value TEXT NOT NULL,
    category TEXT DEFAULT 'general',
    description TEXT,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_settings_category ON settings(category);

INSERT OR IGNORE INTO settings (key, value, category, description) VALUES
    ('business_name', 'My Store', 'general', 'Business name for receipts'),
    ('business_address', '', 'general', 'Physical address'),
    ('business_phone', '', 'general', 'Contact phone number'),
    ('business_email', '', 'general', 'Contact email'),
    ('business_tax_id', '', 'general', 'Tax/VAT registration number'),
    ('currency', 'KES', 'general', 'Default currency'),
    ('currency_symbol', 'KES', 'general', 'Currency symbol for display'),
    ('tax_enabled', '0', 'tax', 'Enable tax calculations'),
    ('tax_rate', '0', 'tax', 'Tax rate percentage'),
    ('tax_name', 'VAT', 'tax', 'Tax name (VAT, GST, etc.)'),
    ('low_stock_threshold', '10', 'system', 'Default low stock alert level'),
    ('receipt_header', 'Thank you for your purchase!', 'receipt', 'Receipt header text'),
    ('receipt_footer', 'Please come again', 'receipt', 'Receipt footer text'),
    ('receipt_show_logo', '1', 'receipt', 'Show logo on receipt'),
    ('auto_print_receipt', '1', 'receipt', 'Auto print after sale'),
    ('allow_negative_stock', '0', 'system', 'Allow selling out-of-stock items'),
    ('barcode_scanner_enabled', '1', 'system', 'Enable barcode scanner'),
    ('sound_enabled', '1', 'system', 'Enable sound effects');

CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    parent_id INTEGER REFERENCES categories(id),
    sort_order INTEGER DEFAULT 0,
    color TEXT,
    icon TEXT,
    is_active INTEGER DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_categories_active ON categories(is_active);
CREATE INDEX IF NOT EXISTS idx_categories_parent ON categories(parent_id);

CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sku TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT,
    category_id INTEGER REFERENCES categories(id),
    barcode TEXT,
    cost_price REAL DEFAULT 0,
    selling_price REAL NOT NULL,
    min_stock_level INTEGER DEFAULT 0,
    reorder_point INTEGER DEFAULT 0,
    unit TEXT DEFAULT 'pcs',
    image_path TEXT,
    is_active INTEGER DEFAULT 1,
    is_favorite INTEGER DEFAULT 0,
    track_inventory INTEGER DEFAULT 1,
    allow_discount INTEGER DEFAULT 1,
    tax_exempt INTEGER DEFAULT 0,
    created_by INTEGER REFERENCES users(id),
    updated_by INTEGER REFERENCES users(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_products_sku ON products(sku);
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode) WHERE barcode IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_products_category ON products(category_id);
CREATE INDEX IF NOT EXISTS idx_products_active ON products(is_active);
CREATE INDEX IF NOT EXISTS idx_products_favorite ON products(is_favorite) WHERE is_favorite = 1;
CREATE INDEX IF NOT EXISTS idx_products_name ON products(name COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS inventory (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL UNIQUE REFERENCES products(id),
    quantity_on_hand INTEGER DEFAULT 0,
    quantity_reserved INTEGER DEFAULT 0,
    quantity_available INTEGER GENERATED ALWAYS AS (quantity_on_hand - quantity_reserved) STORED,
    last_count_date DATETIME,
    last_movement_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_inventory_product ON inventory(product_id);

CREATE TABLE IF NOT EXISTS stock_movements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL REFERENCES products(id),
    movement_type TEXT NOT NULL,
    transaction_type TEXT NOT NULL,
    quantity_before INTEGER NOT NULL,
    quantity_change INTEGER NOT NULL,
    quantity_after INTEGER NOT NULL,
    unit_cost REAL,
    reference_id INTEGER,
    reference_type TEXT,
    notes TEXT,
    performed_by INTEGER REFERENCES users(id),
    performed_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_stock_movements_product ON stock_movements(product_id);
CREATE INDEX IF NOT EXISTS idx_stock_movements_date ON stock_movements(performed_at);
CREATE INDEX IF NOT EXISTS idx_stock_movements_type ON stock_movements(transaction_type);

CREATE TABLE IF NOT EXISTS suppliers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    contact_person TEXT,
    email TEXT,
    phone TEXT,
    address TEXT,
    payment_terms TEXT,
    is_active INTEGER DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_suppliers_code ON suppliers(code);
CREATE INDEX IF NOT EXISTS idx_suppliers_active ON suppliers(is_active);

CREATE TABLE IF NOT EXISTS purchase_orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    po_number TEXT NOT NULL UNIQUE,
    supplier_id INTEGER NOT NULL REFERENCES suppliers(id),
    status TEXT DEFAULT 'draft',
    order_date DATE DEFAULT CURRENT_DATE,
    expected_date DATE,
    received_date DATE,
    subtotal REAL DEFAULT 0,
    tax_amount REAL DEFAULT 0,
    total_amount REAL DEFAULT 0,
    notes TEXT,
    created_by INTEGER REFERENCES users(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_supplier ON purchase_orders(supplier_id);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_status ON purchase_orders(status);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_date ON purchase_orders(order_date);

CREATE TABLE IF NOT EXISTS purchase_order_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    purchase_order_id INTEGER NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity_ordered INTEGER NOT NULL,
    quantity_received INTEGER DEFAULT 0,
    unit_cost REAL NOT NULL,
    total_cost REAL GENERATED ALWAYS AS (quantity_ordered * unit_cost) STORED
);
CREATE INDEX IF NOT EXISTS idx_po_items_po ON purchase_order_items(purchase_order_id);
CREATE INDEX IF NOT EXISTS idx_po_items_product ON purchase_order_items(product_id);

CREATE TABLE IF NOT EXISTS expense_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    is_active INTEGER DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO expense_categories (name, description) VALUES
    ('Rent', 'Shop/office rent'),
    ('Utilities', 'Electricity, water, internet'),
    ('Salaries', 'Employee wages'),
    ('Transportation', 'Delivery, travel costs'),
    ('Maintenance', 'Repairs and maintenance'),
    ('Marketing', 'Advertising and promotion'),
    ('Office Supplies', 'Stationery, consumables'),
    ('Bank Charges', 'Banking fees and charges'),
    ('Other', 'Miscellaneous expenses');

CREATE TABLE IF NOT EXISTS expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    expense_number TEXT NOT NULL UNIQUE,
    category_id INTEGER NOT NULL REFERENCES expense_categories(id),
    description TEXT NOT NULL,
    amount REAL NOT NULL,
    expense_date DATE DEFAULT CURRENT_DATE,
    payment_method TEXT DEFAULT 'cash',
    reference_number TEXT,
    receipt_path TEXT,
    notes TEXT,
    created_by INTEGER REFERENCES users(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(expense_date);
CREATE INDEX IF NOT EXISTS idx_expenses_category ON expenses(category_id);
CREATE INDEX IF NOT EXISTS idx_expenses_created_by ON expenses(created_by);

CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    address TEXT,
    date_of_birth DATE,
    status TEXT DEFAULT 'active',
    loyalty_points INTEGER DEFAULT 0,
    total_purchases REAL DEFAULT 0,
    total_orders INTEGER DEFAULT 0,
    last_purchase_date DATE,
    notes TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_customers_code ON customers(customer_code);
CREATE INDEX IF NOT EXISTS idx_customers_phone ON customers(phone);
CREATE INDEX IF NOT EXISTS idx_customers_status ON customers(status);
CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(name COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS payment_methods (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    type TEXT NOT NULL,
    account_number TEXT,
    is_active INTEGER DEFAULT 1,
    sort_order INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_payment_methods_active ON payment_methods(is_active);

INSERT OR IGNORE INTO payment_methods (name, type, sort_order) VALUES
    ('Cash', 'cash', 1),
    ('M-Pesa', 'mobile_money', 2),
    ('Card', 'card', 3),
    ('Bank Transfer', 'bank_transfer', 4);

CREATE TABLE IF NOT EXISTS sales (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sale_number TEXT NOT NULL UNIQUE,
    customer_id INTEGER REFERENCES customers(id),
    shift_id INTEGER REFERENCES shifts(id),
    sale_date DATETIME DEFAULT CURRENT_TIMESTAMP,
    status TEXT DEFAULT 'completed',
    subtotal REAL DEFAULT 0,
    discount_amount REAL DEFAULT 0,
    discount_percentage REAL DEFAULT 0,
    tax_amount REAL DEFAULT 0,
    total_amount REAL DEFAULT 0,
    payment_status TEXT DEFAULT 'paid',
    amount_paid REAL DEFAULT 0,
    amount_due REAL GENERATED ALWAYS AS (total_amount - amount_paid) STORED,
    change_given REAL DEFAULT 0,
    notes TEXT,
    served_by INTEGER REFERENCES users(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_sales_date ON sales(sale_date);
CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id);
CREATE INDEX IF NOT EXISTS idx_sales_shift ON sales(shift_id);
CREATE INDEX IF NOT EXISTS idx_sales_status ON sales(status);
CREATE INDEX IF NOT EXISTS idx_sales_served_by ON sales(served_by);
CREATE INDEX IF NOT EXISTS idx_sales_number ON sales(sale_number);
CREATE INDEX IF NOT EXISTS idx_sales_date_status ON sales(sale_date, status);
CREATE INDEX IF NOT EXISTS idx_sales_shift_status ON sales(shift_id, status);

CREATE TABLE IF NOT EXISTS sale_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
    product_id INTEGER NOT NULL REFERENCES products(id),
    product_name TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    unit_price REAL NOT NULL,
    discount_amount REAL DEFAULT 0,
    tax_amount REAL DEFAULT 0,
    line_total REAL GENERATED ALWAYS AS ((quantity * unit_price) - discount_amount + tax_amount) STORED,
    cost_price REAL,
    notes TEXT
);
CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id);
CREATE INDEX IF NOT EXISTS idx_sale_items_product ON sale_items(product_id);

CREATE TABLE IF NOT EXISTS sale_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
    payment_method_id INTEGER NOT NULL REFERENCES payment_methods(id),
    amount REAL NOT NULL,
    reference_number TEXT,
    status TEXT DEFAULT 'completed',
    payment_date DATETIME DEFAULT CURRENT_TIMESTAMP,
    notes TEXT
);
CREATE INDEX IF NOT EXISTS idx_sale_payments_sale ON sale_payments(sale_id);
CREATE INDEX IF NOT EXISTS idx_sale_payments_method ON sale_payments(payment_method_id);

CREATE TABLE IF NOT EXISTS parked_sales (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    park_number TEXT NOT NULL UNIQUE,
    customer_name TEXT,
    customer_id INTEGER REFERENCES customers(id),
    items_json TEXT NOT NULL,
    subtotal REAL DEFAULT 0,
    notes TEXT,
    parked_by INTEGER REFERENCES users(id),
    parked_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_parked_sales_user ON parked_sales(parked_by);
CREATE INDEX IF NOT EXISTS idx_parked_sales_date ON parked_sales(parked_at);

CREATE TABLE IF NOT EXISTS returns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    return_number TEXT NOT NULL UNIQUE,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    return_date DATETIME DEFAULT CURRENT_TIMESTAMP,
    reason TEXT NOT NULL,
    refund_amount REAL DEFAULT 0,
    refund_method TEXT,
    status TEXT DEFAULT 'completed',
    notes TEXT,
    processed_by INTEGER REFERENCES users(id),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_returns_sale ON returns(sale_id);
CREATE INDEX IF NOT EXISTS idx_returns_date ON returns(return_date);

CREATE TABLE IF NOT EXISTS return_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    return_id INTEGER NOT NULL REFERENCES returns(id) ON DELETE CASCADE,
    sale_item_id INTEGER NOT NULL REFERENCES sale_items(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity_returned INTEGER NOT NULL,
    unit_price REAL NOT NULL,
    refund_amount REAL NOT NULL,
    restock INTEGER DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_return_items_return ON return_items(return_id);
CREATE INDEX IF NOT EXISTS idx_return_items_product ON return_items(product_id);

CREATE TABLE IF NOT EXISTS activity_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER REFERENCES users(id),
    action TEXT NOT NULL,
    entity_type TEXT,
    entity_id INTEGER,
    description TEXT,
    old_value TEXT,
    new_value TEXT,
    metadata TEXT,
    ip_address TEXT,
    user_agent TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_activity_logs_user ON activity_logs(user_id);
CREATE INDEX IF NOT EXISTS idx_activity_logs_date ON activity_logs(created_at);
CREATE INDEX IF NOT EXISTS idx_activity_logs_action ON activity_logs(action);

CREATE TABLE IF NOT EXISTS role_permissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    role TEXT NOT NULL,
    permission TEXT NOT NULL,
    granted INTEGER DEFAULT 0,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(role, permission)
);
CREATE INDEX IF NOT EXISTS idx_role_permissions_role ON role_permissions(role);

INSERT OR IGNORE INTO role_permissions (role, permission, granted) VALUES
    ('manager', 'pos:use', 1),
    ('manager', 'sales:view_all', 1),
    ('manager', 'sales:refund', 1),
    ('manager', 'inventory:view', 1),
    ('manager', 'inventory:add_stock', 1),
    ('manager', 'inventory:reduce_stock', 1),
    ('manager', 'products:view', 1),
    ('manager', 'products:manage', 1),
    ('manager', 'categories:view', 1),
    ('manager', 'categories:manage', 1),
    ('manager', 'customers:view', 1),
    ('manager', 'customers:manage', 1),
    ('manager', 'reports:view', 1),
    ('manager', 'expenses:view', 1),
    ('manager', 'expenses:manage', 1),
    ('manager', 'shifts:view', 1),
    ('manager', 'shifts:manage', 1),
    ('manager', 'settings:view', 1),
    ('manager', 'discounts:apply', 1),
    ('manager', 'discounts:override', 0),
    ('manager', 'settings:manage', 0),
    ('manager', 'users:manage', 0),
    ('cashier', 'pos:use', 1),
    ('cashier', 'sales:view_all', 0),
    ('cashier', 'sales:refund', 0),
    ('cashier', 'inventory:view', 1),
    ('cashier', 'inventory:add_stock', 0),
    ('cashier', 'inventory:reduce_stock', 0),
    ('cashier', 'products:view', 1),
    ('cashier', 'products:manage', 0),
    ('cashier', 'categories:view', 1),
    ('cashier', 'categories:manage', 0),
    ('cashier', 'customers:view', 1),
    ('cashier', 'customers:manage', 0),
    ('cashier', 'reports:view', 0),
    ('cashier', 'expenses:view', 1),
    ('cashier', 'expenses:manage', 1),
    ('cashier', 'shifts:view', 1),
    ('cashier', 'shifts:manage', 0),
    ('cashier', 'settings:view', 0),
    ('cashier', 'discounts:apply', 1),
    ('cashier', 'discounts:override', 0),
    ('cashier', 'settings:manage', 0),
    ('cashier', 'users:manage', 0);

CREATE TABLE IF NOT EXISTS discount_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    value REAL NOT NULL,
    max_amount REAL,
    applies_to TEXT DEFAULT 'cart',
    min_order_value REAL DEFAULT 0,
    is_active INTEGER DEFAULT 1,
    requires_override INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO discount_rules (name, type, value, applies_to) VALUES
    ('10% Off', 'percentage', 10, 'cart'),
    ('20% Off', 'percentage', 20, 'cart'),
    ('Staff Price', 'percentage', 15, 'item');

ALTER TABLE products ADD COLUMN min_price REAL;
ALTER TABLE products ADD COLUMN max_price REAL;

CREATE TABLE IF NOT EXISTS price_tiers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    multiplier REAL DEFAULT 1.0,
    is_default INTEGER DEFAULT 0,
    is_active INTEGER DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO price_tiers (name, description, multiplier, is_default) VALUES
    ('Retail', 'Standard retail price', 1.0, 1),
    ('Wholesale', 'Bulk / wholesale price', 0.80, 0),
    ('VIP', 'VIP customer price', 0.90, 0);

-- Views ---------------------------------------------------------------------------------------

CREATE VIEW IF NOT EXISTS v_inventory_status AS
SELECT
    p.id,
    p.sku,
    p.name,
    p.barcode,
    c.name AS category_name,
    p.unit,
    COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand,
    COALESCE(i.quantity_reserved, 0) AS quantity_reserved,
    COALESCE(i.quantity_available, 0) AS quantity_available,
    p.min_stock_level,
    p.reorder_point,
    CASE
        WHEN COALESCE(i.quantity_available, 0) = 0 THEN 'out_of_stock'
        WHEN COALESCE(i.quantity_available, 0) <= p.min_stock_level THEN 'low_stock'
        WHEN COALESCE(i.quantity_available, 0) <= p.reorder_point THEN 'reorder_soon'
        ELSE 'in_stock'
    END AS stock_status,
    p.cost_price,
    p.selling_price,
    COALESCE(i.quantity_available, 0) * p.cost_price AS inventory_value,
    COALESCE(i.quantity_available, 0) * p.selling_price AS potential_revenue,
    p.is_active
FROM products p
LEFT JOIN inventory i ON i.product_id = p.id
LEFT JOIN categories c ON c.id = p.category_id;

CREATE VIEW IF NOT EXISTS v_sales_summary AS
SELECT
    s.id,
    s.sale_number,
    s.sale_date,
    s.shift_id,
    sh.shift_number,
    c.name AS customer_name,
    u.full_name AS served_by_name,
    s.subtotal,
    s.discount_amount,
    s.tax_amount,
    s.total_amount,
    s.amount_paid,
    s.payment_status,
    s.status,
    s.total_amount - COALESCE(ic.item_cost, 0) AS gross_profit,
    CASE
        WHEN s.total_amount > 0 THEN ROUND((s.total_amount - COALESCE(ic.item_cost, 0)) / s.total_amount * 100, 2)
        ELSE 0
    END AS profit_margin_percentage
FROM sales s
LEFT JOIN customers c ON c.id = s.customer_id
LEFT JOIN users u ON u.id = s.served_by
LEFT JOIN shifts sh ON sh.id = s.shift_id
LEFT JOIN (
    SELECT sale_id, SUM(quantity * COALESCE(cost_price, 0)) AS item_cost
    FROM sale_items
    GROUP BY sale_id
) ic ON ic.sale_id = s.id;

CREATE VIEW IF NOT EXISTS v_low_stock_alerts AS
SELECT
    p.id AS product_id,
    p.sku,
    p.name,
    c.name AS category_name,
    COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand,
    COALESCE(i.quantity_reserved, 0) AS quantity_reserved,
    COALESCE(i.quantity_available, 0) AS quantity_available,
    p.min_stock_level,
    p.reorder_point,
    p.selling_price,
    CASE
        WHEN COALESCE(i.quantity_available, 0) = 0 THEN 'critical'
        WHEN COALESCE(i.quantity_available, 0) <= p.min_stock_level THEN 'low'
        ELSE 'warning'
    END AS alert_level
FROM products p
LEFT JOIN inventory i ON i.product_id = p.id
LEFT JOIN categories c ON c.id = p.category_id
WHERE p.is_active = 1
  AND p.track_inventory = 1
  AND COALESCE(i.quantity_available, 0) <= p.reorder_point
ORDER BY COALESCE(i.quantity_available, 0) ASC;

CREATE VIEW IF NOT EXISTS v_daily_sales_summary AS
SELECT
    DATE(s.sale_date) AS sale_day,
    COUNT(*) AS total_transactions,
    SUM(s.total_amount) AS total_sales,
    AVG(s.total_amount) AS average_transaction,
    SUM(s.discount_amount) AS total_discounts,
    SUM(s.tax_amount) AS total_tax,
    SUM(s.total_amount - COALESCE(ic.item_cost, 0)) AS gross_profit
FROM sales s
LEFT JOIN (
    SELECT sale_id, SUM(quantity * COALESCE(cost_price, 0)) AS item_cost
    FROM sale_items
    GROUP BY sale_id
) ic ON ic.sale_id = s.id
WHERE s.status = 'completed'
GROUP BY DATE(s.sale_date)
ORDER BY sale_day DESC;

CREATE VIEW IF NOT EXISTS v_top_selling_products AS
SELECT
    p.id AS product_id,
    p.sku,
    p.name,
    c.name AS category_name,
    COUNT(DISTINCT si.sale_id) AS times_sold,
    SUM(si.quantity) AS total_quantity_sold,
    SUM(si.line_total) AS total_revenue,
    AVG(si.unit_price) AS average_selling_price,
    COALESCE(SUM(CASE WHEN s.sale_date >= datetime('now', '-30 days') THEN si.quantity ELSE 0 END), 0)
        AS quantity_sold_last_30_days
FROM sale_items si
JOIN products p ON p.id = si.product_id
JOIN sales s ON s.id = si.sale_id
LEFT JOIN categories c ON c.id = p.category_id
WHERE s.status = 'completed'
GROUP BY p.id, p.sku, p.name, c.name
ORDER BY total_quantity_sold DESC;

CREATE VIEW IF NOT EXISTS v_shift_summary AS
SELECT
    sh.id,
    sh.shift_number,
    sh.user_id,
    u.full_name AS cashier_name,
    sh.opened_at,
    sh.closed_at,
    sh.opening_cash,
    sh.closing_cash,
    sh.cash_sales,
    sh.card_sales,
    sh.mobile_money_sales,
    sh.total_sales,
    sh.variance,
    sh.status,
    COUNT(s.id) AS total_transactions,
    COALESCE(SUM(CASE WHEN s.status = 'refunded' THEN s.total_amount ELSE 0 END), 0) AS total_refunds
FROM shifts sh
JOIN users u ON u.id = sh.user_id
LEFT JOIN sales s ON s.shift_id = sh.id AND s.status IN ('completed', 'refunded')
GROUP BY sh.id;

-- Triggers ------------------------------------------------------------------------------------

CREATE TRIGGER IF NOT EXISTS update_product_timestamp
AFTER UPDATE ON products
FOR EACH ROW
BEGIN
    UPDATE products SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

CREATE TRIGGER IF NOT EXISTS update_sale_timestamp
AFTER UPDATE ON sales
FOR EACH ROW
BEGIN
    UPDATE sales SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

CREATE TRIGGER IF NOT EXISTS update_inventory_movement_timestamp
AFTER UPDATE OF quantity_on_hand ON inventory
FOR EACH ROW
BEGIN
    UPDATE inventory SET last_movement_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

-- Default rows the program relies on: category 1 and customer 1 --------------------------------

INSERT OR IGNORE INTO categories (name, description, color, icon)
VALUES ('General', 'Default category for products', '#6366f1', '📦');

INSERT OR IGNORE INTO customers (customer_code, name) VALUES ('CUST-001', 'Walk-in Customer');

CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER PRIMARY KEY,
    description TEXT,
    applied_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO schema_version (version, description) VALUES (1, 'Initial POS schema with all core tables');
