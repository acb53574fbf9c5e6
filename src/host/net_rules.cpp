/*
 * Decides by scheme and host, without any lookup, whether a URL is acceptable.
 */
#include "host/net_rules.h"

#include <QHostAddress>

namespace kovira::net {

bool secureOrLoopback(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // A name that is no literal address parses to a null address, which is not loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace kovira::net
