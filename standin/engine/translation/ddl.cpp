#include "ddl.h"

#include "base/errors.h"
#include "base/sqlite_db.h"
#include "translator.h"
#include "base/types.h"

#include <random>

namespace standin {

using namespace ddl_detail;

namespace {

struct ColumnDef {
    std::string name;
    TypeInfo type;
    bool not_null = false;
    bool identity = false;
    long seed = 1, step = 1;
    std::string default_sql;
    std::string default_definition; // as SQL Server's catalogue spells it
    std::string default_name;       // its constraint's name
    std::string collate;
    std::vector<std::string> checks;
};

struct KeyDef {
    std::string name;
    bool primary = false;
    std::vector<std::string> columns;
};

std::string hex16() {
    static std::mt19937_64 rng(std::random_device{}());
    static const char* digits = "0123456789ABCDEF";
    std::uint64_t v = rng();
    std::string s;
    for (int k = 0; k < 16; ++k, v >>= 4)
        s += digits[v & 15];
    return s;
}

std::string generated_name(std::string_view prefix, const std::string& table) {
    return std::string(prefix) + "__" + table.substr(0, 8) + "__" + hex16();
}

// "DF__<table>__<column>__<8 hex>", as SQL Server names a default it names itself.
std::string default_constraint_name(const std::string& table, const std::string& column) {
    return "DF__" + table.substr(0, 9) + "__" + column.substr(0, 5) + "__" + hex16().substr(0, 8);
}

// An expression as SQL Server keeps it in the catalogue: its constants in brackets
// ("((0))", "((-1))", "((1.5))", "((1)+(2))"), texts as written ("(N'PZ')", "('x')"),
// built-in functions in small letters ("(getdate())"), no blanks between the parts, and
// the whole in one pair of brackets. Brackets the script put around the whole are not kept.
std::string spelled_expression(const std::vector<Token>& t, std::size_t b, std::size_t e) {
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
        const Token& a = t[i];
        const bool operand_expected =
            i == b || t[i - 1].is_symbol("(") || t[i - 1].is_symbol(",") ||
            (t[i - 1].kind == Tok::Symbol && !t[i - 1].is_symbol(")"));
        if ((a.is_symbol("-") || a.is_symbol("+")) && operand_expected && i + 1 < e &&
            t[i + 1].kind == Tok::Number) {
            out += "(" + (a.is_symbol("-") ? std::string("-") : std::string()) + t[i + 1].text + ")";
            ++i;
        } else if (a.kind == Tok::Number) {
            out += "(" + a.text + ")";
        } else if (a.kind == Tok::String) {
            out += quote_string(a.text);
        } else if (a.kind == Tok::NString) {
            out += "N" + quote_string(a.text);
        } else if (a.is("CURRENT_TIMESTAMP")) {
            out += "getdate()";
        } else if (a.kind == Tok::Word && i + 1 < e && t[i + 1].is_symbol("(")) {
            out += to_lower_ascii(a.text);
        } else if (a.kind == Tok::Word && a.is("NULL")) {
            out += "NULL";
        } else if (a.kind == Tok::Quoted) {
            out += "[" + a.text + "]";
        } else {
            out += a.text;
        }
    }
    return out;
}

std::string default_definition(const std::vector<Token>& t, std::size_t b, std::size_t e) {
    while (e > b + 1 && t[b].is_symbol("(") && skip_group(t, b) == e) {
        ++b;
        --e;
    }
    return "(" + spelled_expression(t, b, e) + ")";
}

} // namespace

