// A session's batches: the statement dispatch, the control flow, transactions, USE and SET.
#include "session.h"

#include "engine_impl.h"
#include "base/errors.h"
#include "translation/translator.h"
#include "base/types.h"

#include <cstdlib>
#include <type_traits>
#include <utility>

namespace standin {
namespace {

// A member set for the length of a scope, given back its earlier value on every way out.
template <typename T> class Restored {
public:
    Restored(T& slot, std::type_identity_t<T> value)
        : slot_(slot), saved_(std::exchange(slot, std::move(value))) {}
    Restored(const Restored&) = delete;
    Restored& operator=(const Restored&) = delete;
    ~Restored() { slot_ = std::move(saved_); }

private:
    T& slot_;
    T saved_;
};

constexpr std::size_t kMaxIdentifier = 128; // sysname, in UTF-16 units as SQL Server counts

// The bytes of a UTF-8 text that hold its first n UTF-16 units (a character outside the
// BMP counts two, and is never split); the whole text when it is shorter.
std::size_t utf16_prefix(std::string_view text, std::size_t n) {
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t take = lead >= 0xF0 ? 2 : 1;
        if (units + take > n)
            break;
        units += take;
        i = std::min(text.size(), i + width);
    }
    return i;
}

// A name or variable longer than a sysname stops the whole batch before it runs (103).
void check_identifier_lengths(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.kind != Tok::Word && t.kind != Tok::Quoted && t.kind != Tok::Variable)
            continue;
        const std::size_t fits = utf16_prefix(t.text, kMaxIdentifier);
        if (fits == t.text.size())
            continue;
        SqlError e = make_error(103, 15, 4,
                                "The identifier that starts with '" + t.text.substr(0, fits) +
                                    "' is too long. Maximum length is 128.",
                                Abort::Batch);
        e.message.line = t.line;
        throw e;
    }
}

} // namespace

SessionImpl::SessionImpl(EngineImpl& engine, std::int32_t spid, const DatabaseInfo& db, Peer* peer)
    : engine_(engine), login_(&engine.login_of("")), db_(db), peer_(peer) {
    ctx_.spid = spid;
    ctx_.logins = &engine.logins();
    ctx_.login = login_;
    ctx_.database_id = [this](std::string_view name) { return database_id(name); };
    open_connection();
}

void SessionImpl::set_login(const Login& login) {
    login_ = &login;
    ctx_.login = login_;
    set_language(find_language(login.language).value_or(Language{std::string(kEnglish)}));
}

void SessionImpl::set_language(const Language& language) {
    ctx_.language = language.name;
    ctx_.order = language.date_order;
    engine_.set_language(ctx_.spid, language.name);
}

std::optional<std::int32_t> SessionImpl::database_id(std::string_view name) const {
    std::optional<DatabaseInfo> db = engine_.catalog().find(name);
    if (!db)
        return std::nullopt;
    return db->id;
}

SessionImpl::~SessionImpl() {
    // Closing the connection rolls back whatever the session left uncommitted.
    cached_.clear();
    schema_version_stmt_ = Stmt();
    conn_ = Db();
    engine_.unregister(ctx_.spid);
}

void SessionImpl::open_connection() {
    cached_.clear();
    tables_.clear();
    schema_version_stmt_ = Stmt();
    conn_ = Db::open(engine_.catalog().data_path(db_), false, &ctx_);
    sqlite3_set_authorizer(conn_.get(), &SessionImpl::authorize, this);
    sqlite3_create_function(conn_.get(), "standin_capturing", 1, SQLITE_UTF8, this,
                            &SessionImpl::capturing_function, nullptr, nullptr);
    capture_made_.clear();
    attached_.clear();
    views_made_.clear();
}

// standin_capturing('I' | 'U' | 'D'): whether the statement running is of that kind and
// fires triggers, for the catchers of triggers.cpp.
void SessionImpl::capturing_function(sqlite3_context* c, int, sqlite3_value** v) {
    const auto* self = static_cast<const SessionImpl*>(sqlite3_user_data(c));
    const unsigned char* kind = sqlite3_value_text(v[0]);
    sqlite3_result_int(c, self->capturing_ != 0 && kind && kind[0] == self->capturing_);
}

