// ODBC connection string syntax: attribute values, braced where they must be.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace db {

// The value as it goes after "KEY=": as it is when plain, else in braces with "}" doubled
// (a value holding ";", braces, "=", or spaces at either end would otherwise change what
// the string says).
QString odbc_value(const QString& value);

// "KEY=value" with the value as odbc_value() writes it.
QString odbc_attribute(const QString& key, const QString& value);

// The value of `key` (matched without regard to case) in an ODBC connection string, braces
// undone; nothing when the key is absent. The last occurrence wins.
std::optional<QString> odbc_lookup(const QString& connection_string, const QString& key);

// Every text a driver may take for the value of `key`: the reading above, the braced text
// as it stands (FreeTDS 1.3 keeps "}}" and ends at the first "}" before a ";"), and the
// value as written. For removing a secret from whatever a driver says back.
std::vector<QString> odbc_readings(const QString& connection_string, const QString& key);

} // namespace db
