#include "reading_order.h"

#include "base/tokenizer.h"

namespace standin {
namespace {

constexpr std::string_view kHead = "(SELECT ROW_NUMBER() OVER(ORDER BY(SELECT NULL)) AS ";

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
}

// A bare or "quoted" name at sql[i]: its text, i moved past it.
std::optional<std::string> read_name(std::string_view sql, std::size_t& i) {
    if (i < sql.size() && sql[i] == '"') {
        std::string out;
        for (std::size_t k = i + 1; k < sql.size(); ++k) {
            if (sql[k] != '"') {
                out += sql[k];
            } else if (k + 1 < sql.size() && sql[k + 1] == '"') {
                out += '"';
                ++k;
            } else {
                i = k + 1;
                return out;
            }
        }
        return std::nullopt;
    }
    std::size_t k = i;
    while (k < sql.size() && name_char(sql[k]))
        ++k;
    if (k == i)
        return std::nullopt;
    std::string out(sql.substr(i, k - i));
    i = k;
    return out;
}

bool take(std::string_view sql, std::size_t& i, std::string_view text) {
    if (sql.substr(i, text.size()) != text)
        return false;
    i += text.size();
    return true;
}

// Skips a '...' or "..." at sql[i]; i moves past it.
void skip_quoted(std::string_view sql, std::size_t& i) {
    const char q = sql[i];
    for (++i; i < sql.size(); ++i)
        if (sql[i] == q) {
            if (i + 1 < sql.size() && sql[i + 1] == q)
                ++i;
            else
                break;
        }
}

bool keyword_at(std::string_view sql, std::size_t i, std::string_view word) {
    return sql.substr(i, word.size()) == word && (i == 0 || !name_char(sql[i - 1])) &&
           (i + word.size() >= sql.size() || !name_char(sql[i + word.size()]));
}

// A bound of a range: a parameter, a variable or a whole number.
std::optional<std::string> read_bound(std::string_view sql, std::size_t& i) {
    std::size_t k = i;
    if (k < sql.size() && (sql[k] == '@' || sql[k] == '?' || sql[k] == ':'))
        ++k;
    while (k < sql.size() && name_char(sql[k]))
        ++k;
    if (k == i)
        return std::nullopt;
    std::string out(sql.substr(i, k - i));
    if (out[0] != '@' && out[0] != '?' && out[0] != ':' &&
        out.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    i = k;
    return out;
}

// The range the statement keeps of the numbered table that ends at sql[i]: the select's
// WHERE starting with alias.number BETWEEN lo AND hi, the rest of it joined by AND alone.
std::optional<std::pair<std::string, std::string>> kept_range(std::string_view sql, std::size_t i,
                                                              const std::string& number) {
    take(sql, i, " ");
    take(sql, i, "AS ");
    const auto alias = read_name(sql, i);
    if (!alias)
        return std::nullopt;
    int depth = 0;
    for (; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            skip_quoted(sql, i);
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0)
                return std::nullopt;
        } else if (depth == 0 && (keyword_at(sql, i, "UNION") || keyword_at(sql, i, "EXCEPT") ||
                                  keyword_at(sql, i, "INTERSECT"))) {
            return std::nullopt;
        } else if (depth == 0 && keyword_at(sql, i, "WHERE")) {
            break;
        }
    }
    if (i >= sql.size())
        return std::nullopt;
    i += 6;
    if (!take(sql, i, quote_ident(*alias) + "." + quote_ident(number) + " BETWEEN "))
        return std::nullopt;
    auto lo = read_bound(sql, i);
    if (!lo || !take(sql, i, " AND "))
        return std::nullopt;
    auto hi = read_bound(sql, i);
    if (!hi)
        return std::nullopt;
    // The bound ends the term: "hi + 1" is no bound.
    std::size_t after = i;
    while (after < sql.size() && sql[after] == ' ')
        ++after;
    if (after < sql.size() && sql[after] != ')' && !keyword_at(sql, after, "AND") &&
        !keyword_at(sql, after, "ORDER") && !keyword_at(sql, after, "GROUP") &&
        !keyword_at(sql, after, "LIMIT"))
        return std::nullopt;
    // Nothing after it may widen the rows kept: no OR outside parentheses in the clause.
    for (depth = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"')
            skip_quoted(sql, i);
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            break;
        else if (depth == 0 && keyword_at(sql, i, "OR"))
            return std::nullopt;
        else if (depth == 0 && (keyword_at(sql, i, "ORDER") || keyword_at(sql, i, "GROUP") ||
                                keyword_at(sql, i, "LIMIT") || keyword_at(sql, i, "UNION") ||
                                keyword_at(sql, i, "EXCEPT") || keyword_at(sql, i, "INTERSECT")))
            break;
    }
    return std::pair{std::move(*lo), std::move(*hi)};
}

