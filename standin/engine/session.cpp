// A session's batches: the statement dispatch, the control flow, transactions, USE and SET.
#include "session.h"

#include "engine_impl.h"
#include "errors.h"
#include "translator.h"
#include "types.h"

namespace standin {

SessionImpl::SessionImpl(EngineImpl& engine, std::int32_t spid, const DatabaseInfo& db, Peer* peer)
    : engine_(engine), db_(db), peer_(peer) {
    ctx_.spid = spid;
    open_connection();
}

SessionImpl::~SessionImpl() {
    // Closing the connection rolls back whatever the session left uncommitted.
    conn_ = Db();
    engine_.unregister(ctx_.spid);
}

void SessionImpl::open_connection() {
    conn_ = Db::open(engine_.catalog().data_path(db_), false, &ctx_);
    attached_.clear();
    views_made_.clear();
}

void SessionImpl::execute(std::string_view sql, const std::vector<Param>& params,
                          ResultSink& sink) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(sql);
    } catch (const LexError& e) {
        SqlError err = make_error(105, 15, 1,
                                  "Unclosed quotation mark after the character string '" +
                                      e.near.substr(1) + "'.",
                                  Abort::Batch);
        report(err, e.line, sink);
        return;
    }
    std::vector<Statement> list;
    try {
        list = split_batch(tokens);
    } catch (const SqlError& e) {
        report(e, 1, sink);
        return;
    }
    const std::vector<Token>* saved_tokens = tokens_;
    const std::vector<Param>* saved_params = params_;
    tokens_ = &tokens;
    params_ = &params;
    vars_.clear();
    run_list(list, sink);
    tokens_ = saved_tokens;
    params_ = saved_params;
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
    try {
        switch (s.kind) {
        case Statement::Kind::Simple:
            run_simple(s.begin, s.end, sink);
            return true;
        case Statement::Kind::Block:
            return run_list(s.body, sink);
        case Statement::Kind::If:
            if (eval_condition(s.begin, s.end))
                return run_list(s.body, sink);
            return run_list(s.otherwise, sink);
        }
    } catch (const SqlError& e) {
        return report(e, line, sink);
    }
    return true;
}