int SessionImpl::authorize(void* self, int action, const char* a, const char*, const char* schema,
                           const char*) {
    switch (action) {
    case SQLITE_ALTER_TABLE:
        schema = a; // its first argument names the database
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
        break;
    default:
        return SQLITE_OK;
    }
    if (!schema || std::string_view(schema) == "temp")
        return SQLITE_OK;
    auto& s = *static_cast<SessionImpl*>(self);
    // The session's own database is "main"; another is attached as "db" + its id.
    std::int32_t id = s.db_.id;
    if (std::string_view(schema) != "main") {
        if (std::string_view(schema).substr(0, 2) != "db")
            return SQLITE_OK;
        id = std::atoi(schema + 2);
    }
    const std::optional<DatabaseInfo> db = s.engine_.catalog().find(id);
    if (!db || !db->read_only)
        return SQLITE_OK;
    s.ctx_.pending = err::read_only_database(db->name);
    return SQLITE_DENY;
}

void SessionImpl::execute(std::string_view sql, const std::vector<Param>& params,
                          ResultSink& client) {
    LanguageSink sink(client, ctx_.language);
    std::shared_ptr<const Parsed> parsed;
    std::string key(sql);
    if (auto it = parsed_.find(key); it != parsed_.end()) {
        parsed = it->second;
    } else {
        auto p = std::make_shared<Parsed>();
        try {
            p->tokens = tokenize(sql);
        } catch (const LexError& e) {
            SqlError err = make_error(105, 15, 1,
                                      "Unclosed quotation mark after the character string '" +
                                          e.near.substr(1) + "'.",
                                      Abort::Batch);
            report(err, e.line, sink);
            return;
        }
        try {
            check_identifier_lengths(p->tokens);
            p->statements = split_batch(p->tokens);
        } catch (const SqlError& e) {
            report(e, e.message.line > 0 ? e.message.line : 1, sink);
            return;
        }
        if (parsed_.size() > 256)
            parsed_.clear();
        if (key.size() <= kCachedTextLimit)
            parsed_[key] = p;
        parsed = std::move(p);
    }
    // A batch run from inside another (EXEC of a string) gives its caller's tokens,
    // parameters and text back on every way out.
    const Restored tokens(tokens_, &parsed->tokens);
    const Restored bound(params_, &params);
    const Restored text(batch_text_, sql);
    vars_.clear();
    run_list(parsed->statements, sink);
}

bool SessionImpl::run_list(const std::vector<Statement>& list, ResultSink& sink) {
    for (const Statement& s : list) {
        if (sink.cancelled())
            return false;
        if (!run(s, sink))
            return false;
    }
    return true;
}

bool SessionImpl::run(const Statement& s, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    int line = t[s.begin].line;
    if (engine_.shuffled())
        ctx_.order_state = engine_.next_statement_order();
    try {
        switch (s.kind) {
        // @@ERROR is the previous statement's error: 0 once one has succeeded, the IF
        // that tests it included.
        case Statement::Kind::Simple:
            run_simple(s.begin, s.end, sink);
            ctx_.last_error = 0;
            return true;
        case Statement::Kind::Block:
            return run_list(s.body, sink);
        case Statement::Kind::If: {
            const bool holds = eval_condition(s.begin, s.end);
            ctx_.last_error = 0;
            return run_list(holds ? s.body : s.otherwise, sink);
        }
        }
    } catch (const SqlError& e) {
        return report(e, line, sink);
    }
    return true;
}

