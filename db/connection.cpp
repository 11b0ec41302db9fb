#include "db/odbc_string.h"
#include "db/param_array.h"
#include "db/params.h"
#include "db/recordset_impl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace db {

using detail::check;
using detail::fail;

namespace {

// Whether the driver knows the connection to be gone.
bool connection_dead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

} // namespace

struct Connection::Impl {
    std::unique_ptr<detail::Environment> env;
    detail::ConnectionHandle dbc;
    bool open = false;
    bool in_transaction = false;
    int command_timeout = 0;
    std::weak_ptr<detail::LiveStatement> live; // a streaming record set still fetching
    std::vector<Diagnostic> messages;
    SQLHSTMT executing = nullptr; // a statement execute_reporting polls or runs on a worker
    bool close_deferred = false;  // closed while it ran: closed once it has stopped

    void require_open() const {
        if (!open)
            fail(QStringLiteral("08003"),
                 QStringLiteral("Operation is not allowed when the object is closed."));
    }

    // Nothing but close() may reach the connection while execute_reporting waits for its
    // statement (which may be running on the worker thread).
    void require_idle() const {
        if (executing)
            fail(QStringLiteral("HY010"), QStringLiteral("Function sequence error"));
    }

    // A statement for the next command, with its parameters bound.
    detail::StatementHandle statement() {
        require_open();
        require_idle();
        messages.clear();
        detail::StatementHandle stmt(dbc);
        if (command_timeout > 0) {
            check(SQLSetStmtAttr(
                      stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(command_timeout)), 0),
                  SQL_HANDLE_STMT, stmt.get(), &messages);
        }
        return stmt;
    }

    void run(SQLHSTMT stmt, const QString& sql, const std::vector<Value>& params) {
        detail::BoundParameters bound(stmt, params);
        try {
            check(SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(detail::wide(sql)), SQL_NTS),
                  SQL_HANDLE_STMT, stmt, &messages);
        } catch (const Error& e) {
            throw_as_lost_if_dead(e);
            throw;
        }
    }

    // A command that failed because the connection went is a connection failure, whatever
    // SQLSTATE the driver gives it (FreeTDS says "Unexpected EOF from the server" as HY000).
    void throw_as_lost_if_dead(const Error& e) const {
        if (!e.connection_lost() && dbc && connection_dead(dbc.get()))
            throw Error(e.records(), Error::Stage::Lost);
    }

    // Ends the transaction with a statement of its own, timed like every other: a commit
    // or a rollback the server does not answer fails within the command time-out.
    void end_transaction(const QString& sql, bool committing) {
        require_open();
        require_idle();
        if (!in_transaction)
            fail(QStringLiteral("25000"), QStringLiteral("No transaction is active."));
        in_transaction = false;
        std::optional<Error> failure;
        try {
            detail::StatementHandle stmt = statement();
            run(stmt.get(), sql, {});
            detail::finish_results(stmt.get(), &messages);
        } catch (const Error& e) {
            failure = e;
        }
        if (!failure)
            return;
        // Whatever the server kept, nothing may stay open on a connection that goes on in
        // autocommit: what a failed commit left is rolled back, and a live connection that
        // cannot be sure of it is closed (the server then rolls back itself). A lost one
        // stays as it is, every later command failing as lost.
        if ((!committing || !rolled_back()) && !connection_dead(dbc.get()))
            close();
        throw *failure;
    }

    // "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION" on its own, for a failed commit.
    bool rolled_back() noexcept {
        try {
            detail::StatementHandle stmt = statement();
            run(stmt.get(), QString::fromLatin1(kRollback), {});
            detail::finish_results(stmt.get(), nullptr);
            return true;
        } catch (...) {
            return false;
        }
    }

    static constexpr const char* kRollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";

    void close() noexcept {
        // Closed from the caller's event pass while a statement runs: it is cancelled, and
        // the connection closed when the polling or the worker thread has let go of it.
        if (executing) {
            SQLCancel(executing);
            close_deferred = true;
            return;
        }
        if (auto l = live.lock()) {
            l->messages = nullptr;
            l->end();
        }
        // A transaction still open ends with the session: the server rolls it back.
        if (open)
            SQLDisconnect(dbc.get());
        open = false;
        in_transaction = false;
        dbc.reset();
        env.reset();
    }
};

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}
Connection::~Connection() {
    close();
}

Connection::Impl& Connection::impl() {
    // A moved-from connection is a closed one that can be opened again.
    if (!m_impl)
        m_impl = std::make_unique<Impl>();
    return *m_impl;
}

