/*
 * Seeds a TempHost's database with the rows tests start from. Users go in by plain SQL, past the
 * application's services, while products go through the catalogue store and settings through the
 * settings store with the host's secrets. Each helper reaches the data through t.db() or t.app(),
 * so the first one called on a fresh TempHost also builds its services.
 */
#include "support/fixtures.h"

#include <QDir>

namespace fixtures {

qint64 addUser(TempHost& t, const TestUser& user)
{
    // Straight into the table: a fixture answers to nobody (a PIN given so is found the way PINs
    // set before digests were kept are).
    const qint64 id = t.db()
                          .execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role, "
                                                  "pin_hash, is_active) VALUES ($1, $2, $3, $4, $5, 1)"),
                                   {user.username, kPasswordSecret1, user.fullName, user.role,
                                    user.pinHash.isEmpty() ? QVariant() : QVariant(user.pinHash)})
                          .lastInsertId;
    if (!user.createdAt.isEmpty())
        t.db().execute(QStringLiteral("UPDATE users SET created_at = $1 WHERE id = $2"), {user.createdAt, id});
    if (!user.active) // the state itself, past the service's last-owner rule
        t.db().execute(QStringLiteral("UPDATE users SET is_active = 0 WHERE id = $1"), {id});
    return id;
}

qint64 addProduct(
    TempHost& t, const QString& name, const QString& barcode, double price, qint64 stock, qint64 category, bool tracked)
{
    // The SKU comes from the name alone, so "Milk" and "milk" both give "MILK-1".
    kovira::NewProduct p;
    p.name = name;
    p.sku = name.toUpper() + QStringLiteral("-1");
    p.barcode = barcode;
    p.selling_price = price;
    p.opening_stock = stock;
    p.category_id = category;
    p.track_inventory = tracked;
    return t.app().catalogStore().addProduct(p).id;
}

void completeSetup(TempHost& t)
{
    setSettings(t, {{QStringLiteral("setup_completed"), QStringLiteral("true")}});
}

void setSettings(TempHost& t, const kovira::Settings& values)
{
    const kovira::Database db = t.db();
    // One transaction covers the whole map, which QMap order walks by key.
    db.transaction([&] {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            kovira::settings::store(db, t.host().secrets(), it.key(), it.value());
    });
}

} // namespace fixtures