// Reports an error and says whether the batch goes on.
bool SessionImpl::report(const SqlError& e, int line, ResultSink& sink) {
    if (e.message.number == 0 && e.message.severity == 0)
        return false; // the client's attention stopped the statement: nothing to report
    Message m = e.message;
    m.line = line;
    ctx_.last_error = m.number;
    sink.message(m);
    if (e.terminated_note) {
        Message note;
        note.number = 3621;
        note.state = 0;
        note.severity = 0;
        note.text = "The statement has been terminated.";
        note.line = line;
        sink.message(note);
    }
    sink.done(-1, true);
    bool doomed = e.abort == Abort::BatchAndTransaction || (xact_abort_ && m.severity > 10);
    if (doomed && in_transaction()) {
        doomed_ = true;
        rollback_all(&sink);
    }
    if (in_transaction() && !conn_.in_transaction()) {
        // SQLite ended the transaction itself (a full disk, an I/O error): say so, as SQL
        // Server does for a transaction it cannot commit, rather than commit nothing later.
        Message lost = make_error(3998, 16, 1,
                                  "Uncommittable transaction is detected at the end of the batch. "
                                  "The transaction is rolled back.",
                                  Abort::Batch)
                           .message;
        lost.line = line;
        sink.message(lost);
        rollback_all(&sink);
        return false;
    }
    return e.abort == Abort::Statement && !doomed;
}

void SessionImpl::done(std::int64_t count, ResultSink& sink) {
    sink.done(nocount_ ? -1 : count, false);
}

void SessionImpl::run_simple(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    StatementContext sc{*this, sink, t, b, e};
    for (const StatementHandler& h : engine_.extensions().statements())
        if (h(sc))
            return;
    const Token& first = t[b];
    const Token& second = t[b + 1];
    if (first.is("SELECT") && is_assignment_select(b, e)) {
        assign_from_select(b, e, sink);
    } else if (first.is("SELECT") || first.is("INSERT") || first.is("UPDATE") ||
               first.is("DELETE") || first.is("WITH")) {
        run_dml(b, e, sink);
    } else if (first.is("USE")) {
        if (!t[b + 1].is_name() || b + 2 != e)
            throw err::syntax_near(t[b + 1].text);
        use_database(t[b + 1].text, sink);
    } else if (first.is("SET")) {
        set_option(b, e, sink);
    } else if (first.is("BEGIN") && (second.is("TRAN") || second.is("TRANSACTION"))) {
        begin(sink);
        ctx_.rowcount = 0;
        sink.done(-1, false);
    } else if (first.is("COMMIT")) {
        commit(sink);
        ctx_.rowcount = 0;
        sink.done(-1, false);
    } else if (first.is("ROLLBACK")) {
        // ROLLBACK TRAN name goes back to a savepoint of that name, when there is one.
        std::size_t k = b + 1;
        if (t[k].is("TRAN") || t[k].is("TRANSACTION") || t[k].is("WORK"))
            ++k;
        std::string name = k < e && t[k].is_name() ? to_lower_ascii(t[k].text) : "";
        if (!name.empty() && in_transaction() && savepoints_.count(name)) {
            exec_internal("ROLLBACK TO " + quote_ident("tsql$" + name));
        } else {
            rollback(sink);
        }
        ctx_.rowcount = 0;
        sink.done(-1, false);
    } else if (first.is("SAVE")) {
        if (!in_transaction())
            throw make_error(628, 16, 0,
                             "Cannot issue SAVE TRANSACTION when there is no active transaction.",
                             Abort::Statement);
        std::size_t k = b + 1;
        if (t[k].is("TRAN") || t[k].is("TRANSACTION"))
            ++k;
        if (k >= e || !t[k].is_name())
            throw err::syntax_near_end();
        std::string name = to_lower_ascii(t[k].text);
        exec_internal("SAVEPOINT " + quote_ident("tsql$" + name));
        savepoints_.insert(name);
        sink.done(-1, false);
    } else if (first.is("CREATE") &&
               (second.is("TRIGGER") || (second.is("OR") && t[b + 3].is("TRIGGER")))) {
        create_trigger(b, e, sink);
    } else if (first.is("DROP") && second.is("TRIGGER")) {
        drop_trigger(b, e, sink);
    } else if (first.is("CREATE") && second.is("DATABASE")) {
        create_database(b, e, sink);
    } else if (first.is("DROP") && second.is("DATABASE")) {
        drop_database(b, e, sink);
    } else if (first.is("CREATE") || first.is("DROP") || first.is("TRUNCATE") ||
               (first.is("ALTER") && second.is("TABLE"))) {
        run_ddl(b, e, sink);
    } else if (first.is("EXEC") || first.is("EXECUTE")) {
        exec_procedure(b, e, sink);
    } else if (first.is("DECLARE")) {
        declare(b, e, sink);
    } else if (first.is("PRINT")) {
        Value v = eval_scalar("SELECT " + translate_expression(t, b + 1, e, *this));
        Message m;
        m.number = 0;
        m.severity = 0;
        m.state = 1;
        if (const std::string* s = std::get_if<std::string>(&v))
            m.text = *s;
        else if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
            m.text = std::to_string(*i);
        else if (const double* d = std::get_if<double>(&v))
            m.text = std::to_string(*d);
        sink.message(m);
    } else if (first.is("CHECKPOINT")) {
        sink.done(-1, false);
    } else {
        throw err::syntax_near(first.text);
    }
}

