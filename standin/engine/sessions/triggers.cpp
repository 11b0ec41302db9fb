// T-SQL triggers: CREATE TRIGGER ... AFTER INSERT | UPDATE | DELETE, kept beside the
// tables in the database itself (so that a backup carries them), listed in sys.triggers
// and sys.trigger_events, and fired as SQL Server fires them: once per statement, however
// many rows it touched (none included), with those rows in `inserted` and `deleted`.
//
// The rows are caught by TEMP row triggers of the session's own connection, switched on
// only while the session runs a statement that fires a trigger: the row ids of the rows
// inserted or updated (read again once the statement is over, as they stand at its end),
// and the images the rows had before an update or a deletion.
#include "engine_impl.h"
#include "session.h"
#include "base/errors.h"
#include "base/types.h"

#include <ctime>

namespace standin {
namespace {

const std::string kTriggers = quote_ident(std::string(kTriggersTable));

std::string capture_name(const std::string& table, std::string_view what) {
    return "standin$cap$" + table + "$" + std::string(what);
}

// The names `inserted` and `deleted` stand for in a trigger on `table`.
std::string inserted_name(const std::string& table) {
    return "#standin$inserted$" + table;
}
std::string deleted_name(const std::string& table) {
    return "#standin$deleted$" + table;
}

// A statement's tail, as the trigger's owner would run it: its messages go to the client,
// its row counts and results do not (a trigger's own counts would read as the statement's),
// and its first error is held for the statement that fired it.
class TriggerSink final : public ResultSink {
public:
    explicit TriggerSink(ResultSink& outer) : outer_(outer) {}
    void columns(const std::vector<Column>&) override {}
    void row(const std::vector<Value>&) override {}
    void done(std::int64_t, bool) override {}
    void message(const Message& m) override {
        if (m.severity > 10) {
            if (!error)
                error = m;
            return;
        }
        outer_.message(m);
    }
    void database_changed(const std::string& a, const std::string& b) override {
        outer_.database_changed(a, b);
    }
    void transaction(TxEvent e) override { outer_.transaction(e); }
    void return_status(std::int32_t) override {}
    void return_value(const Param&) override {}
    bool cancelled() const override { return outer_.cancelled(); }

    std::optional<Message> error;

private:
    ResultSink& outer_;
};

std::string now_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &tm);
    return buf;
}

// A dotted name's last part: dbo.x -> x. i is left past it.
std::string last_part(const std::vector<Token>& t, std::size_t& i) {
    std::string name = t[i].text;
    ++i;
    while (t[i].is_symbol(".") && t[i + 1].is_name()) {
        name = t[i + 1].text;
        i += 2;
    }
    return name;
}

} // namespace

bool SessionImpl::has_triggers_table() {
    return table("main", kTriggersTable).has_value();
}

