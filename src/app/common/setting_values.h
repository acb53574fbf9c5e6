#pragma once

#include "app/data/database.h"

#include <QMap>
#include <QString>

#include <optional>

namespace kovira {

class SecretStore;

// Settings are text values keyed by snake_case names.
using Settings = QMap<QString, QString>;

namespace settings {

// Values supplied by the facade for keys that have no row.
const Settings& facadeDefaults();

// The M-Pesa secrets are kept protected at rest.
bool isSecretKey(const QString& key);
// What is written to the row for this key.
QString toStored(const QString& key, const QString& value, SecretStore& secrets);
// What a reader gets from a stored value; nothing when a protected value cannot be opened.
std::optional<QString> fromStored(const QString& key, const QString& stored, SecretStore& secrets);

// Insert, or update value and updated_at of the existing key. $1 key, $2 value.
extern const QString kUpsertSql;

// Writes one value as stored (a protected key sealed) with `db`, checking nobody: for set-up
// and for writes inside a checked operation's own transaction.
void store(const Database& db, SecretStore& secrets, const QString& key, const QString& value);

} // namespace settings
} // namespace kovira