// Reports an error and says whether the batch goes on.
bool SessionImpl::report(const SqlError& e, int line, ResultSink& sink) {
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
    if (doomed && in_transaction())
        rollback_all(&sink);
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
    if (first.is("SELECT") || first.is("INSERT") || first.is("UPDATE") || first.is("DELETE") ||
        first.is("WITH")) {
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
        rollback(sink);
        ctx_.rowcount = 0;
        sink.done(-1, false);
    } else if (first.is("SAVE")) {
        if (!in_transaction())
            throw make_error(628, 16, 0,
                             "Cannot issue SAVE TRANSACTION when there is no active transaction.",
                             Abort::Statement);
        sink.done(-1, false);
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
    detach_all();
    if (had && sink)
        sink->transaction(TxEvent::Rollback);
}

void SessionImpl::implicit_begin(ResultSink& sink) {
    if (implicit_transactions_ && ctx_.trancount == 0)
        begin(sink);
}

void SessionImpl::begin_transaction(ResultSink& sink) {
    try {
        begin(sink);
        sink.done(-1, false);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

void SessionImpl::commit_transaction(ResultSink& sink) {
    try {
        if (ctx_.trancount > 1)
            ctx_.trancount = 1;
        commit(sink);
        sink.done(-1, false);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

void SessionImpl::rollback_transaction(ResultSink& sink) {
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
    m.state = 2;
    m.text = "Changed database context to '" + db_.name + "'.";
    sink.message(m);
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

void SessionImpl::set_option(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    const Token& opt = t[b + 1];
    auto on_off = [&](std::size_t k) {
        if (k >= e)
            throw err::syntax_near_end();
        if (t[k].is("ON"))
            return true;
        if (t[k].is("OFF"))
            return false;
        throw err::syntax_near(t[k].text);
    };
    if (opt.kind == Tok::Variable) {
        if (b + 2 >= e || !t[b + 2].is_symbol("="))
            throw err::syntax_near(b + 2 < e ? t[b + 2].text : opt.text);
        auto it = vars_.find(to_lower_ascii(opt.text));
        if (it == vars_.end())
            throw err::must_declare(opt.text);
        it->second.value = eval_scalar("SELECT " + translate_expression(t, b + 3, e, *this));
        sink.done(-1, false);
        return;
    }
    if (opt.is("DATEFORMAT")) {
        const Token& v = t[b + 2];
        std::optional<DateOrder> order =
            v.kind == Tok::Variable ? std::nullopt : parse_date_order(v.text);
        if (!order)
            throw make_error(2741, 16, 1, "SET DATEFORMAT date order '" + v.text + "' is invalid.",
                             Abort::Statement);
        ctx_.order = *order;
    } else if (opt.is("LANGUAGE")) {
        const Token& v = t[b + 2];
        if (iequals(v.text, "us_english") || iequals(v.text, "english"))
            ctx_.order = DateOrder::MDY;
        else if (iequals(v.text, "italiano") || iequals(v.text, "italian") ||
                 iequals(v.text, "british") || iequals(v.text, "français") ||
                 iequals(v.text, "french") || iequals(v.text, "deutsch") ||
                 iequals(v.text, "german") || iequals(v.text, "español"))
            ctx_.order = DateOrder::DMY;
        else
            throw make_error(2732, 16, 1,
                             "Error number 2732, language '" + v.text + "' is not valid.",
                             Abort::Statement);
    } else if (opt.is("NOCOUNT")) {
        nocount_ = on_off(b + 2);
    } else if (opt.is("XACT_ABORT")) {
        xact_abort_ = on_off(b + 2);
    } else if (opt.is("IMPLICIT_TRANSACTIONS")) {
        implicit_transactions_ = on_off(b + 2);
    } else if (opt.is("IDENTITY_INSERT")) {
        std::size_t k = b + 2;
        std::string name;
        while (k < e && !t[k].is("ON") && !t[k].is("OFF")) {
            if (t[k].is_name())
                name = t[k].text;
            ++k;
        }
        if (on_off(k))
            identity_insert_ = name;
        else if (iequals(identity_insert_, name))
            identity_insert_.clear();
    }
    // Every other option (ANSI_*, QUOTED_IDENTIFIER, TEXTSIZE, CONCAT_NULL_YIELDS_NULL,
    // ARITHABORT, LOCK_TIMEOUT, TRANSACTION ISOLATION LEVEL, ...) is accepted as it is.
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

void SessionImpl::declare(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 1;
    while (k < e) {
        if (t[k].kind != Tok::Variable)
            throw err::syntax_near(t[k].text);
        std::string name = to_lower_ascii(t[k].text);
        ++k;
        if (t[k].is("AS"))
            ++k;
        std::optional<TypeInfo> type = type_from_tokens(t, k);
        if (!type)
            throw make_error(2715, 16, 3,
                             "Column, parameter, or variable #1: Cannot find data type " +
                                 t[k].text + ".",
                             Abort::Batch);
        Variable v{*type, Null{}};
        if (k < e && t[k].is_symbol("=")) {
            std::size_t s = k + 1;
            int depth = 0;
            while (k + 1 < e && !(depth == 0 && t[k + 1].is_symbol(","))) {
                ++k;
                if (t[k].is_symbol("("))
                    ++depth;
                else if (t[k].is_symbol(")"))
                    --depth;
            }
            v.value = eval_scalar("SELECT " + translate_expression(t, s, k + 1, *this));
            ++k;
        }
        vars_[name] = std::move(v);
        if (k < e && t[k].is_symbol(","))
            ++k;
    }
    (void)sink;
}

std::optional<TypeInfo> SessionImpl::variable_type(std::string_view name) const {
    auto it = vars_.find(to_lower_ascii(name));
    if (it != vars_.end())
        return it->second.type;
    if (params_)
        for (const Param& p : *params_)
            if (iequals(p.name, name))
                return p.type;
    return std::nullopt;
}

bool SessionImpl::identity_insert(std::string_view table) const {
    return !identity_insert_.empty() && iequals(identity_insert_, table);
}

} // namespace standin