void SessionImpl::create_trigger(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 1;
    const bool or_alter = t[k].is("OR") && t[k + 1].is("ALTER");
    if (or_alter)
        k += 2;
    ++k; // TRIGGER
    if (!t[k].is_name())
        throw err::syntax_near(t[k].text);
    const std::string name = last_part(t, k);
    if (!t[k].is("ON"))
        throw err::syntax_near(t[k].text);
    ++k;
    if (!t[k].is_name())
        throw err::syntax_near(t[k].text);
    const std::string on = last_part(t, k);
    std::optional<TableInfo> info = table("main", on);
    if (!info || info->is_view)
        throw make_error(8197, 16, 4,
                         "The object '" + on + "' does not exist or is invalid for this operation.",
                         Abort::Batch);
    if (t[k].is("WITH")) // WITH ENCRYPTION, EXECUTE AS ...: nothing the engine keeps
        while (k < e && !t[k].is("FOR") && !t[k].is("AFTER") && !t[k].is("INSTEAD"))
            ++k;
    if (t[k].is("INSTEAD"))
        throw err::not_supported("INSTEAD OF triggers");
    if (!t[k].is("FOR") && !t[k].is("AFTER"))
        throw err::syntax_near(t[k].text);
    ++k;
    std::string events;
    for (; k < e && !t[k].is("AS") && !t[k].is("NOT") && !t[k].is("WITH"); ++k) {
        if (t[k].is_symbol(","))
            continue;
        const char event = t[k].is("INSERT") ? 'I' : t[k].is("UPDATE") ? 'U' : t[k].is("DELETE") ? 'D' : 0;
        if (!event)
            throw err::syntax_near(t[k].text);
        if (events.find(event) == std::string::npos)
            events += event;
    }
    while (k < e && !t[k].is("AS")) // NOT FOR REPLICATION, WITH APPEND
        ++k;
    if (events.empty() || k + 1 >= e)
        throw err::syntax_near_end();
    const std::string body(batch_text_.substr(t[k + 1].offset));

    implicit_begin(sink);
    exec_internal("CREATE TABLE IF NOT EXISTS main." + kTriggers + " (" +
                  std::string(kTriggersColumns) + ")");
    Value exists = eval_scalar("SELECT count(*) FROM main." + kTriggers + " WHERE name = " +
                               quote_string(name));
    if (std::get_if<std::int64_t>(&exists) && std::get<std::int64_t>(exists) > 0) {
        if (!or_alter)
            throw err::object_exists(name);
        exec_internal("DELETE FROM main." + kTriggers + " WHERE name = " + quote_string(name));
    }
    exec_internal("INSERT INTO main." + kTriggers + " VALUES (" + quote_string(name) + ", " +
                  quote_string(info->name) + ", " + quote_string(events) + ", " +
                  quote_string(body) + ", " + quote_string(now_text()) + ")");
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

void SessionImpl::drop_trigger(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 2;
    const bool if_exists = t[k].is("IF") && t[k + 1].is("EXISTS");
    if (if_exists)
        k += 2;
    implicit_begin(sink);
    while (k < e) {
        if (t[k].is_symbol(",")) {
            ++k;
            continue;
        }
        if (!t[k].is_name())
            throw err::syntax_near(t[k].text);
        const std::string name = last_part(t, k);
        Value found = has_triggers_table()
                          ? eval_scalar("SELECT count(*) FROM main." + kTriggers +
                                        " WHERE name = " + quote_string(name))
                          : Value(std::int64_t{0});
        if (std::get<std::int64_t>(found) == 0) {
            if (if_exists)
                continue;
            throw make_error(3701, 11, 5,
                             "Cannot drop the trigger '" + name +
                                 "', because it does not exist or you do not have permission.",
                             Abort::Statement);
        }
        exec_internal("DELETE FROM main." + kTriggers + " WHERE name = " + quote_string(name));
    }
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

std::vector<SessionImpl::TriggerBody> SessionImpl::triggers_for(const std::string& table_name,
                                                                char event) {
    std::vector<TriggerBody> out;
    if (firing_ || !has_triggers_table())
        return out;
    Stmt s;
    if (conn_.prepare("SELECT name, body FROM main." + kTriggers +
                          " WHERE table_name = ?1 AND instr(events, ?2) > 0 ORDER BY "
                          "create_date, rowid",
                      s, nullptr) != SQLITE_OK)
        return out;
    const std::string ev(1, event);
    sqlite3_bind_text(s.get(), 1, table_name.data(), static_cast<int>(table_name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, ev.data(), 1, SQLITE_TRANSIENT);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1))});
    return out;
}

