#include "app/catalog/csv.h"

#include "app/catalog/catalog_store.h"
#include "app/catalog/sku.h"
#include "app/common/vat.h"
#include "host/error.h"

#include <QRegularExpression>

#include <cmath>
#include <QStringDecoder>

#include <charconv>

namespace kovira::csv {

namespace {

// A cell a spreadsheet would run as a formula: it starts with = + - @, a tab or a carriage
// return, possibly behind apostrophes this program added before.
bool formulaLike(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u'\'')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QByteArray quoted(const QString& text)
{
    // A leading apostrophe makes the spreadsheet show the text instead of running it; the
    // import takes exactly that apostrophe off again.
    QByteArray out = (formulaLike(text) ? QStringLiteral("'") + text : text).toUtf8();
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

QByteArray number(double value)
{
    // The longest fixed form of a double is 326 characters; whatever does not convert is left
    // empty rather than written as whatever the buffer held.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc() || !std::isfinite(value))
        return {};
    return QByteArray(buf, int(res.ptr - buf));
}

QStringList splitLine(const QString& line)
{
    QStringList values;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'"') {
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == u'"') {
                current.append(u'"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == u',' && !inQuotes) {
            values.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    values.append(current.trimmed());
    return values;
}

} // namespace

QByteArray exportHeader()
{
    return kColumns.join(u',').toUtf8();
}

QByteArray exportRows(const QList<Product>& products, const QHash<qint64, QString>& categoryNames)
{
    QByteArray out;
    for (const Product& p : products) {
        out += '\n';
        out += quoted(p.name) + ',' + quoted(p.sku) + ',' + quoted(p.barcode) + ',' +
               quoted(p.category_id ? categoryNames.value(*p.category_id) : QString()) + ',' + number(p.selling_price) +
               ',' + number(p.cost_price) + ',' + quoted(p.unit.isEmpty() ? QStringLiteral("pcs") : p.unit) + ',' +
               QByteArray::number(p.quantity_on_hand) + ',' + QByteArray::number(p.track_inventory ? 1 : 0) + ',' +
               QByteArray::number(p.is_favorite ? 1 : 0) + ',' +
               quoted(vat::isClass(p.tax_class) ? p.tax_class : QString::fromLatin1(vat::kStandard));
    }
    return out;
}

QHash<qint64, QString> categoryNames(const QList<Category>& activeCategories)
{
    QHash<qint64, QString> names;
    for (const Category& c : activeCategories)
        names.insert(c.id, c.name);
    return names;
}

QByteArray exportProducts(const QList<Product>& products, const QList<Category>& activeCategories)
{
    return exportHeader() + exportRows(products, categoryNames(activeCategories));
}

QString exportFileName(const QDate& utcDate)
{
    return QStringLiteral("kovira-products-%1.csv").arg(utcDate.toString(Qt::ISODate));
}

namespace {

bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the number at the start of `text` after blanks: sign, digits, a point and digits,
// and (for decimals) an exponent that has digits. Hand-written: a 300,000-row file reads
// several numbers per row.
std::pair<qsizetype, qsizetype> leadingNumber(const QString& text, bool decimal)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && asciiDigit(text.at(i)))
        ++i;
    bool digits = i > intStart;
    if (decimal && i < n && text.at(i) == u'.') {
        const qsizetype fracStart = ++i;
        while (i < n && asciiDigit(text.at(i)))
            ++i;
        if (!digits && i == fracStart)
            return {start, 0};
        digits = true;
    }
    if (!digits)
        return {start, 0};
    if (decimal && i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        const qsizetype expStart = j;
        while (j < n && asciiDigit(text.at(j)))
            ++j;
        if (j > expStart)
            i = j;
    }
    return {start, i - start};
}

} // namespace

std::optional<double> readDecimal(const QString& text)
{
    const auto [start, length] = leadingNumber(text, true);
    if (length == 0)
        return std::nullopt;
    bool ok = false;
    const double v = QStringView(text).mid(start, length).toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

std::optional<qint64> readInteger(const QString& text)
{
    const auto [start, length] = leadingNumber(text, false);
    if (length == 0)
        return std::nullopt;
    bool ok = false;
    const qint64 v = QStringView(text).mid(start, length).toLongLong(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

QString ImportRow::problem() const
{
    // Refused at the door: a 1e64 price would print as garbage and overflow every total.
    constexpr double kLargest = 1e12;
    if (name.size() > 200)
        return QStringLiteral("Name too long");
    if (!(std::abs(selling_price) <= kLargest) || !(std::abs(cost_price) <= kLargest) ||
        std::abs(double(opening_stock)) > kLargest)
        return QStringLiteral("Number too large");
    // Below a cent is no price at all: 1e-300 would store and print as nothing a till means.
    const auto belowACent = [](double v) { return v != 0 && std::abs(v) < 0.01; };
    if (belowACent(selling_price) || belowACent(cost_price))
        return QStringLiteral("Price below 0.01");
    if (!vat::isClass(tax_class))
        return QStringLiteral("Tax class %1 is not one of A, B, C, D, E").arg(tax_class.left(10));
    return selling_price > 0 ? QString() : QStringLiteral("Missing");
}

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError() || text.contains(QChar(0)))
        throw Error(QStringLiteral("This file is not a UTF-8 text file. Save it as \"CSV UTF-8\" and try again."));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QList<ImportRow>
parse(const QString& text, const std::function<void(double)>& progress, const std::atomic<bool>* cancel)
{
    QStringList lines = text.trimmed().split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    QList<ImportRow> rows;
    if (lines.size() < 2)
        return rows;

    QStringList header;
    for (QString h : lines.first().split(u',')) {
        h = h.trimmed();
        if (h.startsWith(u'"'))
            h.remove(0, 1);
        if (h.endsWith(u'"'))
            h.chop(1);
        header.append(h.toLower());
    }
    auto column = [&header](const QStringList& values, const char* name) -> std::optional<QString> {
        const qsizetype i = header.indexOf(QLatin1String(name));
        if (i < 0)
            return std::nullopt;
        return i < values.size() ? values.at(i) : QString();
    };

    for (qsizetype n = 1; n < lines.size(); ++n) {
        if (n % 5000 == 0) {
            if (cancel && cancel->load())
                return {};
            if (progress)
                progress(double(n) / double(lines.size()));
        }
        QStringList values = splitLine(lines.at(n));
        for (QString& v : values)
            if (v.startsWith(u'\'') && formulaLike(v))
                v.remove(0, 1);
        ImportRow row;
        row.name = column(values, "name").value_or(QString());
        if (row.name.isEmpty())
            continue;
        row.sku = column(values, "sku").value_or(QString());
        row.barcode = column(values, "barcode").value_or(QString());
        row.category = column(values, "category").value_or(QString());
        row.selling_price = readDecimal(column(values, "selling_price").value_or(QString())).value_or(0);
        row.cost_price = readDecimal(column(values, "cost_price").value_or(QString())).value_or(0);
        const QString unit = column(values, "unit").value_or(QString());
        row.unit = unit.isEmpty() ? QStringLiteral("pcs") : unit;
        row.opening_stock = readInteger(column(values, "opening_stock").value_or(QString())).value_or(0);
        row.track_inventory = readInteger(column(values, "track_inventory").value_or(QString())).value_or(1);
        row.is_favorite = readInteger(column(values, "is_favorite").value_or(QString())).value_or(0);
        const QString taxClass = vat::normalised(column(values, "tax_class").value_or(QString()));
        row.tax_class = taxClass.isEmpty() ? QString::fromLatin1(vat::kStandard) : taxClass;
        rows.append(row);
    }
    return rows;
}

qint64 resolveCategory(const QString& name, const QList<Category>& active)
{
    for (const Category& c : active)
        if (!name.isEmpty() && c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.id;
    for (const Category& c : active)
        if (c.name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            return c.id;
    const QList<Category> ordered = inDisplayOrder(active);
    return ordered.isEmpty() ? 1 : ordered.first().id;
}

void ImportResult::skip(const QString& reason)
{
    ++skipped;
    for (auto& [text, count] : reasons)
        if (text == reason) {
            ++count;
            return;
        }
    reasons.append({reason, 1});
}

QString importSummary(const ImportResult& r)
{
    QString text = QStringLiteral("Imported %1 products").arg(r.imported);
    if (r.skipped == 0)
        return text;
    QStringList parts;
    for (const auto& [reason, count] : r.reasons)
        parts.append(r.reasons.size() == 1 ? reason : QStringLiteral("%1 × %2").arg(count).arg(reason));
    return text + QStringLiteral(", %1 skipped (%2)").arg(r.skipped).arg(parts.join(QStringLiteral("; ")));
}

namespace {

// The database's refusal in the words of the import.
QString skipReason(const QString& error)
{
    if (error.contains(QLatin1String("UNIQUE constraint failed: products.sku")))
        return QStringLiteral("duplicate SKU");
    return error;
}

} // namespace

ImportResult importRows(CatalogStore& db,
                        const QList<ImportRow>& rows,
                        const QList<Category>& active,
                        const std::function<void(int)>& progress,
                        const std::atomic<bool>* cancel)
{
    ImportResult result;
    QList<qint64> added;
    const auto takeBack = [&] {
        db.removeImported(added);
        ImportResult none;
        none.cancelled = true;
        return none;
    };
    QList<CatalogStore::BatchItem> batch;
    int done = 0;
    const auto flush = [&]() -> bool {
        if (!batch.isEmpty()) {
            const CatalogStore::BatchResult r = db.addProductBatch(std::move(batch), cancel);
            batch.clear();
            if (r.cancelled)
                return false;
            added += r.added;
            result.imported += int(r.added.size());
            for (const auto& refused : r.refused)
                result.skip(skipReason(refused.second));
        }
        if (progress)
            progress(done);
        return true;
    };
    for (const ImportRow& row : rows) {
        ++done;
        if (!row.valid())
            continue;
        CatalogStore::BatchItem item;
        NewProduct& p = item.product;
        p.name = row.name;
        p.sku = row.sku.trimmed();
        if (p.sku.isEmpty()) {
            p.sku = sku::generate(row.name);
            item.generatedFrom = row.name;
        }
        p.barcode = row.barcode;
        p.category_id = resolveCategory(row.category, active);
        p.selling_price = row.selling_price;
        p.cost_price = row.cost_price;
        p.unit = row.unit;
        p.track_inventory = row.track_inventory != 0;
        p.is_favorite = row.is_favorite != 0;
        p.opening_stock = row.opening_stock;
        p.tax_class = row.tax_class;
        batch.append(std::move(item));
        if (batch.size() >= kBatchRows && !flush())
            return takeBack();
    }
    if (!flush() || (cancel && cancel->load()))
        return takeBack();
    db.refreshStatistics(); // a large import changes what the planner should know
    return result;
}

} // namespace kovira::csv
