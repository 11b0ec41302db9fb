// The statement forms: SELECT, INSERT, UPDATE and DELETE, and the result types of a
// select list.
#include "base/errors.h"
#include "translator.h"
#include "base/types.h"

namespace standin {

std::string version_text() {
    return "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n\tOct  8 2022 05:58:25 \n\t"
           "Copyright (C) 2022 Microsoft Corporation\n\tExpress Edition (64-bit) on Linux "
           "(sqlexpress-standin) <X64>";
}

// Dates: a text compared with a date column is read as a date by the session's rules.
void Translator::mark_dates() {
    for (std::size_t i = b_ + 1; i + 1 < e_; ++i) {
        const Token& t = t_[i];
        auto chain_type_before = [&](std::size_t end) -> const ColumnInfo* {
            std::size_t s = end - 1;
            if (!t_[s].is_name())
                return nullptr;
            while (s >= b_ + 2 && t_[s - 1].is_symbol(".") && t_[s - 2].is_name())
                s -= 2;
            Chain c = read_chain(s);
            return c.end == end ? column_of(c) : nullptr;
        };
        if (is_comparison(t)) {
            if (is_date_literal(i + 1) && !(i + 2 < e_ && t_[i + 2].is_symbol("."))) {
                if (const ColumnInfo* ci = chain_type_before(i); ci && is_date(ci->type.type))
                    date_literal_[i + 1] = ci->type.type;
            }
            if (is_date_literal(i - 1) && t_[i + 1].is_name()) {
                Chain c = read_chain(i + 1);
                if (const ColumnInfo* ci = column_of(c); ci && is_date(ci->type.type))
                    date_literal_[i - 1] = ci->type.type;
            }
        } else if (t.is("BETWEEN")) {
            if (const ColumnInfo* ci = chain_type_before(i); ci && is_date(ci->type.type)) {
                if (is_date_literal(i + 1))
                    date_literal_[i + 1] = ci->type.type;
                if (i + 3 < e_ && t_[i + 2].is("AND") && is_date_literal(i + 3))
                    date_literal_[i + 3] = ci->type.type;
            }
        } else if (t.is("IN") && t_[i + 1].is_symbol("(")) {
            std::size_t at = t_[i - 1].is("NOT") ? i - 1 : i;
            if (const ColumnInfo* ci = chain_type_before(at); ci && is_date(ci->type.type)) {
                std::size_t close = match_paren(i + 1);
                for (std::size_t k = i + 2; k < close; ++k)
                    if (is_date_literal(k) &&
                        (t_[k - 1].is_symbol(",") || t_[k - 1].is_symbol("(")))
                        date_literal_[k] = ci->type.type;
            }
        }
    }
}

Translated Translator::statement() {
    mark_dates();
    const Token& first = t_[b_];
    if (first.is("INSERT"))
        return insert();
    if (first.is("UPDATE"))
        return update_or_delete(true);
    if (first.is("DELETE"))
        return update_or_delete(false);
    Translated out;
    const bool query = first.is("SELECT") || first.is("WITH");
    out.sql = range(b_, e_, query);
    out.is_query = query;
    if (out.is_query)
        out.hints = select_hints(b_);
    out.tables = refs_;
    return out;
}

Translated Translator::condition() {
    mark_dates();
    Translated out;
    out.sql = "SELECT CASE WHEN " + range(b_, e_) + " THEN 1 ELSE 0 END";
    out.is_query = true;
    out.tables = refs_;
    return out;
}

Translated Translator::insert() {
    Translated out;
    out.is_insert = true;
    std::size_t i = b_ + 1;
    if (t_[i].is("INTO"))
        ++i;
    auto ref = ref_at_.find(i);
    if (ref == ref_at_.end())
        throw err::syntax_near(t_[i].text);
    const TableRef& r = refs_[ref->second];
    std::string target;
    i = emit_chain(i, e_, target);
    std::vector<std::string> cols;
    bool explicit_cols = false;
    if (t_[i].is_symbol("(") && !t_[i + 1].is("SELECT")) {
        std::size_t close = match_paren(i);
        explicit_cols = true;
        for (std::size_t k = i + 1; k < close; ++k) {
            if (t_[k].is_symbol(","))
                continue;
            if (!t_[k].is_name())
                throw err::syntax_near(t_[k].text);
            Chain c = read_chain(k);
            const std::string& name = c.parts.back();
            if (!r.info.column(name))
                throw err::invalid_column(name);
            cols.push_back(name);
            k = c.end - 1;
        }
        i = close + 1;
    }
    const ColumnInfo* identity = r.info.identity();
    bool allow_identity = identity && env_.identity_insert(r.info.name);
    if (identity && explicit_cols && !allow_identity) {
        for (const std::string& c : cols)
            if (iequals(c, identity->name))
                throw err::identity_insert(r.info.name);
    }
    if (!explicit_cols && identity && !allow_identity) {
        for (const ColumnInfo& c : r.info.columns)
            if (!c.identity)
                cols.push_back(c.name);
        explicit_cols = true;
    }
    // A date text in VALUES is converted as it goes in, rather than by the table's trigger
    // afterwards: the same reading, without rewriting each row.
    if (t_[i].is("VALUES")) {
        std::vector<const ColumnInfo*> targets;
        if (explicit_cols) {
            for (const std::string& c : cols)
                targets.push_back(r.info.column(c));
        } else {
            for (const ColumnInfo& c : r.info.columns)
                targets.push_back(&c);
        }
        std::size_t k = i + 1;
        while (k < e_ && t_[k].is_symbol("(")) {
            std::size_t close = match_paren(k);
            std::size_t n = 0;
            for (const auto& [ib, ie] : items(k + 1, close)) {
                if (ie == ib + 1 && n < targets.size() && targets[n] &&
                    is_date(targets[n]->type.type) && is_date_literal(ib))
                    date_literal_[ib] = targets[n]->type.type;
                ++n;
            }
            k = close + 1;
            if (k < e_ && t_[k].is_symbol(","))
                ++k;
        }
    }
    // The same for the values of INSERT ... SELECT that are a variable or a literal.
    if (t_[i].is("SELECT") && find_top_level(i, e_, "UNION") == e_) {
        std::vector<const ColumnInfo*> targets;
        if (explicit_cols) {
            for (const std::string& c : cols)
                targets.push_back(r.info.column(c));
        } else {
            for (const ColumnInfo& c : r.info.columns)
                targets.push_back(&c);
        }
        std::size_t k = i + 1;
        if (t_[k].is("DISTINCT") || t_[k].is("ALL"))
            ++k;
        if (t_[k].is("TOP"))
            k = t_[k + 1].is_symbol("(") ? match_paren(k + 1) + 1 : k + 2;
        std::size_t n = 0;
        for (const auto& [ib, ie] : items(k, find_top_level(k, e_, "FROM"))) {
            if (ie == ib + 1 && n < targets.size() && targets[n] &&
                is_date(targets[n]->type.type) && is_date_literal(ib))
                date_literal_[ib] = targets[n]->type.type;
            ++n;
        }
    }
    out.sql = "INSERT INTO " + target;
    if (explicit_cols) {
        out.sql += " (";
        for (std::size_t k = 0; k < cols.size(); ++k)
            out.sql += (k ? ", " : "") + quote_ident(cols[k]);
        out.sql += ")";
    }
    if (t_[i].is("DEFAULT") && t_[i + 1].is("VALUES"))
        out.sql += " DEFAULT VALUES";
    else
        out.sql += " " + range(i, e_, true); // the rows go in in any order
    out.tables = refs_;
    out.target = static_cast<int>(ref->second);
    return out;
}

std::vector<ResultHint> Translator::select_hints(std::size_t select_at) {
    std::size_t i = select_at + 1;
    if (t_[i].is("DISTINCT") || t_[i].is("ALL"))
        ++i;
    if (t_[i].is("TOP")) {
        i += 1;
        i = t_[i].is_symbol("(") ? match_paren(i) + 1 : i + 1;
        if (t_[i].is("WITH") && t_[i + 1].is("TIES"))
            i += 2;
    }
    std::size_t end = find_top_level(i, e_, "FROM");
    std::vector<ResultHint> hints;
    int depth = 0;
    std::size_t item = i;
    for (std::size_t k = i; k <= end; ++k) {
        if (k < end && t_[k].is_symbol("("))
            ++depth;
        else if (k < end && t_[k].is_symbol(")"))
            --depth;
        if (k != end && !(depth == 0 && t_[k].is_symbol(",")))
            continue;
        if (item >= k)
            return {};
        std::size_t ie = k;
        ResultHint h;
        // An alias: "expr AS name", "expr name", or "name = expr".
        if (ie - item >= 2 && t_[ie - 1].is_name() && t_[ie - 2].is("AS")) {
            h.has_name = true;
            ie -= 2;
        } else if (ie - item >= 2 && t_[ie - 1].is_name() && !t_[ie - 2].is_symbol(".") &&
                   !t_[ie - 2].is_symbol("(") && !is_comparison(t_[ie - 2]) &&
                   (t_[ie - 2].is_symbol(")") || t_[ie - 2].is_name() ||
                    t_[ie - 2].kind == Tok::String || t_[ie - 2].kind == Tok::NString ||
                    t_[ie - 2].kind == Tok::Number) &&
                   !t_[ie - 1].is("END")) {
            h.has_name = true;
            ie -= 1;
        } else if (ie - item >= 3 && t_[item].is_name() && t_[item + 1].is_symbol("=")) {
            h.has_name = true;
            item += 2;
        }
        if (t_[item].is_symbol("*") || (t_[item].is_name() && read_chain(item).star))
            return {};
        if (t_[item].is_name() && read_chain(item).end == ie && !t_[item].is("NULL"))
            h.has_name = true;
        h.type = item_type(item, ie);
        hints.push_back(h);
        item = k + 1;
    }
    return hints;
}

std::optional<TypeInfo> Translator::item_type(std::size_t b, std::size_t e) {
    while (e - b >= 2 && t_[b].is_symbol("(") && match_paren(b) == e - 1) {
        ++b;
        --e;
    }
    if (e - b == 1) {
        const Token& t = t_[b];
        if (t.kind == Tok::String || t.kind == Tok::NString) {
            TypeInfo ty;
            ty.type = t.kind == Tok::String ? SqlType::VarChar : SqlType::NVarChar;
            ty.length = std::max<int>(1, static_cast<int>(t.text.size()));
            return ty;
        }
        if (t.kind == Tok::Number) {
            TypeInfo ty;
            std::size_t dot = t.text.find('.');
            if (t.text.find_first_of("eE") != std::string::npos && t.text[1] != 'x') {
                ty.type = SqlType::Float;
            } else if (dot != std::string::npos) {
                ty.type = SqlType::Decimal;
                ty.scale = static_cast<int>(t.text.size() - dot - 1);
                ty.precision = std::max<int>(static_cast<int>(t.text.size() - 1), 1);
            } else {
                ty.type = t.text.size() > 9 ? SqlType::BigInt : SqlType::Int;
            }
            return ty;
        }
        if (t.kind == Tok::System) {
            TypeInfo ty;
            std::string v = to_upper_ascii(t.text);
            ty.type = v == "@@SPID" ? SqlType::SmallInt : SqlType::Int;
            if (v == "@@VERSION" || v == "@@SERVERNAME" || v == "@@SERVICENAME" ||
                v == "@@LANGUAGE") {
                ty.type = SqlType::NVarChar;
                ty.length = v == "@@VERSION" ? 300 : 128;
            }
            return ty;
        }
        if (t.kind == Tok::Variable)
            return env_.variable_type(t.text);
    }
    if (t_[b].is("CASE") && case_end(b) == e - 1) {
        // The type of its first result whose type the text tells.
        int nested = 0;
        for (std::size_t k = b + 1; k < e - 1; ++k) {
            if (t_[k].is("CASE"))
                ++nested;
            else if (t_[k].is("END"))
                --nested;
            else if (nested == 0 && (t_[k].is("THEN") || t_[k].is("ELSE"))) {
                std::size_t r = k + 1;
                int inner = 0, depth = 0;
                for (; r < e - 1; ++r) {
                    if (t_[r].is("CASE"))
                        ++inner;
                    else if (t_[r].is("END"))
                        --inner;
                    else if (t_[r].is_symbol("("))
                        ++depth;
                    else if (t_[r].is_symbol(")"))
                        --depth;
                    else if (inner == 0 && depth == 0 && (t_[r].is("WHEN") || t_[r].is("ELSE")))
                        break;
                }
                if (std::optional<TypeInfo> ty = item_type(k + 1, r))
                    return ty;
            }
        }
        return std::nullopt;
    }
    if (t_[b].is_name()) {
        Chain c = read_chain(b);
        if (c.end == e) {
            if (const ColumnInfo* ci = column_of(c))
                return ci->type;
            return std::nullopt;
        }
        if (c.parts.size() == 1 && t_[c.end].is_symbol("(") && match_paren(c.end) == e - 1) {
            const Token& f = t_[b];
            std::size_t arg_b = c.end + 1, arg_e = e - 1;
            int depth = 0;
            std::size_t first_e = arg_e;
            for (std::size_t k = arg_b; k < arg_e; ++k) {
                if (t_[k].is_symbol("("))
                    ++depth;
                else if (t_[k].is_symbol(")"))
                    --depth;
                else if (depth == 0 && t_[k].is_symbol(",")) {
                    first_e = k;
                    break;
                }
            }
            TypeInfo ty;
            if (f.is("COUNT") || f.is("LEN") || f.is("CHARINDEX") || f.is("DATALENGTH") ||
                f.is("YEAR") || f.is("MONTH") || f.is("DAY") || f.is("DATEDIFF") ||
                f.is("DATEPART") || f.is("DB_ID") || f.is("ROW_NUMBER") ||
                f.is("BINARY_CHECKSUM") || f.is("CHECKSUM_AGG")) {
                ty.type = SqlType::Int;
                return ty;
            }
            if (f.is("COUNT_BIG")) {
                ty.type = SqlType::BigInt;
                return ty;
            }
            if (f.is("GETDATE") || f.is("GETUTCDATE")) {
                ty.type = SqlType::DateTime;
                ty.scale = 3;
                return ty;
            }
            if (f.is("CAST") || f.is("CONVERT")) {
                std::size_t k = f.is("CONVERT") ? arg_b : arg_e;
                if (f.is("CAST")) {
                    for (std::size_t j = arg_b; j < arg_e; ++j)
                        if (t_[j].is("AS"))
                            k = j + 1;
                }
                return k < arg_e ? type_from_tokens(t_, k) : std::nullopt;
            }
            if (f.is("DATEADD")) {
                std::vector<std::pair<std::size_t, std::size_t>> args = items(arg_b, arg_e);
                std::optional<TypeInfo> date =
                    args.size() == 3 ? item_type(args[2].first, args[2].second) : std::nullopt;
                if (date && is_date(date->type))
                    return date;
                ty.type = SqlType::DateTime;
                ty.scale = 3;
                return ty;
            }
            if (f.is("CONCAT")) {
                ty.type = SqlType::NVarChar;
                ty.length = 4000;
                return ty;
            }
            std::optional<TypeInfo> arg =
                arg_b < first_e ? item_type(arg_b, first_e) : std::nullopt;
            if (f.is("SUM") || f.is("AVG")) {
                if (!arg)
                    return std::nullopt;
                if (arg->type == SqlType::Decimal || arg->type == SqlType::Numeric) {
                    arg->precision = 38;
                } else if (arg->type == SqlType::TinyInt || arg->type == SqlType::SmallInt ||
                           arg->type == SqlType::Bit) {
                    arg->type = SqlType::Int;
                } else if (arg->type == SqlType::Real) {
                    arg->type = SqlType::Float;
                } else if (arg->type == SqlType::SmallMoney) {
                    arg->type = SqlType::Money;
                }
                return arg;
            }
            if (f.is("MIN") || f.is("MAX") || f.is("ISNULL") || f.is("COALESCE") ||
                f.is("NULLIF"))
                return arg;
            if (f.is("UPPER") || f.is("LOWER") || f.is("LTRIM") || f.is("RTRIM") || f.is("TRIM") ||
                f.is("LEFT") || f.is("RIGHT") || f.is("SUBSTRING") || f.is("REPLACE")) {
                // Of a varying length, a char(n) argument's included: no padding comes back.
                if (arg && is_text(arg->type)) {
                    if (arg->type == SqlType::Char)
                        arg->type = SqlType::VarChar;
                    else if (arg->type == SqlType::NChar)
                        arg->type = SqlType::NVarChar;
                    return arg;
                }
                ty.type = SqlType::NVarChar;
                ty.length = 4000;
                return ty;
            }
        }
    }
    return std::nullopt;
}

Translated translate_statement(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                               TranslateEnv& env) {
    return Translator(tokens, begin, end, env).statement();
}

Translated translate_condition(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                               TranslateEnv& env) {
    return Translator(tokens, begin, end, env).condition();
}

std::string translate_expression(const std::vector<Token>& tokens, std::size_t begin,
                                 std::size_t end, TranslateEnv& env) {
    return Translator(tokens, begin, end, env).expression();
}

} // namespace standin
