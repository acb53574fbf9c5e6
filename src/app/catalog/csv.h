#pragma once

#include "app/catalog/catalog_types.h"

#include <QByteArray>
#include <QDate>
#include <QHash>

#include <atomic>
#include <functional>

namespace kovira {

class CatalogStore;

namespace csv {

inline const QStringList kColumns = {
    QStringLiteral("name"),        QStringLiteral("sku"),           QStringLiteral("barcode"),
    QStringLiteral("category"),    QStringLiteral("selling_price"), QStringLiteral("cost_price"),
    QStringLiteral("unit"),        QStringLiteral("opening_stock"), QStringLiteral("track_inventory"),
    QStringLiteral("is_favorite"), QStringLiteral("tax_class")};

// One data line of an import file, as read.
struct ImportRow
{
    QString name;
    QString sku;
    QString barcode;
    QString category;
    double selling_price = 0;
    double cost_price = 0;
    QString unit = QStringLiteral("pcs");
    qint64 opening_stock = 0;
    qint64 track_inventory = 1;
    qint64 is_favorite = 0;
    QString tax_class = QStringLiteral("B"); // as typed, upper-cased; a missing column means B

    // Why the row is not imported ("Missing" price, a name or number beyond what a till holds),
    // or empty.
    QString problem() const;
    bool valid() const { return problem().isEmpty(); }
};

// Header without quotes, text fields quoted (quotes doubled), numbers unquoted in their shortest
// form, LF between lines and none after the last, no byte-order mark.
QByteArray exportProducts(const QList<Product>& products, const QList<Category>& activeCategories);
// The same file in parts, for writing a page at a time: the header, then each page's rows
// (every row starts with its line break).
QByteArray exportHeader();
QByteArray exportRows(const QList<Product>& products, const QHash<qint64, QString>& categoryNames);
QHash<qint64, QString> categoryNames(const QList<Category>& activeCategories);
QString exportFileName(const QDate& utcDate);

// Numbers as a spreadsheet user expects from a hand-edited file: read from the start up to the
// first character that cannot continue the number ("12abc" -> 12, "1,200" -> 1).
std::optional<double> readDecimal(const QString& text);
std::optional<qint64> readInteger(const QString& text);

// The rows of an import file's text (rows without a name are dropped). `progress` hears the
// share of lines read (0..1) now and then; `cancel` turning true stops the reading early (the
// answer is then empty).
QList<ImportRow> parse(const QString& text,
                       const std::function<void(double share)>& progress = {},
                       const std::atomic<bool>* cancel = nullptr);
// Bytes to text: UTF-8 only (a leading byte-order mark ignored). Throws Error when the bytes
// are not UTF-8 text.
QString decode(const QByteArray& bytes);

// The category a row is filed under: its own (any case), else "General", else the first in
// display order, else 1. `active` is the active categories by name.
qint64 resolveCategory(const QString& name, const QList<Category>& active);

struct ImportResult
{
    int imported = 0;
    int skipped = 0;
    bool cancelled = false; // nothing of the import was kept
    // Why rows were skipped, in order of first appearance, with how many each.
    QList<std::pair<QString, int>> reasons;
    void skip(const QString& reason);
};
// "Imported {a} products", then ", {k} skipped ({reasons})" when rows were skipped.
QString importSummary(const ImportResult& result);
// Adds the valid rows in file order, in batches of kBatchRows per transaction (other writers
// get in between batches); a row the database refuses is counted as skipped. `progress` is told
// how many rows are done after each batch. When `cancel` turns true the import stops and what
// it added is taken back: nothing is kept. Safe on a worker thread.
// Each commit rewrites most leaf pages of the name and SKU indexes (new rows land all over
// them), so the cost of an import grows with its number of batches: 20,000 rows keep a
// 300,000-row file well above 20,000 rows/s while a batch still commits within a second.
inline constexpr int kBatchRows = 20000;
ImportResult importRows(CatalogStore& db,
                        const QList<ImportRow>& rows,
                        const QList<Category>& active,
                        const std::function<void(int done)>& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

} // namespace csv
} // namespace kovira
