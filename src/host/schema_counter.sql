-- Lipa na M-Pesa by till or paybill number: the cashier types the code from the customer's
-- message. Last in the list, so the number keys of the methods before it stay as they were.
INSERT OR IGNORE INTO payment_methods (name, type, sort_order) VALUES ('Lipa na M-Pesa', 'mpesa', 5);

INSERT OR IGNORE INTO settings (key, value, category, description) VALUES
    ('mpesa_till_number', '', 'mpesa', 'Till or paybill number customers pay to'),
    ('mpesa_till_kind', 'till', 'mpesa', 'till or paybill'),
    ('blind_close', '0', 'shift', 'Hide the expected cash until the count is entered');
