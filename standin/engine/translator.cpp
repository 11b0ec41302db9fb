#include "translator.h"

#include "batch.h"
#include "errors.h"
#include "sqlite_db.h"
#include "types.h"

#include <array>

namespace standin {
namespace {

// Words after a table name that are not its alias.
constexpr std::array<std::string_view, 29> kNotAlias{
    "WHERE",  "JOIN",    "INNER",   "LEFT",   "RIGHT",     "FULL", "CROSS", "OUTER",
    "ON",     "GROUP",   "ORDER",   "HAVING", "UNION",     "SET",  "WITH",  "VALUES",
    "SELECT", "DEFAULT", "OPTION",  "EXCEPT", "INTERSECT", "FOR",  "FROM",  "OUTPUT",
    "AS",     "EXEC",    "EXECUTE", "INTO",   "APPLY"};

bool one_of(const Token& t, const auto& words) {
    for (std::string_view w : words)
        if (t.is(w))
            return true;
    return false;
}

} // namespace

bool is_comparison(const Token& t) {
    return t.kind == Tok::Symbol &&
           (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
            t.text == "<=" || t.text == ">=" || t.text == "!<" || t.text == "!>");
}

namespace {

bool is_schema_word(std::string_view s) {
    return s.empty() || iequals(s, "dbo") || iequals(s, "sys") || iequals(s, "INFORMATION_SCHEMA");
}

} // namespace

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
            i = table_list(j, false) - 1;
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
        } else if (j < e_ && t_[j].is_name() && !one_of(t_[j], kNotAlias) &&
                   !starts_statement(t_[j])) {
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
    if (iequals(schema, "sys") || iequals(schema, "INFORMATION_SCHEMA") ||
        (iequals(schema, "dbo") && iequals(name, "sysdatabases"))) {
        std::optional<std::string> view = env_.catalog_view(db, schema, name);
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
        if (!ty || !is_text(ty->type))
            return lit; // a typed date parameter is already a date
        from = is_unicode(ty->type) ? "nvarchar" : "varchar";
    }
    return "tsql_datetime(" + lit + ", '" + type_name(it->second) + "', '" + from + "')";
}

bool Translator::is_date_literal(std::size_t i) const {
    const Token& t = t_[i];
    return t.kind == Tok::String || t.kind == Tok::NString || t.kind == Tok::Variable;
}

std::string Translator::range(std::size_t b, std::size_t e) {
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
    auto close_limits = [&](int d) {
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
                n = t_[j].kind == Tok::Variable ? t_[j].text : t_[j].text;
                ++j;
            }
            if (t_[j].is("PERCENT"))
                throw err::not_supported("TOP ... PERCENT");
            if (t_[j].is("WITH") && t_[j + 1].is("TIES"))
                j += 2;
            limits.push_back({depth, n});
            i = j;
            continue;
        }
        switch (t.kind) {
        case Tok::String:
        case Tok::NString:
            put(emit_literal(i));
            ++i;
            continue;
        case Tok::Variable:
            put(emit_literal(i));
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
                put("'us_english'");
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
                put("(");
            } else if (t.text == ")") {
                close_limits(depth);
                --depth;
                put(")");
            } else if (t.text == "+" && (is_text_operand(i, true) || is_text_operand(i, false))) {
                put("||");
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
            if (t.kind == Tok::Word && t.is("COLLATE") && i + 1 < e) {
                std::string name = to_upper_ascii(t_[i + 1].text);
                bool binary =
                    name.find("_CS") != std::string::npos || name.find("BIN") != std::string::npos;
                put(std::string("COLLATE ") + (binary ? "BINARY" : std::string(kCollation)));
                i += 2;
                continue;
            }
            if (t.kind == Tok::Word && t.is("CURRENT_TIMESTAMP")) {
                put("tsql_getdate()");
                ++i;
                continue;
            }
            if (t.kind == Tok::Word && i + 1 < e && t_[i + 1].is_symbol("(") &&
                (i + 2 >= e || true)) {
                Chain c = read_chain(i);
                if (c.parts.size() == 1) {
                    std::string f;
                    i = emit_function(i, e, f);
                    put(f);
                    continue;
                }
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
