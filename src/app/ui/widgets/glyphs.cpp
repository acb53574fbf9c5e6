#include "app/ui/widgets/glyphs.h"

#include "app/access/navigation.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace kovira::ui {

namespace {

QMutex g_lock;

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

QString keyOf(const QString& glyph, int px, qreal ratio)
{
    return QStringLiteral("%1|%2|%3").arg(glyph).arg(px).arg(ratio);
}

// QImage and QPainter may draw text on any thread; only QPixmap belongs to the window's.
QImage draw(const QString& glyph, int px, qreal ratio)
{
    const int side = int(std::ceil(px * 1.3 * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    QFont font;
    font.setPixelSize(px);
    p.setFont(font);
    p.drawText(QRectF(0, 0, side / ratio, side / ratio), Qt::AlignCenter, glyph);
    return image;
}

QImage image(const QString& glyph, int px, qreal ratio)
{
    const QString key = keyOf(glyph, px, ratio);
    {
        QMutexLocker lock(&g_lock);
        if (const auto it = cache().constFind(key); it != cache().constEnd())
            return *it;
    }
    QImage drawn = draw(glyph, px, ratio);
    QMutexLocker lock(&g_lock);
    cache().insert(key, drawn);
    return drawn;
}

// Every emoji the screens show large, at the size each is shown.
const QList<std::pair<QString, int>>& programGlyphs()
{
    static const QList<std::pair<QString, int>> list = {{QStringLiteral("✅"), 36},    {QStringLiteral("🔒"), 36},
                                                        {QStringLiteral("🛒"), 36}, {QStringLiteral("🗂️"), 36},
                                                        {QStringLiteral("⏸"), 36},  {QStringLiteral("🎉"), 44},
                                                        {QStringLiteral("📦"), 36},    {QStringLiteral("🖨"), 16},
                                                        {QStringLiteral("🔒"), 14},    {QStringLiteral("🚪"), 14}};
    return list;
}

} // namespace

QPixmap glyphPixmap(const QString& glyph, int pixelSize)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    return QPixmap::fromImage(image(glyph, pixelSize, ratio));
}

QLabel* glyphLabel(const QString& glyph, int pixelSize, const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setPixmap(glyphPixmap(glyph, pixelSize));
    l->setAccessibleName(glyph);
    l->setProperty("glyph", glyph);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

void prepareGlyphs()
{
    // Windows' font engine shares one device context between threads, so text may be drawn on
    // the window's thread only; there each glyph is drawn when first shown (its fonts are
    // outlines, quick to draw, unlike the colour bitmaps decoded here on Linux).
    if (QGuiApplication::platformName() == QLatin1String("windows"))
        return;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QList<std::pair<QString, int>> all = programGlyphs();
    for (const NavItem& item : navigation::items())
        all.append({QString::fromUtf8(item.icon), 18}); // the sidebar's
    (void)QtConcurrent::run([ratio, all] {
        for (const auto& [glyph, px] : all)
            image(glyph, px, ratio);
    });
}

} // namespace kovira::ui
