// A till that never stops: sells, parks, moves cash and closes shifts on the database in the
// given data folder until it is killed. The crash and disk-full tests drive it.
//
//   kovira-till-worker <data dir> <seed> <user id> [until-full]
//
// Prints "ready" once the database is open. With "until-full" it sells until a write fails
// because the disk is full ("full: <message>"), then tries a sale every 50 ms and prints
// "recovered" and exits once one goes through.
#include "app/services/app_services.h"
#include "host/error.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

using namespace kovira;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: kovira-till-worker <data dir> <seed> <user id> [until-full]\n");
        return 2;
    }
    const QString dir = args.at(1);
    QRandomGenerator rng(args.at(2).toUInt());
    const qint64 user = args.at(3).toLongLong();
    const bool untilFull = args.size() > 4 && args.at(4) == QLatin1String("until-full");

    Host host{AppPaths(dir)};
    AppServices app(host);
    AppServices& services = app;
    QList<Product> products;
    Settings settings;
    try {
        for (const SqlRow& r :
             app.connection().get().select(QStringLiteral("SELECT id, name, selling_price FROM products"))) {
            Product p;
            p.id = r.integer(u"id");
            p.name = r.text(u"name");
            p.selling_price = r.number(u"selling_price");
            products.append(p);
        }
        settings = app.db().getSettings();
    } catch (const Error& e) {
        say(QStringLiteral("start failed: ") + e.message());
        return 1;
    }
    say(QStringLiteral("ready"));

    bool full = false;
    for (;;) {
        try {
            auto open = services.shiftService().getOpenShift();
            if (!open) {
                services.shiftService().openShift(user, 100);
                continue;
            }
            const qint64 shift = open->id;
            const quint32 roll = untilFull ? 0 : rng.bounded(100);
            if (roll < 70) {
                QList<CartLine> lines;
                const int n = 1 + int(rng.bounded(3));
                for (int i = 0; i < n; ++i)
                    lines.append(CartLine{products.at(int(rng.bounded(products.size()))), 1 + rng.bounded(3)});
                const double total = computeTotals(lines, 0, settings).total;
                services.saleService().completeSale(lines, 1, {{QStringLiteral("cash"), total}}, settings, shift, user);
                if (full) {
                    say(QStringLiteral("recovered"));
                    return 0;
                }
            } else if (roll < 80) {
                const QList<CartLine> lines{CartLine{products.first(), 1}};
                app.parkedSales().parkSale(lines, 1, QStringLiteral("Walk-in"), products.first().selling_price, user);
            } else if (roll < 90) {
                if (rng.bounded(2))
                    services.shiftService().cashIn(shift, 50, user, QStringLiteral("float"));
                else
                    services.shiftService().cashOut(shift, 20, user, QStringLiteral("petty cash"));
            } else if (roll < 95) {
                const double expected = services.shiftService().getCurrentBalance(shift);
                services.shiftService().closeShift(shift, expected, user);
            } else {
                const QList<ParkedCart> parked = app.db().getParkedSales();
                if (!parked.isEmpty())
                    app.parkedSales().deleteParkedSale(user, parked.first().id);
            }
        } catch (const Error& e) {
            if (!untilFull) {
                say(QStringLiteral("failed: ") + e.message());
                return 1;
            }
            if (!full)
                say(QStringLiteral("full: ") + e.message());
            full = true;
            QThread::msleep(50);
        }
    }
}
