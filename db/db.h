// Data access over ODBC (Unicode "W" API): connections, record sets, values, errors.
// Knows SQL and ODBC, but no company table. Every class owns its ODBC handle uniquely
// (move-only); destructors never throw.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace db {

struct Diagnostic {
    QString sqlstate;
    std::int32_t native = 0;
    QString message; // without the driver's bracketed prefixes
    // For a parameter array, the row (from 1) the record belongs to as the driver says;
    // 0 or a number past the array when it does not say.
    std::int64_t row = 0;
};

// What went wrong, as the driver said it: its diagnostic records (SQLSTATE, native number,
// text), and whether it ended a login or found the connection gone. Errors this layer
// raises itself carry the SQLSTATE that ODBC gives the same fault: "08003" for a connection
// used while closed, "08002" for one opened twice, "07009" for a field the record set does
// not have, "24000" for a record set without a current row, "HY010" and "25000" for a
// command out of turn. Which number the operator is shown for it is decided where it is
// shown, not here.
class Error : public std::runtime_error {
public:
    enum class Stage {
        Command, // a command on an open connection, or this layer refusing one
        Login,   // the connection could not be opened
        Lost,    // the driver found the connection gone under the command
    };
    explicit Error(std::vector<Diagnostic> records, Stage stage = Stage::Command);
    const std::vector<Diagnostic>& records() const noexcept { return m_records; }
    // The text the operator sees, as ADO gives it: the message of the first error record
    // (informational records before it are passed over); the other records stay in records().
    QString description() const;
    // The command or the login ran out of its time-out (SQLSTATE HYT00, HYT01).
    bool timed_out() const;
    // The error ended a login (Connection::open), not a command on an open connection.
    bool at_login() const noexcept { return m_stage == Stage::Login; }
    // The driver found the connection gone under the command.
    bool connection_lost() const noexcept { return m_stage == Stage::Lost; }
    // The connection cannot be used any more: it was never opened (a failed login), the
    // driver found it gone, or the link broke under the command (SQLSTATE class 08, other
    // than this layer's own "08002" and "08003").
    bool connection_failed() const;
    // The statement named a table or view the database does not have (native 208, 42S02).
    bool table_missing() const;
    // Whether a record carries this SQLSTATE.
    bool has_sqlstate(QStringView sqlstate) const;

private:
    std::vector<Diagnostic> m_records;
    Stage m_stage;
};

// A value read from or bound to a statement. Null is distinct from an empty text.
using Null = std::monostate;
using Value = std::variant<Null, bool, std::int64_t, double, QString, QDate, QTime, QDateTime>;

inline bool is_null(const Value& v) { return std::holds_alternative<Null>(v); }
// The text a value holds; empty for Null and for a value of any other kind.
inline QString text_or_empty(const Value& v) {
    const QString* text = std::get_if<QString>(&v);
    return text ? *text : QString();
}

class RecordSet {
public:
    RecordSet(RecordSet&&) noexcept;
    RecordSet& operator=(RecordSet&&) noexcept;
    ~RecordSet();

    std::int64_t row_count() const; // rows fetched so far in streaming mode
    bool eof() const;
    void move_first();
    void move_next();
    // A field of the current row by name, matched without regard to case. Throws db::Error:
    // "07009" for an unknown name, "24000" when there is no current row.
    // Date-times are read with Qt::UTC as their time spec: their date() and time() are the
    // stored wall-clock values exactly, with no local daylight-saving shift.
    const Value& field(const QString& name) const;
    const Value& field(int index) const;
    int field_count() const;
    QString field_name(int index) const;

private:
    friend class Connection;
    struct Impl;
    explicit RecordSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class Connection {
public:
    Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Opens with an ODBC connection string. login_timeout_s 0 leaves the driver default.
    void open(const QString& odbc_connection_string, int login_timeout_s = 15);
    void close();
    bool is_open() const;

    // A transaction of the server's, begun and ended by statements ("BEGIN TRANSACTION",
    // "COMMIT TRANSACTION", "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION") on a connection that
    // stays in autocommit, so that each carries the command time-out. A commit fails when
    // the server has already rolled the transaction back (an error that ended it). When a
    // commit fails, what it left is rolled back; when that, or a rollback, fails too on a
    // connection still alive, it is closed, and the server rolls back with the session.
    void begin();
    void commit();
    void rollback();
    bool in_transaction() const;

    // Command time-out in seconds for later statements; 0 means none.
    void set_command_timeout(int seconds);

    // Executes a statement with bound parameters ("?" markers); returns the rows affected
    // (-1 when the statement reports none).
    std::int64_t execute(const QString& sql, const std::vector<Value>& params = {});
    // Runs a query and reads all its rows (a client-side static record set).
    RecordSet query(const QString& sql, const std::vector<Value>& params = {});
    // Runs a query and fetches its rows one at a time as the record set moves (forward
    // only: move_first() works only before the first move_next()). Memory stays at one row
    // whatever the size of the result. Until the set reaches its end (or is destroyed) the
    // connection is busy with it: run other statements on another connection meanwhile.
    RecordSet stream(const QString& sql, const std::vector<Value>& params = {});
    // The informational messages (PRINT, warnings) of the last statement.
    const std::vector<Diagnostic>& messages() const;
    // Executes a statement that reports its progress in informational messages (a backup
    // or a restore WITH STATS), handing each message to on_message as soon as the driver
    // gives it. waiting() runs about every 10-30 ms until the statement ends, so that the
    // caller's window stays alive. With a driver that executes asynchronously (Microsoft's)
    // the statement is polled on the calling thread; with one that cannot (FreeTDS) it runs
    // blocking on a worker thread while the calling thread calls waiting(), and every
    // message is handed on when it ends. A close() from waiting() cancels the statement;
    // the connection is closed once the statement has stopped, and this call then fails
    // as on a closed connection (or with the statement's own error).
    // Threads: the program works on one thread, with this one exception. The worker makes
    // only the statement's ODBC calls (execute, more results, their diagnostics, read into
    // plain buffers) and never calls on_message, waiting() or anything of Qt: the messages
    // and errors are made from what it read on the calling thread, once it has been joined.
    // Meanwhile the calling thread must not
    // use this connection from waiting() except to close() it (which only cancels the
    // statement, as ODBC allows from another thread); any other command fails at once as
    // a function sequence error, and the connection must not be moved or destroyed. The
    // worker is joined before the call returns or throws, whatever waiting() does.
    void execute_reporting(const QString& sql,
                           const std::function<void(const Diagnostic&)>& on_message,
                           const std::function<void()>& waiting);
    // Executes one statement once per row of parameters, sending the rows together (an
    // ODBC parameter array: one request to the server). Each row succeeds or fails on its
    // own, as when executed one by one: the result holds, per row, its error or nothing.
    std::vector<std::optional<Error>> execute_many(const QString& sql,
                                                   const std::vector<std::vector<Value>>& rows);
    // The names of the tables of the connected database (SQLTables, type TABLE).
    std::vector<QString> tables();

private:
    struct Impl;
    Impl& impl();
    std::unique_ptr<Impl> m_impl;
};

// A transaction for the length of a scope: begun on construction, rolled back by the
// destructor unless commit() ran. The destructor never throws: a rollback that fails (the
// connection lost, say) leaves nothing to undo that the server has not undone itself.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    void rollback();

private:
    Connection& m_connection;
    bool m_open = true;
};

} // namespace db