void Connection::open(const QString& odbc_connection_string, int login_timeout_s) {
    Impl& c = impl();
    if (c.open)
        fail(QStringLiteral("08002"),
             QStringLiteral("Operation is not allowed when the object is open."));
    c.messages.clear();
    c.env = std::make_unique<detail::Environment>();
    c.dbc = detail::ConnectionHandle(*c.env);
    if (login_timeout_s > 0) {
        check(SQLSetConnectAttr(c.dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_s)),
                                SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, c.dbc.get(), nullptr, Error::Stage::Login);
    }
    const SQLRETURN rc = SQLDriverConnectW(
        c.dbc.get(), nullptr, const_cast<SQLWCHAR*>(detail::wide(odbc_connection_string)), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::vector<Diagnostic> records = detail::diagnostics(SQL_HANDLE_DBC, c.dbc.get());
        if (records.empty())
            records.push_back({QStringLiteral("08001"), 0,
                               QStringLiteral("The connection could not be opened.")});
        // Some drivers echo the connection string in their messages.
        // Longest first, so that no part of a longer form is left behind.
        std::vector<QString> secrets = odbc_readings(odbc_connection_string, QStringLiteral("PWD"));
        std::sort(secrets.begin(), secrets.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& secret : secrets)
            detail::scrub(records, secret);
        c.dbc.reset();
        c.env.reset();
        throw Error(std::move(records), Error::Stage::Login);
    }
    if (rc == SQL_SUCCESS_WITH_INFO)
        c.messages = detail::diagnostics(SQL_HANDLE_DBC, c.dbc.get());
    c.open = true;
}

void Connection::close() {
    if (m_impl)
        impl().close();
}

bool Connection::is_open() const {
    return m_impl && m_impl->open;
}

void Connection::begin() {
    Impl& c = impl();
    c.require_open();
    c.require_idle();
    if (c.in_transaction)
        fail(QStringLiteral("25000"),
             QStringLiteral("A transaction is already open on this connection."));
    // The connection stays in autocommit: the transaction is the server's, begun and ended
    // by statements that carry the command time-out (the driver's own transaction requests
    // carry none, and a server that stops answering one would be waited for for ever).
    execute(QStringLiteral("BEGIN TRANSACTION"));
    c.in_transaction = true;
}

void Connection::commit() {
    // Unguarded: a transaction the server has already rolled back (an error that ended
    // it) fails here (3902) instead of passing for committed.
    impl().end_transaction(QStringLiteral("COMMIT TRANSACTION"), true);
}

void Connection::rollback() {
    impl().end_transaction(QString::fromLatin1(Impl::kRollback), false);
}

bool Connection::in_transaction() const {
    return m_impl && m_impl->in_transaction;
}

void Connection::set_command_timeout(int seconds) {
    impl().command_timeout = seconds < 0 ? 0 : seconds;
}

