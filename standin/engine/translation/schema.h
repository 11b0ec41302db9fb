// What the translator needs to know of a table: its columns with their T-SQL types.
#pragma once

#include "base/values.h"

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct ColumnInfo {
    std::string name;
    TypeInfo type;
    bool not_null = false;
    bool identity = false;
    bool binary = false; // a text column compared byte by byte (a _CS or _BIN collation)
    std::string default_sql; // the column's DEFAULT as the table stores it; empty without one
    std::string default_definition; // the same as SQL Server's catalogue spells it, when known
    std::string default_name;       // the default's constraint name, when known
};

// Where each database keeps its T-SQL triggers: name, table, the statements they fire on
// ("I", "U", "D" in any combination), the body as written after AS, and when each was made.
inline constexpr std::string_view kTriggersTable = "standin$triggers";
inline constexpr std::string_view kTriggersColumns =
    "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, table_name TEXT NOT NULL COLLATE NOCASE, "
    "events TEXT NOT NULL, body TEXT NOT NULL, create_date TEXT NOT NULL";

// Where each database keeps its columns' defaults as the catalogue spells them: one row per
// column with a default (table_name, column_name, name, definition).
inline constexpr std::string_view kDefaultsTable = "standin$defaults";
inline constexpr std::string_view kDefaultsColumns =
    "table_name TEXT NOT NULL COLLATE NOCASE, column_name TEXT NOT NULL COLLATE NOCASE, "
    "name TEXT, definition TEXT, PRIMARY KEY (table_name, column_name)";

struct TableInfo {
    std::string schema; // the SQLite schema: "main", "temp" or an attached alias
    std::string name;   // as created
    bool is_view = false;
    std::vector<ColumnInfo> columns;

    const ColumnInfo* column(std::string_view name) const; // without regard to case
    const ColumnInfo* identity() const;
};

// Reads a table's definition; nullopt when the schema holds no such table or view.
std::optional<TableInfo> read_table(sqlite3* db, std::string_view schema, std::string_view name);

struct ObjectEntry {
    std::string name;
    bool is_view = false;
    std::int32_t object_id = 0; // stable while the object exists, as sys.objects shows it
};

// The object id of a table or view from its row in sqlite_master.
inline std::int32_t object_id_of(std::int64_t master_rowid) {
    return static_cast<std::int32_t>(581577110 + 16 * master_rowid);
}

// OBJECT_ID(name [, type]): name as a script writes it ("dbo.T", "[db].[dbo].[T]", "#t").
std::optional<std::int32_t> find_object_id(sqlite3* db, std::string_view name,
                                           std::string_view type);

// The user tables and views of a schema, in name order (the engine's own objects left out).
std::vector<ObjectEntry> list_tables(sqlite3* db, std::string_view schema);

// True for the names of the engine's own helper objects.
bool is_internal_name(std::string_view name);

} // namespace standin