// The session's catchers for a table, made again whenever the database's schema changed
// since they were made (the table may have other columns now).
void SessionImpl::prepare_capture(const TableInfo& info) {
    const std::string key = to_lower_ascii(info.name);
    const std::int64_t version = schema_version();
    if (auto it = capture_made_.find(key); it != capture_made_.end() && it->second == version)
        return;
    const std::string tq = "main." + quote_ident(info.name);
    std::string columns, old_values, typed;
    for (const ColumnInfo& c : info.columns) {
        const std::string q = quote_ident(c.name);
        columns += ", " + q;
        old_values += ", OLD." + q;
        typed += (typed.empty() ? "" : ", ") + q + " " + sqlite_decltype(c.type);
        if (is_text(c.type.type))
            typed += " COLLATE " + (c.binary ? std::string("BINARY") : std::string(kCollation));
    }
    const std::string rows = quote_ident(capture_name(info.name, "i"));
    const std::string images = quote_ident(capture_name(info.name, "d"));
    std::vector<std::string> sql = {
        "DROP TABLE IF EXISTS temp." + rows,
        "DROP TABLE IF EXISTS temp." + images,
        "DROP TABLE IF EXISTS temp." + quote_ident(inserted_name(info.name)),
        "DROP TABLE IF EXISTS temp." + quote_ident(deleted_name(info.name)),
        "CREATE TEMP TABLE " + rows + " (rid INTEGER PRIMARY KEY)",
        "CREATE TEMP TABLE " + images + " (rid INTEGER PRIMARY KEY" + columns + ")",
        "CREATE TEMP TABLE " + quote_ident(inserted_name(info.name)) + " (" + typed + ")",
        "CREATE TEMP TABLE " + quote_ident(deleted_name(info.name)) + " (" + typed + ")",
        // The first image of a row is the one it had before the statement: the engine's
        // own row triggers may update it again within the statement.
        "CREATE TEMP TRIGGER " + quote_ident(capture_name(info.name, "ai")) + " AFTER INSERT ON " +
            tq + " WHEN standin_capturing('I') BEGIN INSERT OR IGNORE INTO " + rows +
            " VALUES (NEW.rowid); END",
        "CREATE TEMP TRIGGER " + quote_ident(capture_name(info.name, "bu")) + " BEFORE UPDATE ON " +
            tq + " WHEN standin_capturing('U') BEGIN INSERT OR IGNORE INTO " + images +
            " VALUES (OLD.rowid" + old_values + "); END",
        "CREATE TEMP TRIGGER " + quote_ident(capture_name(info.name, "au")) + " AFTER UPDATE ON " +
            tq + " WHEN standin_capturing('U') BEGIN INSERT OR IGNORE INTO " + rows +
            " VALUES (NEW.rowid); END",
        "CREATE TEMP TRIGGER " + quote_ident(capture_name(info.name, "bd")) + " BEFORE DELETE ON " +
            tq + " WHEN standin_capturing('D') BEGIN INSERT OR IGNORE INTO " + images +
            " VALUES (OLD.rowid" + old_values + "); END",
    };
    for (const char* what : {"ai", "bu", "au", "bd"})
        sql.insert(sql.begin(),
                   "DROP TRIGGER IF EXISTS temp." + quote_ident(capture_name(info.name, what)));
    for (const std::string& s : sql)
        exec_internal(s);
    capture_made_[key] = version;
}

SessionImpl::TriggerRun::TriggerRun(SessionImpl& s, const TableInfo& info, char event,
                                    std::vector<TriggerBody> bodies)
    : s_(s), info_(info), event_(event), bodies_(std::move(bodies)) {
    s_.prepare_capture(info_);
    s_.exec_internal("DELETE FROM temp." + quote_ident(capture_name(info_.name, "i")) +
                     "; DELETE FROM temp." + quote_ident(capture_name(info_.name, "d")));
    // The statement and its triggers are one: a trigger's failure undoes the statement.
    if (!s_.conn_.in_transaction()) {
        s_.exec_internal("SAVEPOINT standin_trigger");
        own_savepoint_ = true;
    }
    s_.capturing_ = event_;
}

SessionImpl::TriggerRun::~TriggerRun() {
    s_.capturing_ = 0;
    if (own_savepoint_ && s_.conn_.in_transaction())
        sqlite3_exec(s_.conn_.get(), "ROLLBACK TO standin_trigger; RELEASE standin_trigger",
                     nullptr, nullptr, nullptr);
}

