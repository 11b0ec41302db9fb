#include "collations.h"

#include "base/tokenizer.h"

#include <array>
#include <sqlite3.h>

namespace standin {
namespace {

// application_id: kTag plus the collation's place in kKnown.
constexpr std::int32_t kTag = 0x53430000;

const std::array<DatabaseCollation, 3> kKnown = {{
    {"SQL_Latin1_General_CP1_CI_AS", false},
    {"Latin1_General_CI_AS", true},
    {"Latin1_General_100_CI_AS", true},
}};

std::string quoted(std::string_view schema) {
    std::string out = "\"";
    for (char c : schema)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

const DatabaseCollation& server_collation() {
    return kKnown[0];
}

std::optional<DatabaseCollation> find_collation(std::string_view name) {
    for (const DatabaseCollation& c : kKnown)
        if (iequals(c.name, name))
            return c;
    return std::nullopt;
}

void store_collation(sqlite3* db, std::string_view schema, const DatabaseCollation& c) {
    for (std::size_t i = 0; i < kKnown.size(); ++i)
        if (kKnown[i].name == c.name) {
            const std::string sql = "PRAGMA " + quoted(schema) + ".application_id = " +
                                    std::to_string(kTag + static_cast<std::int32_t>(i));
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
}

DatabaseCollation stored_collation(sqlite3* db, std::string_view schema) {
    const std::string sql = "PRAGMA " + quoted(schema) + ".application_id";
    sqlite3_stmt* s = nullptr;
    std::int32_t id = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        id = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    const std::int32_t at = id - kTag;
    return at >= 0 && at < static_cast<std::int32_t>(kKnown.size()) ? kKnown[static_cast<std::size_t>(at)]
                                                                    : server_collation();
}

DatabaseCollation file_collation(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    DatabaseCollation c = server_collation();
    // Read-write (nothing is written) so that a WAL database's shared memory is read: a
    // read-only handle could see the file without its newest pages.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        c = stored_collation(db, "main");
    }
    sqlite3_close(db);
    return c;
}

} // namespace standin