// The derived table at sql[at] (at its "("), rewritten, and where it ends. Its select list
// after the number is either "m".* of the table's alias m, or plain column names. When the
// statement keeps a range of the numbers only, only the row ids in that range are read, by
// their position.
std::optional<std::pair<std::string, std::size_t>> rewrite_at(std::string_view sql,
                                                              std::size_t at) {
    std::size_t i = at + kHead.size();
    const auto number = read_name(sql, i);
    if (!number || !take(sql, i, ", "))
        return std::nullopt;
    std::optional<std::string> star; // the alias of "alias".*
    const std::size_t list_at = i;
    std::size_t list_end = i;
    for (;;) {
        const auto name = read_name(sql, i);
        if (!name)
            return std::nullopt;
        if (list_end == list_at && take(sql, i, ".*")) {
            star = name;
            list_end = i;
            break;
        }
        list_end = i;
        if (!take(sql, i, ", "))
            break;
    }
    if (!take(sql, i, " FROM "))
        return std::nullopt;
    const std::size_t table_at = i;
    if (!read_name(sql, i))
        return std::nullopt;
    while (take(sql, i, "."))
        if (!read_name(sql, i))
            return std::nullopt;
    const std::string_view table = sql.substr(table_at, i - table_at);
    std::optional<std::string> alias;
    if (take(sql, i, " ")) {
        take(sql, i, "AS ");
        alias = read_name(sql, i);
        if (!alias)
            return std::nullopt;
    }
    if (!take(sql, i, ")") || (star && (!alias || !iequals(*alias, *star))))
        return std::nullopt;
    const std::string n = quote_ident(*number);
    const std::string rows = quote_ident(alias ? *alias : std::string("standin$t"));
    const std::string list =
        star ? rows + ".*" : std::string(sql.substr(list_at, list_end - list_at));
    std::string ids = "SELECT ROW_NUMBER() OVER(ORDER BY rowid) AS " + n +
                      ", rowid AS \"standin$r\" FROM " + std::string(table);
    if (const auto range = kept_range(sql, i + 1, *number)) {
        // The rows at positions lo to hi, numbered from lo; none for a Null bound.
        const std::string lo = "max(" + range->first + ", 1)";
        ids = "SELECT ROW_NUMBER() OVER(ORDER BY \"standin$p\") + " + lo + " - 1 AS " + n +
              ", \"standin$p\" AS \"standin$r\" FROM (SELECT rowid AS \"standin$p\" FROM " +
              std::string(table) + " ORDER BY rowid LIMIT coalesce(max(" + range->second + " - " +
              lo + " + 1, 0), 0) OFFSET coalesce(" + lo + " - 1, 0))";
    }
    std::string out = "(SELECT \"standin$n\"." + n + " AS " + n + ", " + list + " FROM (" + ids +
                      ") \"standin$n\" JOIN " + std::string(table) + " " + rows + " ON " + rows +
                      ".rowid = \"standin$n\".\"standin$r\")";
    return std::pair{std::move(out), i};
}

} // namespace

std::optional<std::string> number_by_row_id(std::string_view sql) {
    std::size_t at = sql.find(kHead);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (; at != std::string_view::npos; at = sql.find(kHead, at + 1)) {
        const auto rewritten = rewrite_at(sql, at);
        if (!rewritten)
            continue;
        out.append(sql.substr(copied, at - copied));
        out += rewritten->first;
        copied = rewritten->second;
        at = copied - 1;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(sql.substr(copied));
    return out;
}

} // namespace standin
