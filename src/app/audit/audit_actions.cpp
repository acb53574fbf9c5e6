/*
 * Maps the action names stored in audit entries to a short label and a colour name, and lists the
 * groups by which entries can be filtered. look searches the catalogue and makes up a plain grey
 * look for names it lacks, so every action can be displayed. Both tables are built once, on first
 * use, and shared by reference.
 */
#include "app/audit/audit_actions.h"

namespace kovira::audit {

// The names must match those written to the log character for character, such as "user:pin_set"
// from the user service. An action logged under a name without an entry here still displays, but
// with the fallback look.
const QList<ActionLook>& catalogue()
{
    // Labels are not unique: "user:created" and "user:reactivated" both show "User +" and differ
    // only in colour, indigo and green. Code that needs to tell actions apart must therefore use
    // the action name, not the label.
    static const QList<ActionLook> actions = {
        {QStringLiteral("sale:completed"), QStringLiteral("Sale"), QStringLiteral("green")},
        {QStringLiteral("sale:refunded"), QStringLiteral("Refund"), QStringLiteral("amber")},
        {QStringLiteral("sale:voided"), QStringLiteral("Void"), QStringLiteral("red")},
        {QStringLiteral("permission:role_permissions_updated"), QStringLiteral("Permissions"),
         QStringLiteral("violet")},
        {QStringLiteral("login"), QStringLiteral("Login"), QStringLiteral("indigo")},
        {QStringLiteral("logout"), QStringLiteral("Logout"), QStringLiteral("grey")},
        {QStringLiteral("lock"), QStringLiteral("Lock"), QStringLiteral("grey")},
        {QStringLiteral("unlock"), QStringLiteral("Unlock"), QStringLiteral("indigo")},
        {QStringLiteral("inventory:stock_added"), QStringLiteral("Stock In"), QStringLiteral("green")},
        {QStringLiteral("inventory:stock_reduced"), QStringLiteral("Stock Out"), QStringLiteral("red")},
        {QStringLiteral("inventory:stock_set"), QStringLiteral("Stock Set"), QStringLiteral("violet")},
        {QStringLiteral("product:created"), QStringLiteral("Product +"), QStringLiteral("green")},
        {QStringLiteral("product:updated"), QStringLiteral("Product Edit"), QStringLiteral("blue")},
        {QStringLiteral("product:deleted"), QStringLiteral("Product –"), QStringLiteral("red")},
        {QStringLiteral("product:price_changed"), QStringLiteral("Price Change"), QStringLiteral("amber")},
        {QStringLiteral("expense:created"), QStringLiteral("Expense"), QStringLiteral("amber")},
        {QStringLiteral("expense:updated"), QStringLiteral("Expense Edit"), QStringLiteral("blue")},
        {QStringLiteral("expense:deleted"), QStringLiteral("Expense –"), QStringLiteral("red")},
        {QStringLiteral("category:created"), QStringLiteral("Category +"), QStringLiteral("green")},
        {QStringLiteral("category:updated"), QStringLiteral("Category Edit"), QStringLiteral("blue")},
        {QStringLiteral("category:deleted"), QStringLiteral("Category –"), QStringLiteral("red")},
        {QStringLiteral("customer:created"), QStringLiteral("Customer +"), QStringLiteral("green")},
        {QStringLiteral("product:imported"), QStringLiteral("Import"), QStringLiteral("violet")},
        {QStringLiteral("backup:created"), QStringLiteral("Backup"), QStringLiteral("grey")},
        {QStringLiteral("backup:restored"), QStringLiteral("Restore"), QStringLiteral("red")},
        {QStringLiteral("drawer:test"), QStringLiteral("Drawer Test"), QStringLiteral("amber")},
        {QStringLiteral("mpesa:prompt_sent"), QStringLiteral("M-Pesa Prompt"), QStringLiteral("blue")},
        {QStringLiteral("mpesa:confirmed"), QStringLiteral("M-Pesa Paid"), QStringLiteral("green")},
        {QStringLiteral("mpesa:failed"), QStringLiteral("M-Pesa Failed"), QStringLiteral("grey")},
        {QStringLiteral("mpesa:in_doubt"), QStringLiteral("M-Pesa In Doubt"), QStringLiteral("amber")},
        {QStringLiteral("mpesa:mismatch"), QStringLiteral("M-Pesa Mismatch"), QStringLiteral("red")},
        {QStringLiteral("mpesa:decided"), QStringLiteral("M-Pesa Decision"), QStringLiteral("amber")},
        {QStringLiteral("shift:opened"), QStringLiteral("Shift Open"), QStringLiteral("green")},
        {QStringLiteral("shift:closed"), QStringLiteral("Shift Close"), QStringLiteral("grey")},
        {QStringLiteral("shift:cash_in"), QStringLiteral("Cash In"), QStringLiteral("green")},
        {QStringLiteral("shift:cash_out"), QStringLiteral("Cash Out"), QStringLiteral("red")},
        {QStringLiteral("user:created"), QStringLiteral("User +"), QStringLiteral("indigo")},
        {QStringLiteral("user:updated"), QStringLiteral("User Edit"), QStringLiteral("blue")},
        {QStringLiteral("user:deactivated"), QStringLiteral("User –"), QStringLiteral("red")},
        {QStringLiteral("user:reactivated"), QStringLiteral("User +"), QStringLiteral("green")},
        {QStringLiteral("user:pin_set"), QStringLiteral("PIN Set"), QStringLiteral("violet")},
        {QStringLiteral("settings:updated"), QStringLiteral("Settings"), QStringLiteral("grey")},
        {QStringLiteral("discount:applied"), QStringLiteral("Discount"), QStringLiteral("amber")},
        {QStringLiteral("discount:override_applied"), QStringLiteral("Disc. Override"), QStringLiteral("red")},
        {QStringLiteral("pricing:tier_applied"), QStringLiteral("Price Tier"), QStringLiteral("blue")},
    };
    // The list lives until the program ends, so callers may keep the reference.
    return actions;
}

// Returns a copy, because the fallback is built on the spot and has no entry to refer to.
ActionLook look(const QString& action)
{
    // Compares whole names and takes the first match, so "shift:cash_in" finds "Cash In" in green,
    // while a bare "shift" matches nothing. If a name were listed twice, the later entry would
    // never be used.
    for (const ActionLook& a : catalogue())
        if (a.action == action)
            return a;
    // Works on a copy so that the returned action keeps its original name while the label is made
    // readable.
    QString label = action;
    // Only the first colon becomes a space: "stock:count:done" is labelled "stock count:done". A
    // name without a colon gives -1 and is used as it stands.
    if (const qsizetype colon = label.indexOf(u':'); colon >= 0)
        label[colon] = u' ';
    return {action, label, QStringLiteral("grey")};
}

// Each entry pairs the leading part of some action names with the label of its group. "discount:",
// for example, begins both "discount:applied" and "discount:override_applied".
const QList<ActionFilter>& filters()
{
    // The colon keeps a group to its own family of names. "login" has none because that action is
    // a whole name, and "logout" does not begin with it. Actions such as "lock", "drawer:test" and
    // the "mpesa:" family have no group here, so a new family needs its own entry to be offered as
    // a filter.
    static const QList<ActionFilter> list = {
        {QStringLiteral("sale:"), QStringLiteral("Sales")},
        {QStringLiteral("inventory:"), QStringLiteral("Inventory")},
        {QStringLiteral("product:"), QStringLiteral("Products")},
        {QStringLiteral("expense:"), QStringLiteral("Expenses")},
        {QStringLiteral("shift:"), QStringLiteral("Shifts")},
        {QStringLiteral("user:"), QStringLiteral("Users")},
        {QStringLiteral("discount:"), QStringLiteral("Discounts")},
        {QStringLiteral("pricing:"), QStringLiteral("Pricing")},
        {QStringLiteral("login"), QStringLiteral("Logins")},
        {QStringLiteral("permission:"), QStringLiteral("Permissions")},
        {QStringLiteral("settings:"), QStringLiteral("Settings")},
        {QStringLiteral("category:"), QStringLiteral("Categories")},
        {QStringLiteral("customer:"), QStringLiteral("Customers")},
        {QStringLiteral("backup:"), QStringLiteral("Backups")},
    };
    return list;
}

} // namespace kovira::audit