void SessionImpl::begin(ResultSink& sink) {
    if (ctx_.trancount == 0) {
        exec_internal("BEGIN");
        sink.transaction(TxEvent::Begin);
    }
    ++ctx_.trancount;
}

void SessionImpl::commit(ResultSink& sink) {
    if (ctx_.trancount == 0)
        throw err::commit_without_begin();
    if (ctx_.trancount == 1) {
        try {
            exec_internal("COMMIT");
        } catch (const SqlError&) {
            throw err::lock_timeout();
        }
        ctx_.trancount = 0;
        savepoints_.clear();
        detach_all();
        sink.transaction(TxEvent::Commit);
        return;
    }
    --ctx_.trancount;
}

void SessionImpl::rollback(ResultSink& sink) {
    if (ctx_.trancount == 0)
        throw err::rollback_without_begin();
    rollback_all(&sink);
}

void SessionImpl::rollback_all(ResultSink* sink) {
    if (conn_.in_transaction()) {
        try {
            exec_internal("ROLLBACK");
        } catch (const SqlError&) {
        }
    }
    bool had = ctx_.trancount > 0;
    ctx_.trancount = 0;
    savepoints_.clear();
    detach_all();
    if (had && sink)
        sink->transaction(TxEvent::Rollback);
}

void SessionImpl::implicit_begin(ResultSink& sink) {
    if (implicit_transactions_ && ctx_.trancount == 0)
        begin(sink);
}

void SessionImpl::begin_transaction(ResultSink& client) {
    LanguageSink sink(client, ctx_.language);
    try {
        begin(sink);
        sink.done(-1, false);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

void SessionImpl::commit_transaction(ResultSink& client) {
    LanguageSink sink(client, ctx_.language);
    try {
        if (ctx_.trancount > 1)
            ctx_.trancount = 1;
        commit(sink);
        sink.done(-1, false);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

void SessionImpl::rollback_transaction(ResultSink& client) {
    LanguageSink sink(client, ctx_.language);
    try {
        rollback(sink);
        sink.done(-1, false);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

void SessionImpl::use_database(const std::string& name, ResultSink& sink) {
    std::optional<DatabaseInfo> db = engine_.catalog().find(name);
    if (!db || db->state != 0)
        throw err::unknown_database(name);
    if (db->id != db_.id) {
        if (in_transaction())
            throw err::not_supported("USE of another database inside a transaction");
        engine_.check_access(*db, ctx_.spid);
        DatabaseInfo old = db_;
        db_ = *db;
        try {
            open_connection();
        } catch (...) {
            db_ = old;
            open_connection();
            throw;
        }
        engine_.set_current(ctx_.spid, db_.id);
        sink.database_changed(old.name, db_.name);
    } else {
        sink.database_changed(db_.name, db_.name);
    }
    Message m;
    m.number = 5701;
    m.severity = 0;
    m.state = 1;
    m.text = "Changed database context to '" + db_.name + "'.";
    sink.message(m);
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

} // namespace standin
