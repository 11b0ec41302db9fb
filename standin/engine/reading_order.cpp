#include "reading_order.h"

#include "tokenizer.h"

namespace standin {
namespace {

constexpr std::string_view kHead = "(SELECT ROW_NUMBER() OVER(ORDER BY(SELECT NULL)) AS ";

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c == '#' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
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

// The derived table at sql[at] (at its "("), rewritten, and where it ends. Its select list
// after the number is either "m".* of the table's alias m, or plain column names.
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
    const std::string list = star ? rows + ".*" : std::string(sql.substr(list_at, list_end - list_at));
    std::string out = "(SELECT \"standin$n\"." + n + " AS " + n + ", " + list + " FROM (SELECT " +
                      "ROW_NUMBER() OVER(ORDER BY rowid) AS " + n + ", rowid AS \"standin$r\" " +
                      "FROM " + std::string(table) + ") \"standin$n\" JOIN " + std::string(table) +
                      " " + rows + " ON " + rows + ".rowid = \"standin$n\".\"standin$r\")";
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
