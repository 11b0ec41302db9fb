#include "translator.h"

#include "batch.h"
#include "base/errors.h"
#include "base/sqlite_db.h"
#include "base/types.h"

namespace standin {
bool is_comparison(const Token& t) {
    return t.kind == Tok::Symbol &&
           (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
            t.text == "<=" || t.text == ">=" || t.text == "!<" || t.text == "!>");
}

Translator::Translator(const std::vector<Token>& t, std::size_t begin, std::size_t end,
                       TranslateEnv& env)
    : t_(t), b_(begin), e_(end), env_(env) {
    collect_refs();
}

Chain Translator::read_chain(std::size_t i) const {
    Chain c;
    c.begin = i;
    c.parts.push_back(t_[i].text);
    ++i;
    while (i < e_ && t_[i].is_symbol(".")) {
        if (i + 1 < e_ && t_[i + 1].is_name()) {
            c.parts.push_back(t_[i + 1].text);
            i += 2;
        } else if (i + 1 < e_ && t_[i + 1].is_symbol(".")) {
            c.parts.emplace_back();
            i += 1;
        } else if (i + 1 < e_ && t_[i + 1].is_symbol("*")) {
            c.star = true;
            i += 2;
            break;
        } else {
            break;
        }
    }
    c.end = i;
    return c;
}

std::size_t Translator::match_paren(std::size_t open) const {
    int depth = 0;
    for (std::size_t i = open; i < e_; ++i) {
        if (t_[i].is_symbol("("))
            ++depth;
        else if (t_[i].is_symbol(")") && --depth == 0)
            return i;
    }
    throw err::syntax_near_end();
}

std::vector<std::pair<std::size_t, std::size_t>> Translator::items(std::size_t b,
                                                                   std::size_t e) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    int depth = 0;
    std::size_t item = b;
    for (std::size_t k = b; k < e; ++k) {
        if (t_[k].is_symbol("("))
            ++depth;
        else if (t_[k].is_symbol(")"))
            --depth;
        else if (depth == 0 && t_[k].is_symbol(",")) {
            out.emplace_back(item, k);
            item = k + 1;
        }
    }
    out.emplace_back(item, e);
    return out;
}

std::size_t Translator::find_top_level(std::size_t b, std::size_t e, std::string_view word) const {
    int depth = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (t_[i].is_symbol("("))
            ++depth;
        else if (t_[i].is_symbol(")"))
            --depth;
        else if (depth == 0 && t_[i].is(word))
            return i;
    }
    return e;
}

const ColumnInfo* Translator::column_of(const Chain& c) const {
    if (c.star)
        return nullptr;
    const std::string& col = c.parts.back();
    if (c.parts.size() >= 2) {
        const std::string& owner = c.parts[c.parts.size() - 2];
        for (const TableRef& r : refs_)
            if ((!r.alias.empty() && iequals(r.alias, owner)) || iequals(r.info.name, owner))
                return r.info.column(col);
        return nullptr;
    }
    for (const TableRef& r : refs_)
        if (const ColumnInfo* ci = r.info.column(col))
            return ci;
    return nullptr;
}

// Whether the operand next to a "+" at i is text, so that "+" means concatenation.
bool Translator::is_text_operand(std::size_t i, bool before) const {
    if (before) {
        if (i <= b_)
            return false;
        const Token& p = t_[i - 1];
        if (p.kind == Tok::String || p.kind == Tok::NString)
            return true;
        if (p.kind == Tok::Variable) {
            std::optional<TypeInfo> ty = env_.variable_type(p.text);
            return ty && is_text(ty->type);
        }
        if (p.is_name()) {
            std::size_t s = i - 1;
            while (s >= b_ + 2 && t_[s - 1].is_symbol(".") && t_[s - 2].is_name())
                s -= 2;
            Chain c = read_chain(s);
            const ColumnInfo* ci = column_of(c);
            return ci && is_text(ci->type.type);
        }
        return false;
    }
    if (i + 1 >= e_)
        return false;
    const Token& n = t_[i + 1];
    if (n.kind == Tok::String || n.kind == Tok::NString)
        return true;
    if (n.kind == Tok::Variable) {
        std::optional<TypeInfo> ty = env_.variable_type(n.text);
        return ty && is_text(ty->type);
    }
    if (n.is_name() && !(i + 2 < e_ && t_[i + 2].is_symbol("("))) {
        const ColumnInfo* ci = column_of(read_chain(i + 1));
        return ci && is_text(ci->type.type);
    }
    return false;
}

