#pragma once

#include "app/services/app_services.h"
#include "host/host.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A host over a fresh, empty data folder; the database is created by the real migration on
// first use, exactly as at a first launch.
class TempHost
{
public:
    TempHost();
    ~TempHost();

    QString dir() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    kovira::Host& host() { return *m_host; }
    kovira::AppServices& app();
    kovira::Database db() { return app().connection().get(); }

    // Scalar result of a query, for short assertions.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

private:
    // A name outside Windows' ANSI code page, as a shop account's own name may be: every path
    // the program makes must survive it.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/kovira-Wanjirũ-XXXXXX")};
    std::unique_ptr<kovira::Host> m_host;
    std::unique_ptr<kovira::AppServices> m_app;
};
