#pragma once

#include <QDir>
#include <QTest>
#include <QWidget>

namespace fixtures {

// Saves what the widget shows as a PNG when KOVIRA_SCREENSHOT_DIR is set (for looking at the
// screens by eye); does nothing otherwise.
inline void snapshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("KOVIRA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    QTest::qWait(100); // let pending layouts settle, as they would before a real paint
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace fixtures
