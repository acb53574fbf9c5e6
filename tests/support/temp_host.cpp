/*
 * Builds the host over the temporary folder at once but the services only on first use, and
 * destroys the services before the host they were built from.
 */
#include "support/temp_host.h"

TempHost::TempHost()
{
    m_host = std::make_unique<kovira::Host>(kovira::AppPaths(m_dir.path()));
}

TempHost::~TempHost()
{
    m_app.reset();
    m_host.reset();
}

kovira::AppServices& TempHost::app()
{
    if (!m_app)
        m_app = std::make_unique<kovira::AppServices>(*m_host);
    return *m_app;
}

QVariant TempHost::scalar(const QString& sql, const QVariantList& values)
{
    const auto row = db().selectOne(sql, values);
    return row && row->size() > 0 ? row->values().first() : QVariant();
}
