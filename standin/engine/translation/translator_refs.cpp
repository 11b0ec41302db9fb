// The tables a statement names, with their aliases, resolved to SQLite's schemas.
#include "batch.h"
#include "base/errors.h"
#include "translator.h"

#include <array>

namespace standin {
namespace {

// Words after a table name that are not its alias.
constexpr std::array<std::string_view, 29> kNotAlias{
    "WHERE",  "JOIN",    "INNER",   "LEFT",   "RIGHT",     "FULL", "CROSS", "OUTER",
    "ON",     "GROUP",   "ORDER",   "HAVING", "UNION",     "SET",  "WITH",  "VALUES",
    "SELECT", "DEFAULT", "OPTION",  "EXCEPT", "INTERSECT", "FOR",  "FROM",  "OUTPUT",
    "AS",     "EXEC",    "EXECUTE", "INTO",   "APPLY"};

bool not_alias(const Token& t) {
    for (std::string_view w : kNotAlias)
        if (t.is(w))
            return true;
    return false;
}

bool is_schema_word(std::string_view s) {
    return s.empty() || iequals(s, "dbo") || iequals(s, "sys") || iequals(s, "INFORMATION_SCHEMA");
}

} // namespace

void Translator::collect_refs() {
    for (std::size_t i = b_; i < e_; ++i) {
        const Token& t = t_[i];
        if (t.is("FROM") || t.is("JOIN") || t.is("INTO")) {
            i = table_list(i + 1, !t.is("INTO")) - 1;
        } else if (t.is("UPDATE") || t.is("DELETE") || (t.is("INSERT") && !t_[i + 1].is("INTO"))) {
            std::size_t j = i + 1;
            if (t_[j].is("TOP") && t_[j + 1].is_symbol("("))
                j = match_paren(j + 1) + 1;
            if (t_[j].is("FROM") || t_[j].is("INTO"))
                continue;
            if (t.is("UPDATE") && t_[j].is_name() && t_[read_chain(j).end].is("SET") &&
                find_top_level(j, e_, "FROM") < e_) {
                deferred_target_ = j;
                continue;
            }
            i = table_list(j, false) - 1;
        }
    }
    if (deferred_target_) {
        Chain c = read_chain(*deferred_target_);
        if (c.parts.size() == 1) {
            for (std::size_t k = 0; k < refs_.size() && !target_ref_; ++k) {
                const TableRef& r = refs_[k];
                if (r.alias.empty() ? iequals(r.info.name, c.parts[0])
                                    : iequals(r.alias, c.parts[0]))
                    target_ref_ = k;
            }
        }
        if (!target_ref_) {
            target_ref_ = refs_.size();
            ref_at_[c.begin] = refs_.size();
            refs_.push_back(resolve_table(c));
        }
    }
}

std::size_t Translator::table_list(std::size_t j, bool list) {
    while (j < e_) {
        if (!t_[j].is_name() || t_[j].is("SELECT"))
            return j;
        Chain c = read_chain(j);
        if (list && c.end < e_ && t_[c.end].is_symbol("("))
            return j; // a table-valued function: not supported, left to fail
        TableRef ref = resolve_table(c);
        j = c.end;
        if (j < e_ && t_[j].is("AS") && j + 1 < e_ && t_[j + 1].is_name()) {
            ref.alias = t_[j + 1].text;
            j += 2;
        } else if (j < e_ && t_[j].is_name() && !not_alias(t_[j]) && !starts_statement(t_[j])) {
            ref.alias = t_[j].text;
            j += 1;
        }
        if (j + 1 < e_ && t_[j].is("WITH") && t_[j + 1].is_symbol("(")) {
            std::size_t close = match_paren(j + 1);
            for (std::size_t k = j; k <= close; ++k)
                dropped_.insert(k);
            j = close + 1;
        }
        ref_at_[c.begin] = refs_.size();
        refs_.push_back(std::move(ref));
        if (list && j < e_ && t_[j].is_symbol(","))
            ++j;
        else
            return j;
    }
    return j;
}

TableRef Translator::resolve_table(const Chain& c) {
    TableRef ref;
    for (std::size_t k = 0; k < c.parts.size(); ++k)
        ref.display += (k ? "." : "") + c.parts[k];
    if (c.parts.size() > 3 || c.star)
        throw err::invalid_object(ref.display);
    std::string db = c.parts.size() == 3 ? c.parts[0] : "";
    std::string schema = c.parts.size() >= 2 ? c.parts[c.parts.size() - 2] : "";
    const std::string& name = c.parts.back();
    // msdb's backup history, in msdb alone.
    const bool history = (schema.empty() || iequals(schema, "dbo")) &&
                         (iequals(name, "backupset") || iequals(name, "backupmediafamily")) &&
                         iequals(db.empty() ? env_.current_database() : db, "msdb");
    if (iequals(schema, "sys") || iequals(schema, "INFORMATION_SCHEMA") ||
        (iequals(schema, "dbo") && iequals(name, "sysdatabases")) || history) {
        std::optional<std::string> view =
            env_.catalog_view(db, history ? std::string("dbo") : schema, name);
        if (!view)
            throw err::invalid_object(ref.display);
        ref.schema = "temp";
        ref.info.schema = "temp";
        ref.info.name = *view;
        if (std::optional<TableInfo> info = env_.table("temp", *view))
            ref.info = *info;
        return ref;
    }
    if (!is_schema_word(schema))
        throw err::invalid_object(ref.display); // only dbo is a schema here
    std::optional<std::string> alias =
        name.starts_with("#") ? std::optional<std::string>("temp") : env_.schema_for(db);
    if (!alias)
        throw err::invalid_object(ref.display);
    std::optional<TableInfo> info = env_.table(*alias, name);
    if (!info)
        throw err::invalid_object(ref.display);
    ref.schema = *alias;
    ref.info = std::move(*info);
    return ref;
}

} // namespace standin
