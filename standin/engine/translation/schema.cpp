#include "schema.h"

#include "base/tokenizer.h"
#include "base/types.h"

namespace standin {

const ColumnInfo* TableInfo::column(std::string_view n) const {
    for (const ColumnInfo& c : columns)
        if (iequals(c.name, n))
            return &c;
    return nullptr;
}

const ColumnInfo* TableInfo::identity() const {
    for (const ColumnInfo& c : columns)
        if (c.identity)
            return &c;
    return nullptr;
}

bool is_internal_name(std::string_view name) {
    return name.starts_with("sqlite_") || name.starts_with("standin$");
}

std::optional<TableInfo> read_table(sqlite3* db, std::string_view schema, std::string_view name) {
    std::string sql = "SELECT name, type FROM " + quote_ident(schema) +
                      ".sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::nullopt;
    }
    sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    TableInfo t;
    bool found = false;
    if (sqlite3_step(s) == SQLITE_ROW) {
        found = true;
        t.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        t.is_view =
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) == "view";
    }
    sqlite3_finalize(s);
    if (!found)
        return std::nullopt;
    t.schema = schema;

    sql = "PRAGMA " + quote_ident(schema) + ".table_info(" + quote_ident(t.name) + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::nullopt;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        ColumnInfo c;
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const unsigned char* decl = sqlite3_column_text(s, 2);
        std::string d = decl ? reinterpret_cast<const char*>(decl) : "";
        c.type = parse_decltype(d).value_or(TypeInfo{});
        c.not_null = sqlite3_column_int(s, 3) != 0;
        if (const unsigned char* dflt = sqlite3_column_text(s, 4))
            c.default_sql = reinterpret_cast<const char*>(dflt);
        bool pk = sqlite3_column_int(s, 5) != 0;
        c.identity = (d == "INTEGER" && pk) || d.find("identity") != std::string::npos;
        if (d == "INTEGER" && pk)
            c.not_null = true;
        const char* collation = nullptr;
        std::string schema_name(schema);
        if (is_text(c.type.type) &&
            sqlite3_table_column_metadata(db, schema_name.c_str(), t.name.c_str(), c.name.c_str(),
                                          nullptr, &collation, nullptr, nullptr,
                                          nullptr) == SQLITE_OK)
            c.binary = collation && std::string_view(collation) == "BINARY";
        t.columns.push_back(std::move(c));
    }
    sqlite3_finalize(s);
    // The defaults' catalogue spelling, where the table was made with it.
    sql = "SELECT column_name, name, definition FROM " + quote_ident(schema) + "." +
          quote_ident(std::string(kDefaultsTable)) + " WHERE table_name = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, t.name.data(), static_cast<int>(t.name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto text = [s](int i) {
                const unsigned char* p = sqlite3_column_text(s, i);
                return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
            };
            for (ColumnInfo& c : t.columns)
                if (iequals(c.name, text(0)) && !c.default_sql.empty()) {
                    c.default_name = text(1);
                    c.default_definition = text(2);
                }
        }
    }
    sqlite3_finalize(s);
    return t;
}

std::optional<std::int32_t> find_object_id(sqlite3* db, std::string_view name,
                                           std::string_view type) {
    // The last part of the name, its brackets or quotes taken off ("]]" inside brackets and
    // '""' inside quotes stand for one).
    std::string last;
    bool in_bracket = false, in_quote = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (in_bracket) {
            if (c == ']' && i + 1 < name.size() && name[i + 1] == ']')
                last += name[++i];
            else if (c == ']')
                in_bracket = false;
            else
                last += c;
        } else if (in_quote) {
            if (c == '"' && i + 1 < name.size() && name[i + 1] == '"')
                last += name[++i];
            else if (c == '"')
                in_quote = false;
            else
                last += c;
        } else if (c == '[') {
            in_bracket = true;
        } else if (c == '"') {
            in_quote = true;
        } else if (c == '.') {
            last.clear();
        } else if (c != ' ') {
            last += c;
        }
    }
    if (last.empty() || is_internal_name(last))
        return std::nullopt;
    std::string kinds = type.empty()         ? "'table','view'"
                        : iequals(type, "U") ? "'table'"
                        : iequals(type, "V") ? "'view'"
                                             : "''";
    std::string sql = "SELECT rowid FROM " + std::string(last.starts_with("#") ? "temp" : "main") +
                      ".sqlite_master WHERE type IN (" + kinds + ") AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* s = nullptr;
    std::optional<std::int32_t> id;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, last.data(), static_cast<int>(last.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW)
            id = object_id_of(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
    return id;
}

std::vector<ObjectEntry> list_tables(sqlite3* db, std::string_view schema) {
    std::vector<ObjectEntry> out;
    std::string sql = "SELECT name, type, rowid FROM " + quote_ident(schema) +
                      ".sqlite_master WHERE type IN ('table','view') ORDER BY name";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            if (is_internal_name(n))
                continue;
            bool view = std::string_view(
                            reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) == "view";
            // SQL Server's user object ids are large numbers; these keep that look.
            out.push_back({n, view, object_id_of(sqlite3_column_int64(s, 2))});
        }
    }
    sqlite3_finalize(s);
    return out;
}

} // namespace standin
