// The T-SQL functions that need more than a new name: the date arithmetic (DATEADD,
// DATEDIFF, DATEPART), CONCAT, and the collation that text functions and CASE keep.
#include "base/errors.h"
#include "base/sqlite_db.h"
#include "translator.h"
#include "base/types.h"

#include <array>

namespace standin {
namespace {

// A datepart as written (year, yy, yyyy, ...) under its one name; "" when it is none.
std::string date_part_name(std::string_view written) {
    struct Part {
        std::string_view name;
        std::array<std::string_view, 3> abbreviations;
    };
    static constexpr std::array<Part, 13> kParts{{
        {"year", {"yy", "yyyy", ""}},
        {"quarter", {"qq", "q", ""}},
        {"month", {"mm", "m", ""}},
        {"dayofyear", {"dy", "y", ""}},
        {"day", {"dd", "d", ""}},
        {"week", {"wk", "ww", ""}},
        {"weekday", {"dw", "w", ""}},
        {"hour", {"hh", "", ""}},
        {"minute", {"mi", "n", ""}},
        {"second", {"ss", "s", ""}},
        {"millisecond", {"ms", "", ""}},
        {"microsecond", {"mcs", "", ""}},
        {"nanosecond", {"ns", "", ""}},
    }};
    for (const Part& p : kParts) {
        if (iequals(written, p.name))
            return std::string(p.name);
        for (std::string_view a : p.abbreviations)
            if (!a.empty() && iequals(written, a))
                return std::string(p.name);
    }
    return "";
}

} // namespace

bool keeps_collation(const Token& name) {
    static constexpr std::array<std::string_view, 12> kKeeping{
        "ISNULL", "COALESCE", "NULLIF", "UPPER", "LOWER",     "LTRIM",
        "RTRIM",  "TRIM",     "LEFT",   "RIGHT", "SUBSTRING", "REPLACE"};
    for (std::string_view k : kKeeping)
        if (name.is(k))
            return true;
    return false;
}

std::string Translator::collation_of(std::size_t b, std::size_t e) {
    while (e - b >= 2 && t_[b].is_symbol("(") && match_paren(b) == e - 1) {
        ++b;
        --e;
    }
    if (e <= b)
        return "";
    std::optional<TypeInfo> type = item_type(b, e);
    if (!type || !is_text(type->type))
        return "";
    if (t_[b].is_name()) {
        Chain c = read_chain(b);
        if (c.end == e) {
            const ColumnInfo* ci = column_of(c);
            if (ci && ci->binary)
                return "BINARY";
            return std::string(ci && is_unicode(ci->type.type) ? kWordCollation : kCollation);
        }
        if (c.parts.size() == 1 && t_[c.end].is_symbol("(") && match_paren(c.end) == e - 1 &&
            keeps_collation(t_[b])) {
            for (const auto& [ab, ae] : items(c.end + 1, e - 1))
                if (std::string k = collation_of(ab, ae); !k.empty())
                    return k;
        }
    }
    // Literals and variables: the database's collation, by the rules of their kind of text.
    return std::string(is_unicode(type->type) ? kWordCollation : kCollation);
}

std::size_t Translator::case_end(std::size_t case_at) const {
    int depth = 0;
    for (std::size_t k = case_at; k < e_; ++k) {
        if (t_[k].is("CASE"))
            ++depth;
        else if (t_[k].is("END") && --depth == 0)
            return k;
    }
    throw err::syntax_near_end();
}

// The collation of the first result of a CASE that is text ("" when none is).
std::string Translator::case_collation(std::size_t case_at, std::size_t end_at) {
    std::size_t branch = 0; // where the current THEN/ELSE result starts, 0 outside one
    int nested = 0, depth = 0;
    for (std::size_t k = case_at + 1; k <= end_at; ++k) {
        const Token& t = t_[k];
        bool boundary = nested == 0 && depth == 0 &&
                        (t.is("WHEN") || t.is("THEN") || t.is("ELSE") || k == end_at);
        if (boundary) {
            if (branch != 0)
                if (std::string c = collation_of(branch, k); !c.empty())
                    return c;
            branch = t.is("THEN") || t.is("ELSE") ? k + 1 : 0;
            continue;
        }
        if (t.is("CASE"))
            ++nested;
        else if (t.is("END"))
            --nested;
        else if (t.is_symbol("("))
            ++depth;
        else if (t.is_symbol(")"))
            --depth;
    }
    return "";
}

// DATEADD(part, n, date), DATEDIFF(part, start, end), DATEPART(part, date). A date given as
// text is read as a datetime by the session's DATEFORMAT, as SQL Server converts it.
std::size_t Translator::emit_date_function(std::size_t i, std::size_t close, std::string& out) {
    const std::string fname = to_lower_ascii(t_[i].text);
    const std::vector<std::pair<std::size_t, std::size_t>> args = items(i + 2, close);
    const std::size_t want = fname == "datepart" ? 2 : 3;
    if (args.size() != want || args[0].first == args[0].second)
        throw make_error(174, 15, 1,
                         "The " + fname + " function requires " + std::to_string(want) +
                             " argument(s).",
                         Abort::Batch);
    const auto [pb, pe] = args[0];
    std::string part = pe == pb + 1 && t_[pb].is_name() ? date_part_name(t_[pb].text) : "";
    if (part.empty())
        throw make_error(155, 15, 1,
                         "'" + t_[pb].text + "' is not a recognized " + fname + " option.",
                         Abort::Batch);
    const auto date_arg = [&](std::size_t ab, std::size_t ae, SqlType* type) {
        std::optional<TypeInfo> ty = item_type(ab, ae);
        std::string x = range(ab, ae);
        if (ty && is_date(ty->type)) {
            *type = ty->type;
            return x;
        }
        *type = SqlType::DateTime;
        return "tsql_datetime(" + x + ", 'datetime')";
    };
    SqlType type = SqlType::DateTime;
    if (fname == "dateadd") {
        std::string n = range(args[1].first, args[1].second);
        std::string d = date_arg(args[2].first, args[2].second, &type);
        out = "tsql_dateadd('" + part + "', " + n + ", " + d + ", '" + type_name(type) + "')";
    } else if (fname == "datediff") {
        std::string a = date_arg(args[1].first, args[1].second, &type);
        std::string d = date_arg(args[2].first, args[2].second, &type);
        out = "tsql_datediff('" + part + "', " + a + ", " + d + ")";
    } else {
        out = "tsql_datepart('" + part + "', " + date_arg(args[1].first, args[1].second, &type) +
              ")";
    }
    return close + 1;
}

// The text form SQL Server gives a value of that type when CONCAT converts it.
std::string Translator::text_as_written(std::size_t b, std::size_t e) {
    std::string x = range(b, e);
    std::optional<TypeInfo> ty = item_type(b, e);
    if (!ty)
        return "CAST(" + x + " AS TEXT)";
    switch (ty->type) {
    case SqlType::Decimal:
        return "printf('%." + std::to_string(ty->scale) + "f', " + x + ")";
    case SqlType::Money:
    case SqlType::SmallMoney:
        return "printf('%.2f', " + x + ")";
    case SqlType::Float:
    case SqlType::Real:
        return "tsql_float_text(" + x + ")";
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
        return "tsql_style_text(" + x + ", 0)";
    default:
        return "CAST(" + x + " AS TEXT)";
    }
}

// CONCAT(a, b, ...): every argument as text, a Null as the empty text.
std::string Translator::emit_concat(std::size_t i, std::size_t close) {
    const std::vector<std::pair<std::size_t, std::size_t>> args = items(i + 2, close);
    if (args.size() < 2 || args.size() > 254)
        throw make_error(189, 15, 1, "The concat function requires 2 to 254 arguments.",
                         Abort::Batch);
    std::string out = "(";
    for (std::size_t k = 0; k < args.size(); ++k)
        out += (k ? " || " : "") + std::string("ifnull(") +
               text_as_written(args[k].first, args[k].second) + ", '')";
    return out + ") COLLATE " + std::string(kCollation);
}

} // namespace standin
