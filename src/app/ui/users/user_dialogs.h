#pragma once

#include "host/sql_value.h"

#include <optional>
#include <QObject>

namespace kovira {

class ScreenContext;
class UsersScreen;

// The create/edit dialog (no row: create) and the Set PIN dialog of the users screen.
void openUserForm(ScreenContext& context, UsersScreen* screen, const std::optional<SqlRow>& user);
void openSetPinDialog(ScreenContext& context, UsersScreen* screen, const SqlRow& user);

} // namespace kovira
