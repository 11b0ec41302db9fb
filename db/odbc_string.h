// ODBC connection string syntax: attribute values, braced where they must be.
#pragma once

#include <QString>
#include <optional>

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

} // namespace db