std::string Translator::emit_literal(std::size_t i) {
    const Token& t = t_[i];
    std::string lit = t.kind == Tok::Variable ? t.text : quote_string(t.text);
    auto it = date_literal_.find(i);
    if (it == date_literal_.end())
        return lit;
    std::string from = t.kind == Tok::NString ? "nvarchar" : "varchar";
    if (t.kind == Tok::Variable) {
        std::optional<TypeInfo> ty = env_.variable_type(t.text);
        if (ty && is_date(ty->type)) // a typed date: only its form changes, never its reading
            return "tsql_date_cast(" + lit + ", '" + type_name(it->second) + "')";
        if (!ty || !is_text(ty->type))
            return lit;
        from = is_unicode(ty->type) ? "nvarchar" : "varchar";
    }
    return "tsql_datetime(" + lit + ", '" + type_name(it->second) + "', '" + from + "')";
}

bool Translator::is_date_literal(std::size_t i) const {
    const Token& t = t_[i];
    return t.kind == Tok::String || t.kind == Tok::NString || t.kind == Tok::Variable;
}

// An N'...' or an nvarchar variable on one side of <, >, <= or >=: SQL Server compares the
// other side, even a varchar column, as nvarchar, by the collation's Unicode rules.
bool Translator::unicode_ordering(std::size_t i, std::size_t b, std::size_t e) const {
    const Token& t = t_[i];
    if (date_literal_.count(i))
        return false;
    bool unicode = t.kind == Tok::NString;
    if (t.kind == Tok::Variable) {
        const std::optional<TypeInfo> ty = env_.variable_type(t.text);
        unicode = ty && is_unicode(ty->type);
    }
    const auto ordering = [&](std::size_t k) {
        const Token& o = t_[k];
        return o.kind == Tok::Symbol && (o.text == "<" || o.text == ">" || o.text == "<=" ||
                                         o.text == ">=" || o.text == "!<" || o.text == "!>");
    };
    return unicode && ((i > b && ordering(i - 1)) || (i + 1 < e && ordering(i + 1)));
}

