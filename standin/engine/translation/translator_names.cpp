// Names, functions and casts in translated statements.
#include "base/errors.h"
#include "translator.h"
#include "base/types.h"

#include <array>

namespace standin {
namespace {

constexpr std::array<std::string_view, 30> kSqliteOnly{
    "limit",   "offset",   "glob",    "regexp",    "match",   "indexed", "returning", "raise",
    "abort",   "fail",     "ignore",  "pragma",    "vacuum",  "analyze", "attach",    "detach",
    "instead", "conflict", "nothing", "generated", "always",  "others",  "exclude",   "ties",
    "nulls",   "window",   "filter",  "temp",      "virtual", "without"};

struct FnMap {
    std::string_view tsql;
    std::string_view sqlite;
};

constexpr std::array<FnMap, 21> kFunctions{{
    {"OBJECT_ID", "tsql_object_id"},
    {"ISNULL", "ifnull"},
    {"LEN", "tsql_len"},
    {"GETDATE", "tsql_getdate"},
    {"GETUTCDATE", "tsql_getdate"},
    {"SYSDATETIME", "tsql_getdate"},
    {"LEFT", "tsql_left"},
    {"RIGHT", "tsql_right"},
    {"CHARINDEX", "tsql_charindex"},
    {"YEAR", "tsql_year"},
    {"MONTH", "tsql_month"},
    {"DAY", "tsql_day"},
    {"SUBSTRING", "substr"},
    {"DATALENGTH", "length"},
    {"COUNT_BIG", "count"},
    {"CEILING", "ceil"},
    {"NEWID", "tsql_newid"},
    {"SCOPE_IDENTITY", "last_insert_rowid"},
    {"IDENT_CURRENT", "tsql_ident_current"},
    {"IS_SRVROLEMEMBER", "tsql_is_srvrolemember"},
    {"HAS_PERMS_BY_NAME", "tsql_has_perms_by_name"},
}};

bool sqlite_only(std::string_view w) {
    for (std::string_view k : kSqliteOnly)
        if (iequals(k, w))
            return true;
    return false;
}

} // namespace

std::optional<TypeInfo> type_from_tokens(const std::vector<Token>& t, std::size_t& i) {
    if (!t[i].is_name())
        return std::nullopt;
    std::string name = t[i].text;
    ++i;
    if (t[i].is_symbol(".") && t[i + 1].is_name()) { // sys.int, dbo.x
        name = t[i + 1].text;
        i += 2;
    }
    int a = 0, b = 0;
    bool args = false;
    if (t[i].is_symbol("(")) {
        args = true;
        ++i;
        if (t[i].is("MAX")) {
            a = -1;
            ++i;
        } else if (t[i].kind == Tok::Number) {
            a = std::stoi(t[i].text);
            ++i;
        }
        if (t[i].is_symbol(",") && t[i + 1].kind == Tok::Number) {
            b = std::stoi(t[i + 1].text);
            i += 2;
        }
        if (!t[i].is_symbol(")"))
            throw err::syntax_near(t[i].text);
        ++i;
    }
    if (iequals(name, "DOUBLE") && t[i].is("PRECISION"))
        ++i, name = "float";
    return make_type(name, a, b, args);
}

std::size_t Translator::emit_chain(std::size_t i, std::size_t e, std::string& out) {
    (void)e;
    auto ref = ref_at_.find(i);
    Chain c = read_chain(i);
    if (ref != ref_at_.end()) {
        const TableRef& r = refs_[ref->second];
        out = (r.schema == "main" ? "" : quote_ident(r.schema) + ".") + quote_ident(r.info.name);
        return c.end;
    }
    if (c.parts.size() == 1 && !c.star) {
        const Token& t = t_[i];
        if (t.kind == Tok::Word && !sqlite_only(t.text))
            out = t.text;
        else
            out = quote_ident(t.text);
        return c.end;
    }
    // A column (or t.*) with its qualifiers: db.schema.table.column, schema.table.column,
    // table.column. The schema goes; a database becomes its attached schema.
    std::vector<std::string> parts = c.parts;
    std::string prefix;
    if (parts.size() == 4 || (parts.size() == 3 && c.star)) {
        std::optional<std::string> schema = env_.schema_for(parts[0]);
        if (!schema)
            throw err::invalid_object(parts[0] + "." + parts[1] + "." + parts[2]);
        if (*schema != "main")
            prefix = quote_ident(*schema) + ".";
        parts.erase(parts.begin(), parts.begin() + 2);
    } else if (parts.size() == 3) {
        parts.erase(parts.begin());
    }
    if (parts.size() > 2)
        throw err::syntax_near(t_[i].text);
    std::string s = prefix;
    for (std::size_t k = 0; k < parts.size(); ++k)
        s += (k ? "." : "") + quote_ident(parts[k]);
    if (c.star)
        s += ".*";
    out = s;
    return c.end;
}

std::size_t Translator::emit_function(std::size_t i, std::size_t e, std::string& out) {
    const Token& name = t_[i];
    if (name.is("CAST"))
        return emit_cast(i, e, out, false);
    if (name.is("CONVERT"))
        return emit_cast(i, e, out, true);
    if (name.is("BINARY_CHECKSUM") || name.is("CHECKSUM_AGG"))
        return emit_checksum(i, out);
    std::size_t close = match_paren(i + 1);
    if (name.is("DB_NAME") && close == i + 2) {
        out = quote_string(env_.current_database());
        return close + 1;
    }
    if ((name.is("SUSER_SNAME") || name.is("SUSER_NAME")) && close == i + 2) {
        out = quote_string(env_.login_name());
        return close + 1;
    }
    if (name.is("USER_NAME") && close == i + 2) {
        out = "'dbo'";
        return close + 1;
    }
    if (name.is("DATEADD") || name.is("DATEDIFF") || name.is("DATEPART"))
        return emit_date_function(i, close, out);
    if (name.is("CONCAT")) {
        out = emit_concat(i, close);
        return close + 1;
    }
    if (name.is("DB_ID")) {
        if (close == i + 2)
            out = std::to_string(env_.database_id(env_.current_database()).value_or(0));
        else
            out = "tsql_db_id(" + range(i + 2, close) + ")";
        return close + 1;
    }
    // DATALENGTH counts bytes: two for each character of an n-type, one otherwise.
    if (name.is("DATALENGTH") && close > i + 2) {
        const std::optional<TypeInfo> type = item_type(i + 2, close);
        const bool wide = type && (type->type == SqlType::NChar || type->type == SqlType::NVarChar ||
                                   type->type == SqlType::NText);
        out = std::string(wide ? "2 * " : "") + "length(" + range(i + 2, close) + ")";
        if (wide)
            out = "(" + out + ")";
        return close + 1;
    }
    std::string fn = name.text;
    for (const FnMap& m : kFunctions)
        if (name.is(m.tsql))
            fn = std::string(m.sqlite);
    out = fn + "(" + range(i + 2, close) + ")";
    if (keeps_collation(name))
        if (std::string c = collation_of(i, close + 1); !c.empty())
            out += " COLLATE " + c;
    return close + 1;
}

// CAST(x AS type) and CONVERT(type, x [, style]) as SQLite casts, with dates read by the
// session's rules and text cut to its length as SQL Server does.
std::size_t Translator::emit_cast(std::size_t i, std::size_t e, std::string& out, bool convert) {
    (void)e;
    std::size_t close = match_paren(i + 1);
    std::size_t expr_b, expr_e, type_at;
    std::string style; // CONVERT's third argument
    if (convert) {
        type_at = i + 2;
        std::size_t k = type_at;
        type_from_tokens(t_, k);
        if (!t_[k].is_symbol(","))
            throw err::syntax_near(t_[k].text);
        expr_b = k + 1;
        std::vector<std::pair<std::size_t, std::size_t>> args = items(expr_b, close);
        expr_e = args[0].second;
        if (args.size() > 1)
            style = range(args[1].first, args[1].second);
    } else {
        expr_b = i + 2;
        expr_e = close;
        int depth = 0;
        for (std::size_t j = expr_b; j < close; ++j) {
            if (t_[j].is_symbol("("))
                ++depth;
            else if (t_[j].is_symbol(")"))
                --depth;
            else if (depth == 0 && t_[j].is("AS"))
                expr_e = j;
        }
        type_at = expr_e + 1;
    }
    std::size_t k = type_at;
    std::optional<TypeInfo> type = type_from_tokens(t_, k);
    if (!type)
        throw make_error(243, 16, 1, "Type " + t_[type_at].text + " is not a defined system type.",
                         Abort::Batch);
    std::string x = range(expr_b, expr_e);
    const ColumnInfo* source = t_[expr_b].is_name() && read_chain(expr_b).end == expr_e
                                   ? column_of(read_chain(expr_b))
                                   : nullptr;
    if (is_date(type->type) && source && is_date(source->type.type)) {
        out = "tsql_date_cast(" + x + ", '" + type_name(type->type) + "')"; // a value, not a text
    } else if (is_date(type->type)) {
        out = style.empty() ? "tsql_datetime(" + x + ", '" + type_name(type->type) + "')"
                            : "tsql_datetime_style(" + x + ", '" + type_name(type->type) + "', " +
                                  style + ")";
    } else if (is_text(type->type)) {
        out =
            style.empty() ? "CAST(" + x + " AS TEXT)" : "tsql_style_text(" + x + ", " + style + ")";
        if (type->length > 0)
            out = "substr(" + out + ", 1, " + std::to_string(type->length) + ")";
    } else if (type->type == SqlType::Float || type->type == SqlType::Real) {
        out = "CAST(" + x + " AS REAL)";
    } else if (type->type == SqlType::Decimal || type->type == SqlType::Numeric ||
               type->type == SqlType::Money ||
               type->type == SqlType::SmallMoney) {
        out = "round(CAST(" + x + " AS REAL), " + std::to_string(type->scale) + ")";
    } else if (type->type == SqlType::Bit) {
        out = "(CASE WHEN (" + x + ") IS NULL THEN NULL WHEN CAST(" + x +
              " AS REAL) <> 0 THEN 1 ELSE 0 END)";
    } else if (type->type == SqlType::Binary || type->type == SqlType::VarBinary) {
        out = "CAST(" + x + " AS BLOB)";
    } else {
        out = "CAST(" + x + " AS INTEGER)";
    }
    return close + 1;
}

} // namespace standin
