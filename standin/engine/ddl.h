// CREATE TABLE and CREATE INDEX in SQLite's terms: T-SQL types kept as declared types,
// text columns under the engine's collation, IDENTITY, and the triggers that give SQL
// Server's behaviour where SQLite has none of its own (dates read by the session's
// DATEFORMAT, duplicate keys reported with their values).
#pragma once

#include "tokenizer.h"
#include "translate.h"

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

} // namespace standin