void Connection::execute_reporting(const QString& sql,
                                   const std::function<void(const Diagnostic&)>& on_message,
                                   const std::function<void()>& waiting) {
    Impl& c = impl();
    std::exception_ptr failure;
    {
        detail::StatementHandle stmt = c.statement();
        SQLHSTMT h = stmt.get();
        // Taken here: the text of a literal is copied on the way.
        const SQLWCHAR* text = detail::wide(sql);
        std::size_t handed = 0;
        const auto hand_on = [&] {
            for (; handed < c.messages.size(); ++handed)
                on_message(c.messages[handed]);
        };
        // What one call returned, taken on this thread: its messages kept and handed on,
        // its failure thrown.
        const auto take = [&](const detail::CallOutcome& call) {
            detail::check(call, &c.messages);
            hand_on();
        };
        // Runs the calls, keeping their failure for after the statement has been freed.
        const auto taking = [&](const auto& calls) {
            try {
                calls();
            } catch (const Error& e) {
                hand_on();
                try {
                    c.throw_as_lost_if_dead(e);
                    throw;
                } catch (...) {
                    failure = std::current_exception();
                }
            } catch (...) {
                failure = std::current_exception();
            }
        };
        // Refused (HYC00, "Driver not capable") by drivers that cannot: the statement then
        // runs blocking on a worker thread.
        const bool polling = SQL_SUCCEEDED(SQLSetStmtAttr(
            h, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
        if (polling) {
            const auto polled = [&](const auto& call) {
                SQLRETURN rc = call();
                while (rc == SQL_STILL_EXECUTING) {
                    c.executing = h;
                    waiting();
                    c.executing = nullptr;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    rc = call();
                }
                return detail::outcome_of(rc, h);
            };
            taking([&] {
                take(polled([&] { return SQLExecDirectW(h, const_cast<SQLWCHAR*>(text), SQL_NTS); }));
                // Each further message of the statement comes as a result of its own.
                for (;;) {
                    const detail::CallOutcome more = polled([&] { return SQLMoreResults(h); });
                    if (more.rc == SQL_NO_DATA)
                        break;
                    take(more);
                }
            });
        } else {
            // The worker makes the statement's ODBC calls and nothing else: what they
            // returned is read into plain buffers there, and turned into messages and errors
            // here once it has ended. While it runs, this thread touches neither the
            // statement nor the connection's messages; a close from waiting() only cancels
            // the statement.
            std::vector<detail::CallOutcome> calls;
            std::exception_ptr worker_failure; // memory ran out
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            c.executing = h;
            std::thread worker([&] {
                try {
                    calls = detail::execute_to_end(h, text);
                } catch (...) {
                    worker_failure = std::current_exception();
                }
                const std::lock_guard<std::mutex> lock(mutex);
                done = true;
                ended.notify_one();
            });
            const auto ended_within = [&](std::chrono::milliseconds time) {
                std::unique_lock<std::mutex> lock(mutex);
                return ended.wait_for(lock, time, [&] { return done; });
            };
            try {
                while (!ended_within(std::chrono::milliseconds(30)))
                    waiting();
            } catch (...) {
                SQLCancel(h);
                worker.join();
                c.executing = nullptr;
                throw;
            }
            worker.join();
            c.executing = nullptr;
            if (worker_failure)
                failure = worker_failure;
            else
                taking([&] {
                    for (const detail::CallOutcome& call : calls)
                        take(call);
                });
        }
        c.executing = nullptr;
    }
    if (c.close_deferred) {
        c.close_deferred = false;
        c.close();
        if (!failure)
            fail(QStringLiteral("08003"),
                 QStringLiteral("Operation is not allowed when the object is closed."));
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::int64_t Connection::execute(const QString& sql, const std::vector<Value>& params) {
    detail::StatementHandle stmt = impl().statement();
    impl().run(stmt.get(), sql, params);
    std::int64_t affected = -1;
    SQLLEN count = -1;
    if (SQL_SUCCEEDED(SQLRowCount(stmt.get(), &count)) && count >= 0)
        affected = count;
    const std::int64_t more = detail::finish_results(stmt.get(), &impl().messages);
    if (more >= 0)
        affected = (affected < 0 ? 0 : affected) + more;
    return affected;
}

namespace {

// Moves to the first result that has columns; false when the batch returned none.
bool first_row_result(SQLHSTMT stmt, std::vector<Diagnostic>* messages) {
    for (;;) {
        SQLSMALLINT count = 0;
        check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
        if (count > 0)
            return true;
        const SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            return false;
        check(rc, SQL_HANDLE_STMT, stmt, messages);
    }
}

} // namespace

RecordSet Connection::query(const QString& sql, const std::vector<Value>& params) {
    detail::StatementHandle stmt = impl().statement();
    impl().run(stmt.get(), sql, params);
    auto set = std::make_unique<RecordSet::Impl>();
    if (first_row_result(stmt.get(), &impl().messages)) {
        set->columns = detail::describe(stmt.get());
        set->index = detail::FieldIndex(set->columns);
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt.get());
            if (rc == SQL_NO_DATA)
                break;
            check(rc, SQL_HANDLE_STMT, stmt.get(), &impl().messages);
            std::vector<Value> row;
            row.reserve(set->columns.size());
            for (int i = 0; i < static_cast<int>(set->columns.size()); ++i)
                row.push_back(
                    detail::read_value(stmt.get(), i, set->columns[static_cast<std::size_t>(i)]));
            set->rows.push_back(std::move(row));
        }
        detail::finish_results(stmt.get(), &impl().messages);
    }
    return RecordSet(std::move(set));
}

RecordSet Connection::stream(const QString& sql, const std::vector<Value>& params) {
    auto live = std::make_shared<detail::LiveStatement>();
    live->stmt = impl().statement();
    live->messages = &impl().messages;
    impl().run(live->stmt.get(), sql, params);
    auto set = std::make_unique<RecordSet::Impl>();
    set->streaming = true;
    if (first_row_result(live->stmt.get(), &impl().messages)) {
        set->columns = detail::describe(live->stmt.get());
        set->index = detail::FieldIndex(set->columns);
        set->live = live;
        impl().live = live;
        set->fetch();
    } else {
        set->at_end = true;
    }
    return RecordSet(std::move(set));
}

const std::vector<Diagnostic>& Connection::messages() const {
    static const std::vector<Diagnostic> none;
    return m_impl ? m_impl->messages : none;
}

std::vector<QString> Connection::tables() {
    detail::StatementHandle stmt = impl().statement();
    static const QString kTable = QStringLiteral("TABLE");
    check(SQLTablesW(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0,
                     const_cast<SQLWCHAR*>(detail::wide(kTable)), SQL_NTS),
          SQL_HANDLE_STMT, stmt.get(), &impl().messages);
    const std::vector<detail::Column> columns = detail::describe(stmt.get());
    constexpr int kTableName = 2; // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ...
    std::vector<QString> names;
    if (static_cast<int>(columns.size()) <= kTableName)
        return names;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, stmt.get(), &impl().messages);
        // Columns are read in order: the name is the third.
        for (int i = 0; i < kTableName; ++i)
            detail::read_value(stmt.get(), i, columns[static_cast<std::size_t>(i)]);
        const Value name = detail::read_value(stmt.get(), kTableName, columns[kTableName]);
        if (const QString* s = std::get_if<QString>(&name))
            names.push_back(*s);
    }
    return names;
}