void SessionImpl::TriggerRun::fire(ResultSink& sink) {
    s_.capturing_ = 0;
    const std::string cols = [&] {
        std::string c;
        for (const ColumnInfo& col : info_.columns)
            c += (c.empty() ? "" : ", ") + quote_ident(col.name);
        return c;
    }();
    const std::string inserted = "temp." + quote_ident(inserted_name(info_.name));
    const std::string deleted = "temp." + quote_ident(deleted_name(info_.name));
    s_.exec_internal("DELETE FROM " + inserted + "; DELETE FROM " + deleted);
    if (event_ != 'D')
        s_.exec_internal("INSERT INTO " + inserted + " SELECT " + cols + " FROM main." +
                         quote_ident(info_.name) + " WHERE rowid IN (SELECT rid FROM temp." +
                         quote_ident(capture_name(info_.name, "i")) + ")");
    if (event_ != 'I')
        s_.exec_internal("INSERT INTO " + deleted + " SELECT " + cols + " FROM temp." +
                         quote_ident(capture_name(info_.name, "d")) + " ORDER BY rid");
    for (const TriggerBody& body : bodies_)
        s_.run_trigger_body(body, info_, sink);
    if (own_savepoint_) {
        s_.exec_internal("RELEASE standin_trigger");
        own_savepoint_ = false;
    }
}

void SessionImpl::run_trigger_body(const TriggerBody& body, const TableInfo& info,
                                   ResultSink& sink) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(body.text);
    } catch (const LexError&) {
        throw make_error(105, 15, 1, "Unclosed quotation mark in trigger '" + body.name + "'.",
                         Abort::BatchAndTransaction);
    }
    // inserted and deleted are this statement's rows.
    for (Token& tk : tokens)
        if (tk.kind == Tok::Word && (tk.is("inserted") || tk.is("deleted"))) {
            tk.text = tk.is("inserted") ? inserted_name(info.name) : deleted_name(info.name);
            tk.kind = Tok::Quoted;
        }
    std::vector<Statement> statements = split_batch(tokens);
    static const std::vector<Param> kNoParams;
    const std::vector<Token>* saved_tokens = std::exchange(tokens_, &tokens);
    const std::vector<Param>* saved_params = std::exchange(params_, &kNoParams);
    const std::string_view saved_text = std::exchange(batch_text_, body.text);
    std::map<std::string, Variable> saved_vars = std::exchange(vars_, {});
    const bool saved_nocount = nocount_, saved_xact_abort = xact_abort_;
    const std::int64_t saved_rowcount = ctx_.rowcount;
    // In a trigger, any error ends the batch and the transaction, as with XACT_ABORT ON.
    xact_abort_ = true;
    firing_ = true;
    TriggerSink inner(sink);
    run_list(statements, inner);
    firing_ = false;
    tokens_ = saved_tokens;
    params_ = saved_params;
    batch_text_ = saved_text;
    vars_ = std::move(saved_vars);
    nocount_ = saved_nocount;
    xact_abort_ = saved_xact_abort;
    ctx_.rowcount = saved_rowcount;
    if (inner.error) {
        SqlError e;
        e.message = *inner.error;
        e.abort = Abort::BatchAndTransaction;
        throw e;
    }
}

namespace {

Column sysname(std::string name) {
    return result_column(std::move(name), SqlType::NVarChar, 128, false);
}

struct TriggerRow {
    std::string name, table, events, create_date;
    std::int64_t rowid = 0;
};

std::vector<TriggerRow> triggers_of(sqlite3* db) {
    std::vector<TriggerRow> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           ("SELECT name, table_name, events, create_date, rowid FROM main." +
                            kTriggers + " ORDER BY rowid")
                               .c_str(),
                           -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto text = [s](int i) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            };
            out.push_back({text(0), text(1), text(2), text(3), sqlite3_column_int64(s, 4)});
        }
    sqlite3_finalize(s);
    return out;
}

// Trigger object ids: of the same look as the tables', apart from theirs.
std::int64_t trigger_object_id(std::int64_t rowid) {
    return 1013578649 + 16 * rowid;
}

std::optional<std::int32_t> table_id(sqlite3* db, const std::string& table) {
    return find_object_id(db, "[" + table + "]", "U");
}