std::string Translator::range(std::size_t b, std::size_t e, bool outer) {
    std::string out;
    struct Limit {
        int depth;
        std::string text;
    };
    std::vector<Limit> limits;
    int depth = 0;
    auto put = [&](const std::string& s) {
        if (!out.empty() && out.back() != '(' && s != ")" && s != "," && s != ".")
            out += ' ';
        out += s;
    };
    // What each parenthesis depth holds, for the orders SQL Server leaves open.
    struct Level {
        bool select = false, compound = false, top = false;
        bool ordered = false, in_order = false; // has an ORDER BY; is inside its terms
        bool in_from = false, joined = false;   // in its FROM list; that reads several tables
    };
    std::vector<Level> levels(1);
    const bool shuffle = env_.shuffled();
    // The ties of an ORDER BY come in an order of the statement's own. Not those of a join
    // without TOP: SQLite would then give up the order an index gives and could pick a
    // join order that reads one table once per row of the other.
    auto end_order = [&](int d) {
        Level& l = levels[static_cast<std::size_t>(d)];
        if (shuffle && l.in_order && !l.compound && (!l.select || !l.joined || l.top))
            out += ", standin_shuffle()";
        l.in_order = false;
    };
    auto end_level = [&](int d) {
        end_order(d);
        const Level& l = levels[static_cast<std::size_t>(d)];
        if (shuffle && l.select && !l.ordered && !l.compound && (l.top || (d == 0 && outer)))
            put("ORDER BY standin_shuffle()");
    };
    auto close_limits = [&](int d) {
        end_level(d);
        while (!limits.empty() && limits.back().depth == d) {
            put("LIMIT " + limits.back().text);
            limits.pop_back();
        }
    };
    for (std::size_t i = b; i < e;) {
        if (dropped_.count(i)) {
            ++i;
            continue;
        }
        const Token& t = t_[i];
        if (t.is("TOP") && i > b &&
            (t_[i - 1].is("SELECT") || t_[i - 1].is("DISTINCT") || t_[i - 1].is("ALL"))) {
            std::size_t j = i + 1;
            std::string n;
            if (t_[j].is_symbol("(")) {
                std::size_t close = match_paren(j);
                n = "(" + range(j + 1, close) + ")";
                j = close + 1;
            } else {
                n = t_[j].text; // a number or a @variable, spelled as it stands
                ++j;
            }
            if (t_[j].is("PERCENT"))
                throw err::not_supported("TOP ... PERCENT");
            if (t_[j].is("WITH") && t_[j + 1].is("TIES"))
                j += 2;
            limits.push_back({depth, n});
            levels[static_cast<std::size_t>(depth)].top = true;
            i = j;
            continue;
        }
        switch (t.kind) {
        case Tok::String:
        case Tok::NString:
        case Tok::Variable:
            put(emit_literal(i) + (unicode_ordering(i, b, e) ? " COLLATE " + std::string(kWordCollation)
                                                             : std::string()));
            ++i;
            continue;
        case Tok::Number:
            if (t.text.size() > 2 && (t.text[1] == 'x' || t.text[1] == 'X'))
                put("X'" + t.text.substr(2) + (t.text.size() % 2 ? "0" : "") + "'");
            else
                put(t.text);
            ++i;
            continue;
        case Tok::System: {
            std::string v = to_upper_ascii(t.text);
            if (v == "@@ROWCOUNT")
                put("tsql_rowcount()");
            else if (v == "@@TRANCOUNT")
                put("tsql_trancount()");
            else if (v == "@@ERROR")
                put("tsql_error()");
            else if (v == "@@SPID")
                put(std::to_string(env_.spid()));
            else if (v == "@@IDENTITY")
                put("last_insert_rowid()");
            else if (v == "@@VERSION")
                put(quote_string(version_text()));
            else if (v == "@@SERVERNAME")
                put("'STANDIN\\SQLEXPRESS'");
            else if (v == "@@SERVICENAME")
                put("'SQLEXPRESS'");
            else if (v == "@@LANGUAGE")
                put("tsql_language()");
            else if (v == "@@MAX_PRECISION")
                put("38");
            else
                throw err::must_declare(t.text);
            ++i;
            continue;
        }
        case Tok::Symbol:
            if (t.text == "(") {
                ++depth;
                levels.resize(static_cast<std::size_t>(depth) + 1);
                levels.back() = Level{};
                put("(");
            } else if (t.text == ")") {
                close_limits(depth);
                --depth;
                put(")");
            } else if (t.text == "," && levels[static_cast<std::size_t>(depth)].in_from) {
                levels[static_cast<std::size_t>(depth)].joined = true;
                put(",");
            } else if (t.text == "+" && (is_text_operand(i, true) || is_text_operand(i, false))) {
                put("||");
            } else if (t.text == "?" || t.text == "{" || t.text == "}") {
                throw err::syntax_near(t.text);
            } else if (t.text == "!<") {
                put(">=");
            } else if (t.text == "!>") {
                put("<=");
            } else {
                put(t.text);
            }
            ++i;
            continue;
        case Tok::Word:
        case Tok::Quoted: {
            if (t.kind == Tok::Word) {
                Level& level = levels[static_cast<std::size_t>(depth)];
                if (t.is("SELECT"))
                    level.select = true;
                else if (t.is("FROM"))
                    level.in_from = true;
                else if (t.is("JOIN") || t.is("APPLY"))
                    level.joined = true;
                else if (t.is("WHERE") || t.is("GROUP") || t.is("HAVING"))
                    level.in_from = false;
                if (t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT")) {
                    level.compound = true;
                    level.in_from = false;
                } else if (t.is("ORDER") && i + 1 < e && t_[i + 1].is("BY")) {
                    level.ordered = level.in_order = true;
                    level.in_from = false;
                } else if (t.is("OFFSET") || t.is("OPTION") || t.is("FOR")) {
                    end_order(depth);
                }
            }
            if (t.kind == Tok::Word && t.is("COLLATE") && i + 1 < e) {
                std::string name = to_upper_ascii(t_[i + 1].text);
                bool binary =
                    name.find("_CS") != std::string::npos || name.find("BIN") != std::string::npos;
                put(std::string("COLLATE ") + (binary ? "BINARY" : std::string(kCollation)));
                i += 2;
                continue;
            }
            if (t.kind == Tok::Word && t.is("CASE")) {
                // A CASE of text results compares by its results' collation, as a column
                // would: SQLite would otherwise compare it byte by byte.
                std::size_t end_at = case_end(i);
                if (std::string c = case_collation(i, end_at); !c.empty())
                    end_collation_[end_at] = c;
                put("CASE");
                ++i;
                continue;
            }
            if (t.kind == Tok::Word && t.is("END")) {
                auto it = end_collation_.find(i);
                put(it == end_collation_.end() ? std::string("END") : "END COLLATE " + it->second);
                ++i;
                continue;
            }
            if (t.kind == Tok::Word && t.is("CURRENT_TIMESTAMP")) {
                put("tsql_getdate()");
                ++i;
                continue;
            }
            if (t.kind == Tok::Word && i + 1 < e && t_[i + 1].is_symbol("(")) {
                std::string f;
                i = emit_function(i, e, f);
                put(f);
                continue;
            }
            std::string s;
            i = emit_chain(i, e, s);
            put(s);
            continue;
        }
        case Tok::End:
            ++i;
            continue;
        }
    }
    close_limits(depth);
    while (!limits.empty()) {
        put("LIMIT " + limits.back().text);
        limits.pop_back();
    }
    return out;
}

} // namespace standin
