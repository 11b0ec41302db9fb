// What the translator needs to know of a table: its columns with their T-SQL types.
#pragma once

#include "engine.h"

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
};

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

// The user tables and views of a schema, in name order (the engine's own objects left out).
std::vector<std::pair<std::string, bool>> list_tables(sqlite3* db, std::string_view schema);

// True for the names of the engine's own helper objects.
bool is_internal_name(std::string_view name);

} // namespace standin