DdlPlan plan_create_table(const std::vector<Token>& t, std::size_t b, std::size_t e,
                          TranslateEnv& env) {
    std::size_t i = b + 2; // CREATE TABLE
    std::optional<std::string> schema;
    std::vector<std::string> parts = table_name(t, i, env, &schema);
    DdlPlan plan;
    plan.table = parts.back();
    bool temp = plan.table.starts_with("#");
    if (!schema)
        throw make_error(2702, 16, 2, "Database '" + parts[0] + "' does not exist.", Abort::Batch);
    plan.schema = *schema;
    if (env.table(plan.schema, plan.table))
        throw err::object_exists(plan.table);
    if (!t[i].is_symbol("("))
        throw err::syntax_near(t[i].text);
    std::size_t close = skip_group(t, i) - 1;
    (void)e;

    std::vector<ColumnDef> cols;
    std::vector<KeyDef> keys;
    std::vector<std::string> table_checks;
    std::size_t k = i + 1;
    while (k < close) {
        std::string cname;
        if (t[k].is("CONSTRAINT")) {
            cname = t[k + 1].text;
            k += 2;
        }
        if (t[k].is("PRIMARY") || t[k].is("UNIQUE")) {
            KeyDef key;
            key.primary = t[k].is("PRIMARY");
            key.name = cname;
            k += key.primary ? 2 : 1;
            while (t[k].is("CLUSTERED") || t[k].is("NONCLUSTERED"))
                ++k;
            k = key_columns(t, k, key.columns);
            keys.push_back(std::move(key));
        } else if (t[k].is("CHECK")) {
            std::size_t end = skip_group(t, k + 1);
            table_checks.push_back("CHECK (" + translate_expression(t, k + 2, end - 1, env) + ")");
            k = end;
        } else if (t[k].is("FOREIGN")) {
            while (k < close && !t[k].is_symbol(","))
                k = t[k].is_symbol("(") ? skip_group(t, k) : k + 1;
        } else {
            ColumnDef c;
            if (!t[k].is_name())
                throw err::syntax_near(t[k].text);
            c.name = t[k].text;
            ++k;
            std::size_t type_at = k;
            std::optional<TypeInfo> type = type_from_tokens(t, k);
            if (!type)
                throw make_error(2715, 16, 6,
                                 "Column, parameter, or variable #" +
                                     std::to_string(cols.size() + 1) + ": Cannot find data type " +
                                     t[type_at].text + ".",
                                 Abort::Batch);
            c.type = *type;
            std::string constraint;
            while (k < close && !t[k].is_symbol(",")) {
                const Token& a = t[k];
                if (a.is("IDENTITY")) {
                    c.identity = true;
                    c.not_null = true;
                    ++k;
                    if (t[k].is_symbol("(")) {
                        std::size_t end = skip_group(t, k);
                        std::vector<long> nums;
                        for (std::size_t j = k + 1; j + 1 < end; ++j) {
                            bool neg = t[j].is_symbol("-");
                            if (neg)
                                ++j;
                            if (t[j].kind == Tok::Number)
                                nums.push_back((neg ? -1 : 1) * std::stol(t[j].text));
                        }
                        if (nums.size() == 2) {
                            c.seed = nums[0];
                            c.step = nums[1];
                        }
                        k = end;
                    }
                } else if (a.is("NOT") && t[k + 1].is("NULL")) {
                    c.not_null = true;
                    k += 2;
                } else if (a.is("NULL")) {
                    ++k;
                } else if (a.is("CONSTRAINT")) {
                    constraint = t[k + 1].text;
                    k += 2;
                } else if (a.is("DEFAULT")) {
                    std::size_t s = k + 1, end = s + 1;
                    if (t[s].is_symbol("("))
                        end = skip_group(t, s);
                    else if (t[s].is_symbol("-") || t[s].is_symbol("+"))
                        end = s + 2;
                    else if (t[s].is_name() && t[s + 1].is_symbol("("))
                        end = skip_group(t, s + 1);
                    c.default_sql = "(" + translate_expression(t, s, end, env) + ")";
                    c.default_definition = default_definition(t, s, end);
                    c.default_name = constraint.empty() ? default_constraint_name(plan.table, c.name)
                                                        : constraint;
                    k = end;
                } else if (a.is("PRIMARY") || a.is("UNIQUE")) {
                    KeyDef key;
                    key.primary = a.is("PRIMARY");
                    key.name = constraint;
                    key.columns.push_back(c.name);
                    k += key.primary ? 2 : 1;
                    while (t[k].is("CLUSTERED") || t[k].is("NONCLUSTERED") || t[k].is("ASC") ||
                           t[k].is("DESC"))
                        ++k;
                    keys.push_back(std::move(key));
                } else if (a.is("COLLATE")) {
                    std::string n = to_upper_ascii(t[k + 1].text);
                    c.collate =
                        n.find("_CS") != std::string::npos || n.find("BIN") != std::string::npos
                            ? "BINARY"
                            : std::string(kCollation);
                    k += 2;
                } else if (a.is("CHECK")) {
                    std::size_t end = skip_group(t, k + 1);
                    c.checks.push_back("CHECK (" + translate_expression(t, k + 2, end - 1, env) +
                                       ")");
                    k = end;
                } else if (a.is("REFERENCES") || a.is("FOREIGN")) {
                    ++k;
                    while (k < close && !t[k].is_symbol(",") && !t[k].is("NOT") &&
                           !t[k].is("NULL") && !t[k].is("DEFAULT") && !t[k].is("CONSTRAINT"))
                        k = t[k].is_symbol("(") ? skip_group(t, k) : k + 1;
                } else if (a.is("WITH") || a.is("ON")) {
                    ++k;
                    k = t[k].is_symbol("(") ? skip_group(t, k) : k + 1;
                } else if (a.is("ROWGUIDCOL") || a.is("SPARSE") || a.is("CLUSTERED") ||
                           a.is("NONCLUSTERED") || a.is("FOR") || a.is("REPLICATION")) {
                    ++k;
                } else {
                    throw err::syntax_near(a.text);
                }
            }
            cols.push_back(std::move(c));
        }
        // The options of a key (WITH (...) ON [PRIMARY]) up to the next element.
        while (k < close && !t[k].is_symbol(","))
            k = t[k].is_symbol("(") ? skip_group(t, k) : k + 1;
        if (k < close)
            ++k;
    }
    if (cols.empty())
        throw err::syntax_near(")");

    // A single-column primary key on an integer IDENTITY becomes SQLite's rowid.
    std::string rowid_column;
    for (KeyDef& key : keys) {
        for (const std::string& kc : key.columns) {
            bool found = false;
            for (ColumnDef& c : cols)
                if (iequals(c.name, kc)) {
                    found = true;
                    if (key.primary)
                        c.not_null = true;
                }
            if (!found)
                throw make_error(1911, 16, 1,
                                 "Column name '" + kc +
                                     "' does not exist in the target table or view.",
                                 Abort::Batch);
        }
        if (key.name.empty())
            key.name = generated_name(key.primary ? "PK" : "UQ", plan.table);
        if (key.primary && key.columns.size() == 1) {
            for (const ColumnDef& c : cols)
                if (iequals(c.name, key.columns[0]) && c.identity &&
                    (c.type.type == SqlType::Int || c.type.type == SqlType::BigInt ||
                     c.type.type == SqlType::SmallInt) &&
                    c.step == 1)
                    rowid_column = c.name;
        }
    }

    // A varchar column of a database under a Windows collation sorts as nvarchar does.
    const bool words = !temp && env.varchar_words(plan.schema);
    std::string tq = quote_ident(plan.table);
    std::string sql = std::string(temp ? "CREATE TEMP TABLE " : "CREATE TABLE ") +
                      (temp || plan.schema == "main" ? "" : quote_ident(plan.schema) + ".") + tq +
                      " (";
    std::vector<const ColumnDef*> dates, numbers;
    const ColumnDef* other_identity = nullptr;
    for (std::size_t n = 0; n < cols.size(); ++n) {
        const ColumnDef& c = cols[n];
        std::string q = quote_ident(c.name);
        sql += (n ? ", " : "") + q + " ";
        if (iequals(c.name, rowid_column)) {
            sql += "INTEGER PRIMARY KEY AUTOINCREMENT";
            continue;
        }
        std::string decl = sqlite_decltype(c.type);
        if (c.identity) {
            decl += " identity(" + std::to_string(c.seed) + "," + std::to_string(c.step) + ")";
            other_identity = &c;
        }
        sql += decl;
        if (is_text(c.type.type))
            sql += " COLLATE " + (c.collate == "BINARY" ? c.collate
                                  : is_unicode(c.type.type) || words
                                      ? std::string(kWordCollation)
                                      : std::string(kCollation));
        if (c.not_null && !c.identity)
            sql += " NOT NULL";
        if (!c.default_sql.empty())
            sql += " DEFAULT " + c.default_sql;
        if ((is_text(c.type.type) || c.type.type == SqlType::Binary ||
             c.type.type == SqlType::VarBinary) &&
            c.type.length > 0) {
            std::string len =
                is_text(c.type.type) ? "length(rtrim(" + q + "))" : "length(" + q + ")";
            sql += " CONSTRAINT " + quote_ident("standin$len$" + c.name) + " CHECK (" + len +
                   " <= " + std::to_string(c.type.length) + ")";
        }
        for (const std::string& ck : c.checks)
            sql += " " + ck;
        if (is_date(c.type.type))
            dates.push_back(&c);
        if (is_numeric(c.type.type) && c.type.type != SqlType::Bit &&
            !iequals(c.name, rowid_column))
            numbers.push_back(&c);
    }
    for (const KeyDef& key : keys) {
        if (key.primary && key.columns.size() == 1 && iequals(key.columns[0], rowid_column))
            continue;
        sql += ", CONSTRAINT " + quote_ident(key.name) +
               (key.primary ? " PRIMARY KEY (" : " UNIQUE (");
        for (std::size_t n = 0; n < key.columns.size(); ++n)
            sql += (n ? ", " : "") + quote_ident(key.columns[n]);
        sql += ")";
    }
    for (const std::string& ck : table_checks)
        sql += ", " + ck;
    sql += ")";
    plan.statements.push_back(sql);

    std::string create_trigger = temp ? "CREATE TEMP TRIGGER " : "CREATE TRIGGER ";
    std::string on = (temp || plan.schema == "main") ? "" : quote_ident(plan.schema) + ".";
    auto in_schema = [&](const std::string& s) {
        // Triggers live in their table's schema.
        if (on.empty())
            return s;
        std::size_t at = s.find("TRIGGER ") + 8;
        return s.substr(0, at) + on + s.substr(at);
    };
    // The defaults as the catalogue spells them, kept beside the table (SQLite keeps only
    // its own translation of them).
    if (!temp) {
        const std::string defaults = on + quote_ident(std::string(kDefaultsTable));
        plan.statements.push_back("CREATE TABLE IF NOT EXISTS " + defaults + " (" +
                                  std::string(kDefaultsColumns) + ")");
        plan.statements.push_back("DELETE FROM " + defaults + " WHERE table_name = " +
                                  quote_string(plan.table));
        for (const ColumnDef& c : cols)
            if (!c.default_definition.empty())
                plan.statements.push_back("INSERT INTO " + defaults + " VALUES (" +
                                          quote_string(plan.table) + ", " + quote_string(c.name) +
                                          ", " + quote_string(c.default_name) + ", " +
                                          quote_string(c.default_definition) + ")");
    }
    for (const ColumnDef& c : cols)
        if (iequals(c.name, rowid_column) && c.seed != 1)
            plan.statements.push_back("INSERT INTO " + on + "sqlite_sequence (name, seq) VALUES (" +
                                      quote_string(plan.table) + ", " + std::to_string(c.seed - 1) +
                                      ")");
    // SQLite fires a table's newest trigger first, and SQL Server checks the primary key
    // before the other keys, those in the order they were declared: the key triggers are
    // made last key first, the primary key's after them.
    std::vector<const KeyDef*> key_order;
    for (const KeyDef& key : keys)
        if (!key.primary)
            key_order.insert(key_order.begin(), &key);
    for (const KeyDef& key : keys)
        if (key.primary)
            key_order.push_back(&key);
    for (const KeyDef* k : key_order) {
        const KeyDef& key = *k;
        if (key.primary && key.columns.size() == 1 && iequals(key.columns[0], rowid_column))
            continue;
        std::string trig = duplicate_triggers(plan.table, plan.table + "$" + key.name,
                                              key.primary ? 1 : 0, key.name, key.columns, temp);
        std::size_t split = trig.find(create_trigger, 1);
        plan.statements.push_back(in_schema(trig.substr(0, split)));
        plan.statements.push_back(in_schema(trig.substr(split)));
    }
    if (other_identity) {
        std::string q = quote_ident(other_identity->name);
        plan.statements.push_back(
            in_schema(create_trigger + quote_ident("standin$identity$" + plan.table) +
                      " AFTER INSERT ON " + tq + " WHEN NEW." + q + " IS NULL BEGIN UPDATE " + tq +
                      " SET " + q + " = coalesce((SELECT max(" + q + ") FROM " + tq + "), " +
                      std::to_string(other_identity->seed - other_identity->step) + ") + " +
                      std::to_string(other_identity->step) + " WHERE rowid = NEW.rowid; END"));
    }
    // What SQL Server checks of a row before the keys, in its order, made after the key
    // triggers so that it fires before them: each value converted (a text that SQLite could
    // not read as a number, or a date it could not read), then each NOT NULL column. An
    // UPDATE converts its new values itself (tsql_number), and its NOT NULL columns are
    // checked here when it sets one, before the key triggers.
    std::string when, body, nulls_when, nulls_body, nulls_of;
    for (const ColumnDef* c : numbers) {
        std::string q = quote_ident(c->name);
        std::string test = "typeof(NEW." + q + ") = 'text'";
        when += (when.empty() ? "" : " OR ") + test;
        body += "SELECT tsql_conversion_error(NEW." + q + ", " +
                quote_string(type_name(c->type.type)) + ") WHERE " + test + "; ";
    }
    for (const ColumnDef* c : dates) {
        std::string q = quote_ident(c->name);
        std::string ty = quote_string(type_name(c->type.type));
        std::string test = "tsql_date_pending(NEW." + q + ", " + ty + ")";
        when += (when.empty() ? "" : " OR ") + test;
        body += "SELECT tsql_datetime(NEW." + q + ", " + ty + ") WHERE " + test + "; ";
    }
    for (const ColumnDef& c : cols) {
        if (!c.not_null || c.identity || iequals(c.name, rowid_column))
            continue;
        std::string q = quote_ident(c.name);
        std::string test = "NEW." + q + " IS NULL";
        nulls_when += (nulls_when.empty() ? "" : " OR ") + test;
        nulls_of += (nulls_of.empty() ? "" : ", ") + q;
        nulls_body += "SELECT RAISE(ABORT, " +
                      quote_string("NOT NULL constraint failed: " + plan.table + "." + c.name) +
                      ") WHERE " + test + "; ";
    }
    if (!when.empty() || !nulls_when.empty())
        plan.statements.push_back(in_schema(create_trigger +
                                            quote_ident("standin$row$" + plan.table + "$i") +
                                            " BEFORE INSERT ON " + tq + " WHEN " + when +
                                            (when.empty() || nulls_when.empty() ? "" : " OR ") +
                                            nulls_when + " BEGIN " + body + nulls_body + "END"));
    if (!nulls_when.empty())
        plan.statements.push_back(
            in_schema(create_trigger + quote_ident("standin$row$" + plan.table + "$u") +
                      " BEFORE UPDATE OF " + nulls_of + " ON " + tq + " WHEN " + nulls_when +
                      " BEGIN " + nulls_body + "END"));
    // A row rewritten after it is inserted, and after an update that sets one of `of`,
    // when `when` holds of it: two triggers named after `prefix`.
    const auto rewrite_after_writes = [&](const std::string& prefix, const std::string& when,
                                          const std::string& set, const std::string& of) {
        const std::string body = " WHEN " + when + " BEGIN UPDATE " + tq + " SET " + set +
                                 " WHERE rowid = NEW.rowid; END";
        plan.statements.push_back(in_schema(create_trigger + quote_ident(prefix + plan.table + "$i") +
                                            " AFTER INSERT ON " + tq + body));
        plan.statements.push_back(in_schema(create_trigger + quote_ident(prefix + plan.table + "$u") +
                                            " AFTER UPDATE OF " + of + " ON " + tq + body));
    };
    // char(n) and nchar(n) keep their values blank-padded to n, as SQL Server stores them
    // (ANSI_PADDING ON): each row is padded as it goes in, and again where an update sets a
    // shorter value. Comparisons ignore the blanks (the collation does), DATALENGTH counts
    // them.
    {
        std::string when, set, of;
        for (const ColumnDef& c : cols) {
            if ((c.type.type != SqlType::Char && c.type.type != SqlType::NChar) ||
                c.type.length <= 0)
                continue;
            const std::string q = quote_ident(c.name);
            const std::string n = std::to_string(c.type.length);
            const std::string short_value =
                "typeof(NEW." + q + ") = 'text' AND length(NEW." + q + ") < " + n;
            when += (when.empty() ? "" : " OR ") + short_value;
            set += std::string(set.empty() ? "" : ", ") + q + " = CASE WHEN typeof(" + q +
                   ") = 'text' AND length(" + q + ") < " + n + " THEN " + q + " || printf('%*s', " +
                   n + " - length(" + q + "), '') ELSE " + q + " END";
            of += (of.empty() ? "" : ", ") + q;
        }
        if (!when.empty())
            rewrite_after_writes("standin$pad$", when, set, of);
    }
    if (!dates.empty()) {
        std::string when, set, of;
        for (std::size_t n = 0; n < dates.size(); ++n) {
            std::string q = quote_ident(dates[n]->name);
            std::string ty = quote_string(type_name(dates[n]->type.type));
            when += (n ? " OR " : "") + std::string("tsql_date_pending(NEW.") + q + ", " + ty + ")";
            set += (n ? ", " : "") + q + " = tsql_datetime(" + q + ", " + ty + ")";
            of += (n ? ", " : "") + q;
        }
        rewrite_after_writes("standin$dates$", when, set, of);
    }
    return plan;
}

} // namespace standin
