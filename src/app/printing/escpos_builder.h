#pragma once

#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"

#include <QByteArray>
#include <QString>

namespace kovira {

// Raw ESC/POS bytes for a thermal roll printer. Text is Latin-1, one "?" for anything else.
class EscPosBuilder
{
public:
    EscPosBuilder& raw(const QByteArray& bytes);
    EscPosBuilder& init();
    EscPosBuilder& lf(int count = 1);
    EscPosBuilder& cut();
    EscPosBuilder& align(int n);
    EscPosBuilder& bold(bool on);
    EscPosBuilder& doubleSize(bool on);
    EscPosBuilder& text(const QString& text);
    EscPosBuilder& line(const QString& text);
    EscPosBuilder& separator(int width);
    // left, at least one space, right: the pad counts UTF-16 units.
    EscPosBuilder& twoCol(const QString& left, const QString& right, int width);
    QByteArray build() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

struct PrinterSettings
{
    QString printer_type = QStringLiteral("none");
    QString printer_name = {};
    QString thermal_paper_width = QStringLiteral("80");
    QString open_drawer_on_sale = QStringLiteral("yes");
    bool copy = false; // a reprint: every format says "COPY"
};

// The thermal receipt of a sale.
QByteArray thermalReceipt(const SaleRecord& sale, const Settings& settings, const PrinterSettings& printer);
// The slip a refund prints: the shop, the return and the invoice it returns from, the lines,
// the amount, how it was given back, why and by whom.
QByteArray thermalRefundSlip(const RefundResult& refund, const Settings& settings, const PrinterSettings& printer);

} // namespace kovira