std::vector<std::optional<Error>>
Connection::execute_many(const QString& sql, const std::vector<std::vector<Value>>& rows) {
    std::vector<std::optional<Error>> outcome(rows.size());
    if (rows.empty())
        return outcome;
    detail::StatementHandle stmt = impl().statement();
    // Prepared, so that the driver sends every row as a call with typed parameters; executed
    // directly, FreeTDS would spell the rows out as literals in one batch, and the server
    // would read dates by its DATEFORMAT.
    check(SQLPrepareW(stmt.get(), const_cast<SQLWCHAR*>(detail::wide(sql)), SQL_NTS),
          SQL_HANDLE_STMT, stmt.get(), &impl().messages);
    detail::BoundArrays bound(stmt.get(), rows);
    SQLRETURN rc = SQLExecute(stmt.get());
    // The driver answers the rows in order, one result each: the errors of one answer are
    // those of one refused row.
    std::vector<std::vector<Diagnostic>> answers;
    for (;;) {
        std::size_t added = 0;
        if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
            std::vector<Diagnostic> errors;
            for (Diagnostic& d : detail::diagnostics(SQL_HANDLE_STMT, stmt.get())) {
                ++added;
                if (!d.sqlstate.startsWith(QLatin1String("01")))
                    errors.push_back(std::move(d));
            }
            if (!errors.empty())
                answers.push_back(std::move(errors));
        }
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
            break;
        // A lost connection answers every further call with a new error of its own, and
        // there are no more results to move to.
        if (rc == SQL_ERROR && (added == 0 || connection_dead(impl().dbc.get())))
            break;
        rc = SQLMoreResults(stmt.get());
    }
    // A row is known good only when the driver says so; with no row status at all, every
    // row shares the statement's fate.
    bool any_status = false;
    for (SQLUSMALLINT s : bound.status())
        any_status = any_status || s == SQL_PARAM_SUCCESS || s == SQL_PARAM_SUCCESS_WITH_INFO ||
                     s == SQL_PARAM_ERROR;
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SQLUSMALLINT s = bound.status()[i];
        const bool good = any_status ? (s == SQL_PARAM_SUCCESS || s == SQL_PARAM_SUCCESS_WITH_INFO)
                                     : answers.empty();
        if (!good)
            refused.push_back(i);
    }
    // Each refused row gets the records the driver names it in; where it names none, one
    // answer per refused row pairs them in order; otherwise each row gets them all.
    const bool paired = answers.size() == refused.size();
    std::vector<Diagnostic> all;
    for (const std::vector<Diagnostic>& a : answers)
        all.insert(all.end(), a.begin(), a.end());
    const bool dead = connection_dead(impl().dbc.get());
    for (std::size_t k = 0; k < refused.size(); ++k) {
        std::vector<Diagnostic> mine;
        for (const Diagnostic& d : all)
            if (d.row == static_cast<std::int64_t>(refused[k]) + 1)
                mine.push_back(d);
        if (mine.empty())
            mine = paired ? answers[k] : all;
        if (mine.empty())
            mine.push_back(
                {QStringLiteral("HY000"), 0, QStringLiteral("The row was not executed.")});
        outcome[refused[k]] =
            Error(std::move(mine), dead ? Error::Stage::Lost : Error::Stage::Command);
    }
    return outcome;
}

} // namespace db
