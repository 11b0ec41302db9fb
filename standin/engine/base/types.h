// T-SQL column types as the engine stores them. A column's SQLite declared type is the
// T-SQL type written back (so that sqlite3_column_decltype gives it to the result
// metadata), with " text" appended to the date and time types so that SQLite keeps their
// ISO texts as text rather than reading "20231231" as a number.
#pragma once

#include "values.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The T-SQL type with its arguments, e.g. "nvarchar", 50 -> {NVarChar, 50}. Returns
// nullopt for a name that is not a type the engine knows. length -1 stands for (max).
std::optional<TypeInfo> make_type(std::string_view name, int arg1, int arg2, bool has_args);

// The declared type to give SQLite for a column of this type.
std::string sqlite_decltype(const TypeInfo& t);

// Reads a declared type back (from sqlite3_column_decltype); an unknown or empty one
// gives nullopt.
std::optional<TypeInfo> parse_decltype(std::string_view decl);

bool is_text(SqlType t);
bool is_date(SqlType t);
bool is_numeric(SqlType t);
bool is_unicode(SqlType t);

// The type name as SQL Server prints it in messages ("datetime", "nvarchar", ...).
std::string type_name(SqlType t);

} // namespace standin
