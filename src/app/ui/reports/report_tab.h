#pragma once

#include "app/common/async.h"
#include "host/diag.h"

#include <QWidget>

namespace kovira {

// One tab of the Reports screen: it loads its data each time it is shown.
class ReportTab : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void load() = 0;

signals:
    // The data arrived and is on screen (tests wait on it).
    void shown();
    // A load failed: what to tell the user (the screen shows it).
    void failed(const QString& message);

protected:
    // Runs `work` on a worker and hands its answer to `apply`, then says the tab is shown. Only
    // the newest load is applied; a failure is logged, said (failed) and leaves the tab where it
    // was.
    template <class Work, class Apply> void fetch(const QString& what, Work work, Apply apply)
    {
        const int load = ++m_loads;
        using T = std::invoke_result_t<Work>;
        runAsync(this, std::move(work), [this, load, what, apply](const Outcome<T>& o) {
            if (load != m_loads)
                return;
            if (!o.ok()) {
                diag::err(QStringLiteral("[Reports] ") + what + QStringLiteral(" failed: ") + o.error);
                if (o.kind != ErrorKind::Cancelled)
                    emit failed(QStringLiteral("Could not load the %1: %2").arg(what, o.error));
                return;
            }
            apply(*o.value);
            emit shown();
        });
    }

private:
    int m_loads = 0;
};

} // namespace kovira
