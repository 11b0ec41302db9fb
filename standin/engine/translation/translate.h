// T-SQL data statements (SELECT, INSERT, UPDATE, DELETE and the conditions of IF) turned
// into SQLite's dialect: names resolved and quoted, N'...' and T-SQL functions mapped, TOP
// turned into LIMIT, dates compared as dates, catalogue views pointed at their tables.
#pragma once

#include "schema.h"
#include "base/tokenizer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What the translator asks of the session.
class TranslateEnv {
public:
    virtual ~TranslateEnv() = default;
    // The SQLite schema that holds a database named in a three-part name ("main" for the
    // current one), attaching it when needed; nullopt when there is no such database.
    virtual std::optional<std::string> schema_for(std::string_view database) = 0;
    virtual std::optional<TableInfo> table(std::string_view schema, std::string_view name) = 0;
    // The SQLite name of a catalogue view filled for this statement ("" database: the
    // current one), or nullopt when the view is unknown.
    virtual std::optional<std::string>
    catalog_view(std::string_view database, std::string_view schema, std::string_view view) = 0;
    // The declared type of a bound parameter or variable, when it has one.
    virtual std::optional<TypeInfo> variable_type(std::string_view name) const = 0;
    virtual bool identity_insert(std::string_view table) const = 0;
    virtual std::string current_database() const = 0;
    // The session's login (SUSER_SNAME()).
    virtual std::string login_name() const { return "sa"; }
    // DB_ID(name): the id of a database, nullopt when there is none of that name.
    virtual std::optional<std::int32_t> database_id(std::string_view name) const = 0;
    virtual std::int32_t spid() const = 0;
    // Rows whose order SQL Server leaves open come in an order drawn for each statement:
    // every ORDER BY ends with standin_shuffle() (its ties), and a SELECT without one that
    // returns rows or feeds a TOP takes ORDER BY standin_shuffle().
    virtual bool shuffled() const { return false; }
    // Whether the database of a SQLite schema sorts varchar by the Unicode rules too, as
    // a Windows collation (Latin1_General_CI_AS) does; SQL_ collations do not.
    virtual bool varchar_words(std::string_view /*schema*/) { return false; }
};

// The type and name of one column of the outer SELECT, as far as the text tells them.
struct ResultHint {
    std::optional<TypeInfo> type;
    bool has_name = false; // an alias or a plain column: SQL Server names it
};

struct TableRef {
    std::string display; // as written, for "Invalid object name"
    std::string schema;
    TableInfo info;
    std::string alias;
};

struct Translated {
    std::string sql;
    std::vector<TableRef> tables;
    std::vector<ResultHint> hints; // empty when the select list holds a "*"
    bool is_query = false;         // returns rows
    bool is_insert = false, is_update = false, is_delete = false;
    int target = -1; // the table an INSERT, UPDATE or DELETE writes, in tables
};

// Translates tokens [begin, end) of one statement. Throws SqlError for what SQL Server
// refuses before running it (208 for a missing table, 544, 102).
Translated translate_statement(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                               TranslateEnv& env);

// Translates a condition of IF into "SELECT CASE WHEN cond THEN 1 ELSE 0 END".
Translated translate_condition(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                               TranslateEnv& env);

// Translates an expression (a DEFAULT, the value of SET @x = ...).
std::string translate_expression(const std::vector<Token>& tokens, std::size_t begin,
                                 std::size_t end, TranslateEnv& env);

// The fixed text of @@VERSION.
std::string version_text();

} // namespace standin
