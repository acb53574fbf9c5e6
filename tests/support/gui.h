#pragma once

#include "support/snapshot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

// Finding what a user can see: the visible widget of that name (screens that were replaced
// may linger until the event loop deletes them).
namespace gui {

template <class T = QWidget> T* visible(QWidget& root, const QString& name)
{
    const QList<T*> all = root.findChildren<T*>(name);
    for (T* w : all)
        if (w->isVisible())
            return w;
    return nullptr;
}

inline bool showing(QWidget& root, const QString& name)
{
    return visible(root, name) != nullptr;
}

inline QString text(QWidget& root, const QString& name)
{
    if (auto* l = visible<QLabel>(root, name))
        return l->text();
    if (auto* e = visible<QLineEdit>(root, name))
        return e->text();
    if (auto* b = visible<QAbstractButton>(root, name))
        return b->text();
    return QStringLiteral("<not shown: %1>").arg(name);
}

inline bool click(QWidget& root, const QString& name)
{
    auto* b = visible<QAbstractButton>(root, name);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

inline bool type(QWidget& root, const QString& name, const QString& text)
{
    auto* e = visible<QLineEdit>(root, name);
    if (!e)
        return false;
    e->clear();
    QTest::keyClicks(e, text);
    return true;
}

} // namespace gui
