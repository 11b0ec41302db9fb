// UPDATE and DELETE, with TOP (n) and T-SQL's UPDATE ... FROM.
#include "base/errors.h"
#include "translator.h"
#include "base/types.h"

#include <algorithm>

namespace standin {
namespace {

bool joins(const Token& t) {
    return t.is("JOIN") || t.is("INNER") || t.is("LEFT") || t.is("RIGHT") || t.is("FULL") ||
           t.is("CROSS") || t.is("OUTER");
}

} // namespace

// SET a.x = ..., y = ...: SQLite wants bare column names on the left of each assignment.
std::string Translator::assignments(std::size_t set_at, std::size_t end, const TableRef& target) {
    if (!t_[set_at].is("SET"))
        throw err::syntax_near(t_[set_at].text);
    std::string body = "SET ";
    for (const auto& [ib, ie] : items(set_at + 1, end)) {
        if (!t_[ib].is_name())
            throw err::syntax_near(t_[ib].text);
        Chain c = read_chain(ib);
        const ColumnInfo* column = target.info.column(c.parts.back());
        if (!column)
            throw err::invalid_column(c.parts.back());
        if (!t_[c.end].is_symbol("="))
            throw err::syntax_near(t_[c.end].text);
        if (body.size() > 4)
            body += ", ";
        std::string value = range(c.end + 1, ie);
        // A number column's new value is converted where it is computed, as SQL Server
        // converts it, before the row's other checks.
        const SqlType type = column->type.type;
        if (is_numeric(type) && type != SqlType::Bit)
            value = "tsql_number(" + value + ", " + quote_string(type_name(type)) + ")";
        body += quote_ident(c.parts.back()) + " = " + value;
    }
    return body;
}

// UPDATE [TOP (n)] t SET ... [FROM ...] [WHERE ...] and DELETE [TOP (n)] [FROM] t [WHERE ...].
Translated Translator::update_or_delete(bool update) {
    Translated out;
    out.is_update = update;
    out.is_delete = !update;
    std::size_t i = b_ + 1;
    std::string limit;
    if (t_[i].is("TOP")) {
        if (!t_[i + 1].is_symbol("("))
            throw err::syntax_near(t_[i + 1].text);
        std::size_t close = match_paren(i + 1);
        limit = range(i + 2, close);
        i = close + 1;
    }
    if (!update && t_[i].is("FROM"))
        ++i;
    std::size_t target_index;
    if (deferred_target_ && target_ref_) {
        target_index = *target_ref_;
        i = read_chain(i).end;
    } else {
        auto ref = ref_at_.find(i);
        if (ref == ref_at_.end())
            throw err::syntax_near(t_[i].text);
        target_index = ref->second;
        i = read_chain(i).end;
        if (!refs_[target_index].alias.empty())
            i += t_[i].is("AS") ? 2 : 1;
    }
    const TableRef& r = refs_[target_index];
    std::string target =
        (r.schema == "main" ? "" : quote_ident(r.schema) + ".") + quote_ident(r.info.name);
    std::string alias = r.alias.empty() ? "" : " AS " + quote_ident(r.alias);
    std::size_t where = find_top_level(i, e_, "WHERE");
    std::string cond = where < e_ ? range(where + 1, e_) : "";
    std::string head;
    if (update) {
        std::size_t from = find_top_level(i, where, "FROM");
        head = "UPDATE " + target + alias + " " + assignments(i, from, r);
        if (from < where) {
            if (!limit.empty())
                throw err::not_supported("UPDATE TOP (n) ... FROM");
            // The target, when the FROM list names it, leaves the list: SQLite joins the
            // updated table itself, and its join condition joins the WHERE clause.
            std::string rest = range(from + 1, where);
            std::string join_cond;
            auto at = std::find_if(ref_at_.begin(), ref_at_.end(),
                                   [&](const auto& kv) { return kv.second == target_index; });
            if (at != ref_at_.end() && at->first > from && at->first < where) {
                if (at->first != from + 1)
                    throw err::not_supported(
                        "UPDATE ... FROM with the target after the first table");
                std::size_t after = read_chain(at->first).end;
                if (!r.alias.empty())
                    after += t_[after].is("AS") ? 2 : 1;
                while (dropped_.count(after))
                    ++after;
                if (after >= where) {
                    rest.clear();
                } else if (t_[after].is_symbol(",")) {
                    rest = range(after + 1, where);
                } else if (joins(t_[after])) {
                    std::size_t second = after;
                    while (joins(t_[second]))
                        ++second;
                    std::size_t on = find_top_level(second, where, "ON");
                    std::size_t on_end = on;
                    if (on < where) {
                        int depth = 0;
                        for (on_end = on + 1; on_end < where; ++on_end) {
                            if (t_[on_end].is_symbol("("))
                                ++depth;
                            else if (t_[on_end].is_symbol(")"))
                                --depth;
                            else if (depth == 0 && joins(t_[on_end]))
                                break;
                        }
                        join_cond = range(on + 1, on_end);
                    }
                    rest = range(second, on) + " " + range(on_end, where);
                } else {
                    throw err::syntax_near(t_[after].text);
                }
            }
            if (!rest.empty())
                head += " FROM " + rest;
            if (!join_cond.empty())
                cond = cond.empty() ? join_cond : "(" + join_cond + ") AND (" + cond + ")";
        }
    } else {
        head = "DELETE FROM " + target + alias;
    }
    if (limit.empty()) {
        out.sql = head + (cond.empty() ? "" : " WHERE " + cond);
    } else {
        out.sql = head + " WHERE rowid IN (SELECT rowid FROM " + target + alias +
                  (cond.empty() ? "" : " WHERE " + cond) +
                  (env_.shuffled() ? " ORDER BY standin_shuffle()" : "") + " LIMIT " + limit +
                  ")";
    }
    out.tables = refs_;
    out.target = static_cast<int>(target_index);
    return out;
}

} // namespace standin