CatalogView triggers_view() {
    CatalogView v;
    v.columns = {sysname("name"),
                 result_column("object_id", SqlType::Int, 0, false),
                 result_column("parent_class", SqlType::TinyInt, 0, false),
                 result_column("parent_class_desc", SqlType::NVarChar, 60),
                 result_column("parent_id", SqlType::Int, 0, false),
                 result_column("type", SqlType::Char, 2),
                 result_column("type_desc", SqlType::NVarChar, 60),
                 result_column("create_date", SqlType::DateTime, 0, false),
                 result_column("modify_date", SqlType::DateTime, 0, false),
                 result_column("is_ms_shipped", SqlType::Bit, 0, false),
                 result_column("is_disabled", SqlType::Bit, 0, false),
                 result_column("is_not_for_replication", SqlType::Bit, 0, false),
                 result_column("is_instead_of_trigger", SqlType::Bit, 0, false)};
    v.rows = [](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const TriggerRow& r : triggers_of(s.connection())) {
            std::optional<std::int32_t> parent = table_id(s.connection(), r.table);
            if (!parent)
                continue;
            rows.push_back({r.name, trigger_object_id(r.rowid), std::int64_t{1},
                            "OBJECT_OR_COLUMN", std::int64_t{*parent}, "TR", "SQL_TRIGGER",
                            r.create_date, r.create_date, std::int64_t{0}, std::int64_t{0},
                            std::int64_t{0}, std::int64_t{0}});
        }
        return rows;
    };
    return v;
}

CatalogView trigger_events_view() {
    CatalogView v;
    v.columns = {result_column("object_id", SqlType::Int, 0, false),
                 result_column("type", SqlType::Int, 0, false),
                 result_column("type_desc", SqlType::NVarChar, 60),
                 result_column("is_first", SqlType::Bit),
                 result_column("is_last", SqlType::Bit),
                 result_column("event_group_type", SqlType::Int),
                 result_column("event_group_type_desc", SqlType::NVarChar, 60),
                 result_column("is_trigger_event", SqlType::Bit)};
    v.rows = [](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const TriggerRow& r : triggers_of(s.connection()))
            for (char e : std::string("IUD")) // SQL Server's event types: 1, 2, 3
                if (r.events.find(e) != std::string::npos)
                    rows.push_back({trigger_object_id(r.rowid),
                                    std::int64_t{e == 'I' ? 1 : e == 'U' ? 2 : 3},
                                    e == 'I' ? "INSERT" : e == 'U' ? "UPDATE" : "DELETE",
                                    std::int64_t{0}, std::int64_t{0}, Null{}, Null{},
                                    std::int64_t{1}});
        return rows;
    };
    return v;
}

// sys.default_constraints: one row per column default, spelled as the catalogue spells it.
CatalogView default_constraints_view() {
    CatalogView v;
    v.columns = object_columns();
    v.columns.insert(v.columns.end(),
                {result_column("is_published", SqlType::Bit, 0, false),
                 result_column("is_schema_published", SqlType::Bit, 0, false),
                 result_column("parent_column_id", SqlType::Int, 0, false),
                 result_column("definition", SqlType::NVarChar, -1),
                 result_column("is_system_named", SqlType::Bit, 0, false)});
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const ObjectEntry& o : list_tables(s.connection(), "main")) {
            if (o.is_view)
                continue;
            std::optional<TableInfo> t = read_table(s.connection(), "main", o.name);
            if (!t)
                continue;
            std::int64_t column_id = 0;
            for (const ColumnInfo& c : t->columns) {
                ++column_id;
                if (c.default_sql.empty() || c.default_definition.empty())
                    continue;
                rows.push_back({c.default_name,
                                std::int64_t{1500000000} +
                                    (std::int64_t{o.object_id} - 581577110) * 256 + column_id,
                                Null{}, std::int64_t{1}, std::int64_t{o.object_id}, "D ",
                                "DEFAULT_CONSTRAINT", db.create_date, db.create_date,
                                std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, column_id,
                                c.default_definition,
                                std::int64_t{c.default_name.starts_with("DF__") ? 1 : 0}});
            }
        }
        return rows;
    };
    return v;
}

} // namespace

void register_module_views(Extensions& ext) {
    ext.add_view("sys.triggers", triggers_view());
    ext.add_view("sys.trigger_events", trigger_events_view());
    ext.add_view("sys.default_constraints", default_constraints_view());
}

} // namespace standin
