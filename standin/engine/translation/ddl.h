// CREATE TABLE and CREATE INDEX in SQLite's terms: T-SQL types kept as declared types,
// text columns under the engine's collation, IDENTITY, and the triggers that give SQL
// Server's behaviour where SQLite has none of its own (dates read by the session's
// DATEFORMAT, duplicate keys reported with their values).
#pragma once

#include "base/tokenizer.h"
#include "translate.h"

#include <optional>
#include <string>
#include <vector>

namespace standin {

struct DdlPlan {
    std::string schema;                  // "main", "temp" or an attached schema
    std::string table;                   // the table's name
    std::vector<std::string> statements; // to run in order
};

DdlPlan plan_create_table(const std::vector<Token>& t, std::size_t b, std::size_t e,
                          TranslateEnv& env);
DdlPlan plan_create_index(const std::vector<Token>& t, std::size_t b, std::size_t e,
                          TranslateEnv& env);

namespace ddl_detail {
// Past the parenthesised group that opens at t[i] (i itself when t[i] is no "(").
std::size_t skip_group(const std::vector<Token>& t, std::size_t i);
// "(a ASC, b)" -> {a, b}; i at "(", returns past ")".
std::size_t key_columns(const std::vector<Token>& t, std::size_t i, std::vector<std::string>& out);
// The two triggers (insert, update) that report a duplicate key with SQL Server's message.
std::string duplicate_triggers(const std::string& table, const std::string& trig_name, int kind,
                               const std::string& cname, const std::vector<std::string>& cols,
                               bool temp);
std::vector<std::string> table_name(const std::vector<Token>& t, std::size_t& i, TranslateEnv& env,
                                    std::optional<std::string>* schema);
} // namespace ddl_detail

} // namespace standin
