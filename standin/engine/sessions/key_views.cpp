// INFORMATION_SCHEMA.TABLE_CONSTRAINTS and KEY_COLUMN_USAGE: the primary keys and unique
// constraints of a database's tables, read back from how CREATE TABLE made them (a
// single-column key on an integer identity as SQLite's rowid, any other as the pair of
// triggers that refuse its duplicates).
#include "engine_impl.h"
#include "translation/schema.h"
#include "session.h"
#include "base/sqlite_db.h"

#include <string>
#include <vector>

namespace standin {
namespace {

struct KeyConstraint {
    std::string table, name;
    bool primary = false;
    std::vector<std::string> columns;
};

// A "quoted" name at sql[i] (doubled quotes inside); i moves past it.
std::string quoted_name(const std::string& sql, std::size_t& i) {
    std::string out;
    for (++i; i < sql.size(); ++i) {
        if (sql[i] != '"') {
            out += sql[i];
        } else if (i + 1 < sql.size() && sql[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            ++i;
            break;
        }
    }
    return out;
}

// The key a duplicate trigger refuses: "tsql_duplicate(K, 'name', 'dbo.table', NEW."a", ...)"
// with K 1 for a primary key, 0 for a unique constraint (2, a unique index, is no
// constraint).
std::optional<KeyConstraint> key_of_trigger(const std::string& table, const std::string& sql) {
    const std::size_t at = sql.find("tsql_duplicate(");
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t i = at + 15;
    const char kind = sql[i];
    if (kind != '0' && kind != '1')
        return std::nullopt;
    KeyConstraint key;
    key.table = table;
    key.primary = kind == '1';
    i = sql.find('\'', i);
    if (i == std::string::npos)
        return std::nullopt;
    for (++i; i < sql.size(); ++i) {
        if (sql[i] == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') {
            key.name += '\'';
            ++i;
        } else if (sql[i] == '\'') {
            break;
        } else {
            key.name += sql[i];
        }
    }
    for (std::size_t k = sql.find("NEW.", i); k != std::string::npos; k = sql.find("NEW.", k)) {
        k += 4;
        if (k < sql.size() && sql[k] == '"')
            key.columns.push_back(quoted_name(sql, k));
        if (k < sql.size() && sql[k] == ')')
            break;
    }
    return key;
}

std::vector<std::string> texts(sqlite3* db, const std::string& sql, const std::string& bound) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return out;
    if (!bound.empty())
        sqlite3_bind_text(s, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const unsigned char* t = sqlite3_column_text(s, c);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
    sqlite3_finalize(s);
    return out;
}

std::vector<KeyConstraint> keys_of(SessionImpl& s, const DatabaseInfo& db) {
    std::string schema = "main";
    if (!iequals(db.name, s.current_database()))
        schema = s.schema_for(db.name).value_or("main");
    sqlite3* c = s.connection();
    std::vector<KeyConstraint> out;
    for (const ObjectEntry& o : list_tables(c, schema)) {
        if (o.is_view)
            continue;
        // A rowid key: its column is the table's INTEGER PRIMARY KEY.
        const std::vector<std::string> info = texts(
            c, "SELECT name FROM pragma_table_info(?1, " + quote_string(schema) + ") WHERE pk > 0",
            o.name);
        if (info.size() == 1)
            out.push_back({o.name, "PK_" + o.name, true, {info[0]}});
        const std::vector<std::string> triggers =
            texts(c,
                  "SELECT sql FROM " + quote_ident(schema) +
                      ".sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 AND name LIKE "
                      "'standin$dup$%$i' ORDER BY rowid",
                  o.name);
        for (const std::string& sql : triggers)
            if (std::optional<KeyConstraint> key = key_of_trigger(o.name, sql))
                out.push_back(std::move(*key));
    }
    return out;
}

Column name_column(std::string name) {
    return result_column(std::move(name), SqlType::NVarChar, 128, false);
}

CatalogView table_constraints_view() {
    CatalogView v;
    v.columns = {name_column("CONSTRAINT_CATALOG"), name_column("CONSTRAINT_SCHEMA"),
                 name_column("CONSTRAINT_NAME"),    name_column("TABLE_CATALOG"),
                 name_column("TABLE_SCHEMA"),       name_column("TABLE_NAME"),
                 result_column("CONSTRAINT_TYPE", SqlType::VarChar, 11),
                 result_column("IS_DEFERRABLE", SqlType::VarChar, 2),
                 result_column("INITIALLY_DEFERRED", SqlType::VarChar, 2)};
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const KeyConstraint& k : keys_of(s, db))
            rows.push_back({db.name, "dbo", k.name, db.name, "dbo", k.table,
                            k.primary ? "PRIMARY KEY" : "UNIQUE", "NO", "NO"});
        return rows;
    };
    return v;
}

CatalogView key_column_usage_view() {
    CatalogView v;
    v.columns = {name_column("CONSTRAINT_CATALOG"), name_column("CONSTRAINT_SCHEMA"),
                 name_column("CONSTRAINT_NAME"),    name_column("TABLE_CATALOG"),
                 name_column("TABLE_SCHEMA"),       name_column("TABLE_NAME"),
                 name_column("COLUMN_NAME"),
                 result_column("ORDINAL_POSITION", SqlType::Int, 0, false)};
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const KeyConstraint& k : keys_of(s, db))
            for (std::size_t i = 0; i < k.columns.size(); ++i)
                rows.push_back({db.name, "dbo", k.name, db.name, "dbo", k.table, k.columns[i],
                                static_cast<std::int64_t>(i + 1)});
        return rows;
    };
    return v;
}

} // namespace

void register_key_views(Extensions& ext) {
    ext.add_view("INFORMATION_SCHEMA.TABLE_CONSTRAINTS", table_constraints_view());
    ext.add_view("INFORMATION_SCHEMA.KEY_COLUMN_USAGE", key_column_usage_view());
}

} // namespace standin
