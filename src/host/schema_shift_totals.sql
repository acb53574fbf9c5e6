-- A shift's takings come from its index alone: the X and Z reports sum every sale of a shift, and
-- a sale's total never changes once written.
DROP INDEX IF EXISTS idx_sales_shift_status;
CREATE INDEX idx_sales_shift_status ON sales(shift_id, status, total_amount);
