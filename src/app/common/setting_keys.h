#pragma once

#include "app/common/setting_values.h"

#include <QString>

namespace kovira::settings {

// One declaration per setting: its stored key, what a missing row reads as, and whether a
// value saved empty also reads as that default. Readers and writers go through these, never
// through the key's spelling.
struct Key
{
    const char* name;
    const char* fallback = "";
    bool emptyIsDefault = false;

    QString key() const { return QString::fromLatin1(name); }
    // The stored text, or the default where there is none.
    QString text(const Settings& s) const;
    // The stored text, or `otherwise` where there is none (a caller with a rule of its own).
    QString textOr(const Settings& s, const QString& otherwise) const;
};

// Yes/no settings and the word each one is stored with.
struct Flag
{
    Key setting;
    const char* on;
    const char* off;

    QString key() const { return setting.key(); }
    bool in(const Settings& s) const { return setting.text(s) == QLatin1String(on); }
    QString stored(bool value) const { return QString::fromLatin1(value ? on : off); }
};

// The shop.
inline constexpr Key businessName{"business_name", "My Store"};
inline constexpr Key currencySymbol{"currency_symbol", "KES"};
inline constexpr Key receiptHeader{"receipt_header"};
inline constexpr Key receiptFooter{"receipt_footer"};
inline constexpr Key setupCompleted{"setup_completed"};
// Tax.
inline constexpr Flag taxEnabled{{"tax_enabled", "0"}, "1", "0"};
inline constexpr Key taxRate{"tax_rate", "16"};
inline constexpr Key taxName{"tax_name", "VAT"};
// Shelf prices include VAT (new shops); off, VAT is added on top of the subtotal.
inline constexpr Flag pricesIncludeTax{{"prices_include_tax", "0"}, "1", "0"};
// The rate of tax class E (the reduced rate); class B's is tax_rate.
inline constexpr Key taxRateE{"tax_rate_e", "8", true};
// The shop's tax PIN, printed on receipts.
inline constexpr Key businessTaxId{"business_tax_id"};
// Stock.
inline constexpr Key lowStockThreshold{"low_stock_threshold", "5"};
inline constexpr Flag allowNegativeStock{{"allow_negative_stock", "0"}, "1", "0"};
// Printing: an empty choice is no choice.
inline constexpr Key printerType{"printer_type", "none", true};
inline constexpr Key printerName{"printer_name"};
inline constexpr Key thermalPaperWidth{"thermal_paper_width", "80", true};
inline constexpr Flag openDrawerOnSale{{"open_drawer_on_sale", "yes", true}, "yes", "no"};
// M-Pesa through the relay.
inline constexpr Key mpesaEnvironment{"mpesa_environment", "sandbox"};
inline constexpr Key mpesaConsumerKey{"mpesa_consumer_key"};
inline constexpr Key mpesaConsumerSecret{"mpesa_consumer_secret"};
inline constexpr Key mpesaShortcode{"mpesa_shortcode"};
inline constexpr Key mpesaPasskey{"mpesa_passkey"};
inline constexpr Key mpesaRelayUrl{"mpesa_relay_url"};
inline constexpr Key mpesaAccountRef{"mpesa_account_ref", "Kovira POS"};
inline constexpr Key mpesaCallbackUrl{"mpesa_callback_url"};
// Lipa na M-Pesa: the number customers pay to, printed on receipts; "till" or "paybill".
inline constexpr Key mpesaTillNumber{"mpesa_till_number"};
inline constexpr Key mpesaTillKind{"mpesa_till_kind", "till", true};
// Shifts: the count is taken before the expected cash is shown.
inline constexpr Flag blindClose{{"blind_close", "0"}, "1", "0"};

} // namespace kovira::settings
