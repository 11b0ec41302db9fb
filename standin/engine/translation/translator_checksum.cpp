// BINARY_CHECKSUM(* | expression, ...) and CHECKSUM_AGG([ALL | DISTINCT] expression): the
// checksum function is handed each value with the code of its T-SQL type, since equal values
// of different types (an int and a varchar "1") must not be taken for the same bytes.
#include "base/errors.h"
#include "translator.h"
#include "base/types.h"

namespace standin {
namespace {

// The code tsql_binary_checksum reads (functions_checksum.cpp); nullopt for the types
// BINARY_CHECKSUM leaves out (text, ntext).
std::optional<std::string> type_code(const std::optional<TypeInfo>& t) {
    if (!t)
        return std::string();
    switch (t->type) {
    case SqlType::Int:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
    case SqlType::Bit:
        return std::string("i");
    case SqlType::BigInt:
        return std::string("I");
    case SqlType::Float:
    case SqlType::Real:
        return std::string("f");
    case SqlType::Money:
    case SqlType::SmallMoney:
        return std::string("d4");
    case SqlType::Decimal:
        return "d" + std::to_string(t->scale);
    case SqlType::Char:
    case SqlType::VarChar:
        return std::string("a");
    case SqlType::NChar:
    case SqlType::NVarChar:
        return std::string("u");
    case SqlType::Text:
    case SqlType::NText:
        return std::nullopt;
    case SqlType::Binary:
    case SqlType::VarBinary:
        return std::string("b");
    default:
        return std::string("t");
    }
}

} // namespace

// The tables of the FROM clause of the query level that holds token i (a UNION's branch
// has its own).
std::vector<const TableRef*> Translator::level_tables(std::size_t i) const {
    std::vector<const TableRef*> out;
    // Out of the parentheses around the function (CHECKSUM_AGG(...)), not into a subquery.
    int depth = 0;
    std::size_t from = e_;
    for (std::size_t k = i; k < e_; ++k) {
        if (t_[k].is_symbol("("))
            ++depth;
        else if (t_[k].is_symbol(")"))
            --depth;
        else if (depth <= 0 && t_[k].is("FROM")) {
            from = k;
            break;
        }
    }
    depth = 0;
    for (std::size_t k = from; k < e_ && depth >= 0; ++k) {
        if (t_[k].is_symbol("("))
            ++depth;
        else if (t_[k].is_symbol(")"))
            --depth;
        else if (depth == 0 && k > from &&
                 (t_[k].is("WHERE") || t_[k].is("GROUP") || t_[k].is("ORDER") ||
                  t_[k].is("HAVING") || t_[k].is("UNION") || t_[k].is("EXCEPT") ||
                  t_[k].is("INTERSECT")))
            break;
        else if (depth == 0) {
            auto ref = ref_at_.find(k);
            if (ref != ref_at_.end())
                out.push_back(&refs_[ref->second]);
        }
    }
    return out;
}

std::size_t Translator::emit_checksum(std::size_t i, std::string& out) {
    std::size_t close = match_paren(i + 1);
    if (t_[i].is("CHECKSUM_AGG")) {
        std::size_t b = i + 2;
        if (t_[b].is("ALL"))
            ++b;
        out = "tsql_checksum_agg(" + range(b, close) + ")";
        return close + 1;
    }
    std::vector<std::string> args;
    if (t_[i + 2].is_symbol("*") && close == i + 3) {
        for (const TableRef* r : level_tables(close + 1)) {
            std::string owner = quote_ident(r->alias.empty() ? r->info.name : r->alias);
            if (r->alias.empty() && r->schema != "main")
                owner = quote_ident(r->schema) + "." + owner;
            for (const ColumnInfo& c : r->info.columns)
                if (std::optional<std::string> code = type_code(c.type))
                    args.push_back(quote_string(*code) + ", " + owner + "." + quote_ident(c.name));
        }
    } else {
        for (auto [b, e] : items(i + 2, close))
            if (std::optional<std::string> code = type_code(item_type(b, e)))
                args.push_back(quote_string(*code) + ", " + range(b, e));
    }
    out = "tsql_binary_checksum(";
    for (std::size_t k = 0; k < args.size(); ++k)
        out += (k ? ", " : "") + args[k];
    out += ")";
    return close + 1;
}

} // namespace standin
