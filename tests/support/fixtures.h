#pragma once

#include "support/temp_host.h"

// Cheap bcrypt hashes (cost 4) so tests that sign people in stay fast; the cost is read
// from the hash, exactly as for real ones.
namespace fixtures {
inline const QString kPasswordSecret1 = QStringLiteral("$2b$04$evtjrdTA9kM3uQEJeqzIuO80zwwRe5WbG9yFNT8lZzpMVI/p82SIW");
inline const QString kPin1234 = QStringLiteral("$2b$04$6toUMceLSMzEyZFdfeF83eCdK3BnvYr6vb.5MYUneFxoSFSsaFnQe");
inline const QString kPin5678 = QStringLiteral("$2b$04$TUqnpey8c7xDfqgKZo7S7.8WhY3jnIo1.gLcIe7TCWxRhhDniMLXO");
inline const QString kPin123456 = QStringLiteral("$2b$04$rFKsIob1pLKcy5jCAvPL4ekeqQO8csEPSHOz/i3LToZh9g/UgrNNa");

struct TestUser
{
    QString username;
    QString fullName;
    QString role = QStringLiteral("cashier");
    QString pinHash = {};
    QString createdAt = {};
    bool active = true;
};

// Inserts a user whose password is "secret1"; answers the id.
qint64 addUser(TempHost& t, const TestUser& user);

// Adds a product with its stock; its SKU is the upper-cased name with "-1". Answers the id.
qint64 addProduct(TempHost& t,
                  const QString& name,
                  const QString& barcode,
                  double price,
                  qint64 stock,
                  qint64 category = 1,
                  bool tracked = true);

// Marks setup done, so a window opens on the sign-in screen.
void completeSetup(TempHost& t);
// Stores settings as they would be saved, without a user (a shop already set up so).
void setSettings(TempHost& t, const kovira::Settings& values);
inline void setSetting(TempHost& t, const QString& key, const QString& value)
{
    setSettings(t, {{key, value}});
}
} // namespace fixtures
