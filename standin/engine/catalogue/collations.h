// The database collations the stand-in knows: a database's is given by CREATE DATABASE ...
// COLLATE and kept in its own file (SQLite's application_id), so that a backup and its
// restore carry it with the data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace standin {

struct DatabaseCollation {
    std::string name;          // as SQL Server spells it
    bool varchar_words = false; // varchar sorts by the Unicode rules too (a Windows collation)
};

// The server's collation, every database's without a COLLATE clause.
const DatabaseCollation& server_collation();
// The collation of that name (any case), nullopt for one the stand-in does not know.
std::optional<DatabaseCollation> find_collation(std::string_view name);

// Writes and reads a database's collation in its SQLite schema ("main" or an attached one).
void store_collation(sqlite3* db, std::string_view schema, const DatabaseCollation& c);
DatabaseCollation stored_collation(sqlite3* db, std::string_view schema);
// The same from a database file that is not open.
DatabaseCollation file_collation(const std::filesystem::path& file);

} // namespace standin
