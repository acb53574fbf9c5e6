#pragma once

#include "app/data/connection.h"

namespace kovira {

// The permission check of the services: who acts is looked up where the action runs, in the
// database as it is now (an account deactivated or a grant withdrawn a moment ago counts), so no
// screen, command-line option or second till can do what its user may not. Safe on any thread.
class Access
{
public:
    explicit Access(ConnectionAccessor& connection);

    // Owners may do everything; an inactive or unknown user nothing; "inventory:adjust" is
    // adding or reducing stock.
    bool can(qint64 userId, const QString& permission);
    // Throws Error(refusal) unless the user may.
    void require(qint64 userId, const QString& permission, const QString& refusal);

private:
    ConnectionAccessor& m_connection;
};

} // namespace kovira
