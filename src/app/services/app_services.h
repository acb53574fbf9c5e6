#pragma once

#include "app/access/auth_service.h"
#include "app/access/permissions.h"
#include "app/access/user_service.h"
#include "app/data/connection.h"
#include "app/printing/print_service.h"
#include "app/services/data_facade.h"
#include "app/services/service_registry.h"
#include "app/updates/update_service.h"
#include "host/host.h"

namespace kovira {

// Everything the application layer shares, over one host: the connection accessor, the data
// facade, the service registry and the user records. Building it opens nothing.
class AppServices
{
public:
    explicit AppServices(Host& host);

    Host& host() { return m_host; }
    ConnectionAccessor& connection() { return m_connection; }
    DataFacade& db() { return m_facade; }
    ServiceRegistry& services() { return m_services; }
    UserService& users() { return m_users; }
    PermissionService& permissions() { return m_permissions; }
    AuthService& auth() { return m_auth; }
    PrintService& printing() { return m_print; }
    UpdateService& updates() { return m_updates; }

private:
    Host& m_host;
    ConnectionAccessor m_connection;
    ServiceRegistry m_services;
    DataFacade m_facade;
    UserService m_users;
    PermissionService m_permissions;
    AuthService m_auth;
    PrintService m_print;
    UpdateService m_updates;
};

} // namespace kovira
