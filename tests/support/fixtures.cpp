#include "support/fixtures.h"

#include <QDir>

namespace fixtures {

qint64 addUser(TempHost& t, const TestUser& user)
{
    const qint64 id = t.app().users().createUser(
        kovira::NewUser{user.username,
                        kPasswordSecret1,
                        user.fullName,
                        user.role,
                        {},
                        {},
                        {},
                        user.pinHash.isEmpty() ? std::nullopt : std::optional(user.pinHash)});
    if (!user.createdAt.isEmpty())
        t.db().execute(QStringLiteral("UPDATE users SET created_at = $1 WHERE id = $2"), {user.createdAt, id});
    if (!user.active) // the state itself, past the service's last-owner rule
        t.db().execute(QStringLiteral("UPDATE users SET is_active = 0 WHERE id = $1"), {id});
    return id;
}

qint64 addProduct(
    TempHost& t, const QString& name, const QString& barcode, double price, qint64 stock, qint64 category, bool tracked)
{
    kovira::NewProduct p;
    p.name = name;
    p.sku = name.toUpper() + QStringLiteral("-1");
    p.barcode = barcode;
    p.selling_price = price;
    p.opening_stock = stock;
    p.category_id = category;
    p.track_inventory = tracked;
    return t.app().db().addProduct(p).id;
}

void completeSetup(TempHost& t)
{
    t.app().services().settingsService().updateSetting(QStringLiteral("setup_completed"), QStringLiteral("true"));
}

} // namespace fixtures
