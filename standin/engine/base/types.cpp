#include "types.h"

#include "tokenizer.h"

#include <array>
#include <cctype>
#include <utility>

namespace standin {
namespace {

struct Named {
    std::string_view name;
    SqlType type;
};

constexpr std::array<Named, 28> kTypes{{
    {"int", SqlType::Int},
    {"integer", SqlType::Int},
    {"smallint", SqlType::SmallInt},
    {"tinyint", SqlType::TinyInt},
    {"bigint", SqlType::BigInt},
    {"bit", SqlType::Bit},
    {"float", SqlType::Float},
    {"real", SqlType::Real},
    {"money", SqlType::Money},
    {"smallmoney", SqlType::SmallMoney},
    {"decimal", SqlType::Decimal},
    {"numeric", SqlType::Numeric},
    {"char", SqlType::Char},
    {"varchar", SqlType::VarChar},
    {"nchar", SqlType::NChar},
    {"nvarchar", SqlType::NVarChar},
    {"text", SqlType::Text},
    {"ntext", SqlType::NText},
    {"binary", SqlType::Binary},
    {"varbinary", SqlType::VarBinary},
    {"datetime", SqlType::DateTime},
    {"smalldatetime", SqlType::SmallDateTime},
    {"date", SqlType::Date},
    {"time", SqlType::Time},
    {"datetime2", SqlType::DateTime2},
    {"sysname", SqlType::NVarChar},
    {"image", SqlType::VarBinary},
    {"uniqueidentifier", SqlType::UniqueIdentifier},
}};

} // namespace

bool is_text(SqlType t) {
    switch (t) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Text:
    case SqlType::NText:
        return true;
    default:
        return false;
    }
}

bool is_unicode(SqlType t) {
    return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText;
}

bool is_date(SqlType t) {
    return t == SqlType::DateTime || t == SqlType::SmallDateTime || t == SqlType::Date ||
           t == SqlType::Time || t == SqlType::DateTime2;
}

bool is_numeric(SqlType t) {
    return !is_text(t) && !is_date(t) && t != SqlType::Binary && t != SqlType::VarBinary &&
           t != SqlType::UniqueIdentifier;
}

std::string type_name(SqlType t) {
    for (const Named& n : kTypes) {
        if (n.type == t && n.name != "integer" && n.name != "sysname" &&
            n.name != "image")
            return std::string(n.name);
    }
    return "sql_variant";
}

std::optional<TypeInfo> make_type(std::string_view name, int arg1, int arg2, bool has_args) {
    for (const Named& n : kTypes) {
        if (!iequals(n.name, name))
            continue;
        TypeInfo t;
        t.type = n.type;
        switch (n.type) {
        case SqlType::Char:
        case SqlType::NChar:
        case SqlType::Binary:
            t.length = has_args ? arg1 : 1;
            break;
        case SqlType::VarChar:
        case SqlType::NVarChar:
        case SqlType::VarBinary:
            t.length = has_args ? arg1 : (iequals(name, "sysname") ? 128 : 1);
            if (iequals(name, "image"))
                t.length = -1;
            break;
        case SqlType::Text:
        case SqlType::NText:
            t.length = -1;
            break;
        case SqlType::Decimal:
        case SqlType::Numeric:
            t.precision = has_args ? arg1 : 18;
            t.scale = has_args ? arg2 : 0;
            break;
        case SqlType::Money:
            t.precision = 19;
            t.scale = 4;
            break;
        case SqlType::SmallMoney:
            t.precision = 10;
            t.scale = 4;
            break;
        case SqlType::Time:
        case SqlType::DateTime2:
            t.scale = has_args ? arg1 : 7;
            break;
        case SqlType::DateTime:
            t.scale = 3;
            break;
        case SqlType::Float:
            if (has_args && arg1 <= 24)
                t.type = SqlType::Real;
            break;
        default:
            break;
        }
        return t;
    }
    return std::nullopt;
}

std::string sqlite_decltype(const TypeInfo& t) {
    std::string name = type_name(t.type);
    switch (t.type) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Binary:
    case SqlType::VarBinary:
        // SQLite's type names take numbers only; -1 stands for (max).
        return name + "(" + std::to_string(t.length) + ")";
    case SqlType::Decimal:
    case SqlType::Numeric:
        return name + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case SqlType::UniqueIdentifier:
        return name + " text"; // the text form, with text affinity
    case SqlType::Time:
    case SqlType::DateTime2:
        return name + " text(" + std::to_string(t.scale) + ")";
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
    case SqlType::Date:
        return name + " text";
    default:
        return name;
    }
}

std::optional<TypeInfo> parse_decltype(std::string_view decl) {
    std::size_t i = 0;
    auto skip = [&] {
        while (i < decl.size() && std::isspace(static_cast<unsigned char>(decl[i])))
            ++i;
    };
    skip();
    std::size_t start = i;
    while (i < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[i])) || decl[i] == '_'))
        ++i;
    std::string_view name = decl.substr(start, i - start);
    if (iequals(name, "INTEGER") && name == "INTEGER") {
        TypeInfo t; // an IDENTITY key column, stored as SQLite's rowid
        t.type = SqlType::Int;
        return t;
    }
    // Skip words such as "text" or "identity" up to the arguments.
    int args[2] = {0, 0};
    int nargs = 0;
    std::size_t paren = decl.find('(', i);
    if (paren != std::string_view::npos) {
        std::size_t j = paren + 1;
        while (j < decl.size() && nargs < 2) {
            while (j < decl.size() && decl[j] == ' ')
                ++j;
            bool neg = j < decl.size() && decl[j] == '-';
            if (neg)
                ++j;
            int v = 0;
            while (j < decl.size() && std::isdigit(static_cast<unsigned char>(decl[j])))
                v = v * 10 + (decl[j++] - '0');
            args[nargs++] = neg ? -v : v;
            while (j < decl.size() && decl[j] == ' ')
                ++j;
            if (j < decl.size() && decl[j] == ',')
                ++j;
            else
                break;
        }
    }
    // "int identity(1,1)" carries the seed and step, not a length.
    if (decl.find("identity") != std::string_view::npos)
        nargs = 0;
    return make_type(name, args[0], args[1], nargs > 0);
}

} // namespace standin
