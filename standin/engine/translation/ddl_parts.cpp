// The pieces of table and index definitions that CREATE TABLE and CREATE INDEX share.
#include "ddl.h"
#include "base/errors.h"
#include "base/sqlite_db.h"

namespace standin {
namespace ddl_detail {

std::size_t skip_group(const std::vector<Token>& t, std::size_t i) {
    if (!t[i].is_symbol("("))
        return i;
    int depth = 0;
    for (;; ++i) {
        if (t[i].kind == Tok::End)
            throw err::syntax_near_end();
        if (t[i].is_symbol("("))
            ++depth;
        else if (t[i].is_symbol(")") && --depth == 0)
            return i + 1;
    }
}

// "(a ASC, b)" -> {a, b}; i at "(", returns past ")".
std::size_t key_columns(const std::vector<Token>& t, std::size_t i, std::vector<std::string>& out) {
    if (!t[i].is_symbol("("))
        throw err::syntax_near(t[i].text);
    std::size_t end = skip_group(t, i);
    for (std::size_t k = i + 1; k + 1 < end; ++k) {
        if (t[k].is_name() && !t[k].is("ASC") && !t[k].is("DESC"))
            out.push_back(t[k].text);
    }
    return end;
}

std::string duplicate_triggers(const std::string& table, const std::string& trig_name, int kind,
                               const std::string& cname, const std::vector<std::string>& cols,
                               bool temp) {
    std::string match, values, of;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        std::string c = quote_ident(cols[k]);
        match += (k ? " AND " : "") + c + " = NEW." + c;
        values += ", NEW." + c;
        of += (k ? ", " : "") + c;
    }
    std::string raise = "SELECT tsql_duplicate(" + std::to_string(kind) + ", " +
                        quote_string(cname) + ", " + quote_string("dbo." + table) + values +
                        "); END;";
    std::string create = temp ? "CREATE TEMP TRIGGER " : "CREATE TRIGGER ";
    std::string t = quote_ident(table);
    return create + quote_ident("standin$dup$" + trig_name + "$i") + " BEFORE INSERT ON " + t +
           " WHEN EXISTS (SELECT 1 FROM " + t + " WHERE " + match + ") BEGIN " + raise + " " +
           create + quote_ident("standin$dup$" + trig_name + "$u") + " BEFORE UPDATE OF " + of +
           " ON " + t + " WHEN EXISTS (SELECT 1 FROM " + t + " WHERE " + match +
           " AND rowid <> OLD.rowid) BEGIN " + raise;
}

// A table name of one to three parts at t[i]; i moves past it. The schema it lives in
// comes back through *schema (nullopt for a database that does not exist).
std::vector<std::string> table_name(const std::vector<Token>& t, std::size_t& i, TranslateEnv& env,
                                    std::optional<std::string>* schema) {
    if (!t[i].is_name())
        throw err::syntax_near(t[i].text);
    std::vector<std::string> parts{t[i].text};
    ++i;
    while (t[i].is_symbol(".")) {
        parts.push_back(t[i + 1].is_name() ? t[i + 1].text : "");
        i += t[i + 1].is_name() ? 2 : 1;
    }
    *schema = parts.back().starts_with("#") ? std::optional<std::string>("temp")
                                            : env.schema_for(parts.size() == 3 ? parts[0] : "");
    return parts;
}

} // namespace ddl_detail

using namespace ddl_detail;

DdlPlan plan_create_index(const std::vector<Token>& t, std::size_t b, std::size_t e,
                          TranslateEnv& env) {
    std::size_t i = b + 1;
    bool unique = false;
    while (!t[i].is("INDEX")) {
        if (t[i].is("UNIQUE"))
            unique = true;
        else if (!t[i].is("CLUSTERED") && !t[i].is("NONCLUSTERED"))
            throw err::syntax_near(t[i].text);
        ++i;
    }
    std::string name = t[i + 1].text;
    i += 2;
    if (!t[i].is("ON"))
        throw err::syntax_near(t[i].text);
    ++i;
    std::optional<std::string> schema;
    std::vector<std::string> parts = table_name(t, i, env, &schema);
    DdlPlan plan;
    bool temp = parts.back().starts_with("#");
    std::optional<TableInfo> info = schema ? env.table(*schema, parts.back()) : std::nullopt;
    if (!info) {
        std::string display;
        for (std::size_t k = 0; k < parts.size(); ++k)
            display += (k ? "." : "") + parts[k];
        throw err::invalid_object(display);
    }
    plan.schema = *schema;
    plan.table = info->name;
    std::vector<std::string> cols;
    std::size_t list = i;
    i = key_columns(t, i, cols);
    for (const std::string& c : cols)
        if (!info->column(c))
            throw err::invalid_column(c);
    (void)e;
    std::string on = plan.schema == "main" || temp ? "" : quote_ident(plan.schema) + ".";
    std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + on +
                      quote_ident(plan.table + "$" + name) + " ON " + quote_ident(plan.table) +
                      " (";
    std::size_t n = 0;
    for (std::size_t k = list + 1; t[k].kind != Tok::End && !t[k].is_symbol(")"); ++k) {
        if (t[k].is_symbol(","))
            continue;
        sql += (n++ ? ", " : "") + quote_ident(t[k].text);
        if (t[k + 1].is("ASC") || t[k + 1].is("DESC")) {
            sql += ' ';
            sql += to_upper_ascii(t[++k].text);
        }
    }
    sql += ")";
    plan.statements.push_back(sql);
    if (unique) {
        std::string trig =
            duplicate_triggers(plan.table, plan.table + "$" + name, 2, name, cols, temp);
        std::string create = temp ? "CREATE TEMP TRIGGER " : "CREATE TRIGGER ";
        std::size_t split = trig.find(create, 1);
        for (std::string part : {trig.substr(0, split), trig.substr(split)}) {
            if (!on.empty()) {
                std::size_t at = part.find("TRIGGER ") + 8;
                part = part.substr(0, at) + on + part.substr(at);
            }
            plan.statements.push_back(part);
        }
    }
    return plan;
}

} // namespace standin
