#pragma once

#include "host/host.h"

namespace kovira {

// Calls a native command and answers its value; its error text is thrown as Error unchanged.
QJsonValue invokeCommand(const Host& host, const QString& command, const QJsonObject& args = {});

} // namespace kovira
