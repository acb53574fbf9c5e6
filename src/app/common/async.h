#pragma once

#include "host/error.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <type_traits>

namespace kovira {

// The result of work done on a worker: its value, or the failure's text.
template <class T> struct Outcome
{
    std::optional<T> value;
    QString error;
    ErrorKind kind = ErrorKind::Other;
    bool ok() const { return value.has_value(); }
};

// Runs `work` on the thread pool and hands its Outcome to `done` on `context`'s thread.
// Nothing waits: if `context` goes first, `done` is simply not called.
template <class Work, class Done> void runAsync(QObject* context, Work work, Done done)
{
    using T = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Outcome<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done]() mutable {
        const Outcome<T> outcome = watcher->result();
        watcher->deleteLater();
        done(outcome);
    });
    watcher->setFuture(QtConcurrent::run([work]() mutable -> Outcome<T> {
        // Every failure is logged here with its cause; the handler decides what the user sees.
        try {
            return Outcome<T>{work(), {}};
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::Cancelled)
                qWarning().noquote() << "Background task failed:" << e.message();
            return Outcome<T>{std::nullopt, e.message(), e.kind()};
        } catch (const std::exception& e) {
            qWarning().noquote() << "Background task failed:" << QString::fromUtf8(e.what());
            return Outcome<T>{std::nullopt, QString::fromUtf8(e.what())};
        }
    }));
}

} // namespace kovira
