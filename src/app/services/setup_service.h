#pragma once

#include "app/access/session.h"

namespace kovira {

class AppServices;

// What the first-run wizard collects.
struct SetupRecord
{
    QString business_name;
    QString currency;
    QString currency_symbol;
    QString business_tax_id;
    QString avatar_color;
    QString full_name;
    QString username;
    QString email;
    QString phone;
    QString password;
    QString pin_code; // empty: no PIN
};

// Creates the owner and the business settings and marks setup done, all in one transaction,
// and answers the owner's session. Hashing happens first, outside the transaction. Slow
// (bcrypt): run on a worker. Throws Error; on failure nothing is written.
SessionRecord finishSetup(AppServices& app, const SetupRecord& record);

} // namespace kovira
