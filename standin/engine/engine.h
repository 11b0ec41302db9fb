// The boundary between the protocol layer (standin/tds) and the SQL engine
// (standin/engine). The protocol layer decodes requests into these types and encodes
// what the engine reports through a ResultSink; the engine knows nothing of TDS.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin {

class Logins;

enum class SqlType : std::uint8_t {
    Int, SmallInt, TinyInt, BigInt, Bit,
    Float, Real, Money, SmallMoney, Decimal,
    Char, VarChar, NChar, NVarChar, Text, NText,
    Binary, VarBinary,
    DateTime, SmallDateTime, Date, Time, DateTime2,
    UniqueIdentifier, // its value is the text form, "6F9619FF-8B86-D011-B42D-00C04FC964FF"
    Numeric,          // decimal under its other name: the same values, its own TYPE_INFO
};

struct TypeInfo {
    SqlType type = SqlType::NVarChar;
    int length = 0;    // characters (char types) or bytes (binary); -1 for (max)
    int precision = 0; // decimal/numeric
    int scale = 0;     // decimal/numeric; fractional second digits of time/datetime2
};

// A value as the engine holds it: SQLite's storage classes. Text is UTF-8. Dates and
// times are ISO text: "YYYY-MM-DD HH:MM:SS.fff" (datetime, smalldatetime, datetime2 with
// its own digits), "YYYY-MM-DD" (date), "HH:MM:SS.fffffff" (time). Bit is 0/1.
using Null = std::monostate;
using Blob = std::vector<std::uint8_t>;
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

struct Column {
    std::string name;
    TypeInfo type;
    bool nullable = true;
};

// A parameter of a parameterised statement (sp_executesql, sp_prepexec, a procedure
// called by RPC). The name carries its "@"; an unnamed RPC parameter has an empty name.
struct Param {
    std::string name;
    TypeInfo type;
    Value value;
    bool output = false;
};

// An ERROR (severity above 10) or INFO token.
struct Message {
    std::int32_t number = 0;
    std::uint8_t state = 1;
    std::uint8_t severity = 0;
    std::string text;
    std::string procedure;
    std::int32_t line = 1;
    bool is_error() const { return severity > 10; }
};

enum class TxEvent { Begin, Commit, Rollback };

// Everything a request produces, in order. The protocol layer turns each call into
// tokens: columns() into COLMETADATA, row() into ROW, done() into DONE/DONEINPROC (it
// sets DONE_MORE itself), message() into ERROR/INFO, and so on.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<Column>& cols) = 0; // starts a result set
    virtual void row(const std::vector<Value>& values) = 0;
    // Ends one statement. count < 0: no row count (DONE_COUNT clear).
    virtual void done(std::int64_t count, bool error) = 0;
    virtual void message(const Message& m) = 0;
    virtual void database_changed(const std::string& old_db, const std::string& new_db) = 0;
    virtual void transaction(TxEvent e) = 0;            // ENVCHANGE 8, 9, 10
    virtual void return_status(std::int32_t status) = 0; // RETURNSTATUS of a procedure
    virtual void return_value(const Param& p) = 0;       // RETURNVALUE of an OUTPUT parameter
    virtual bool cancelled() const = 0;                  // an attention has arrived
    // Sends what the reply holds so far, before the statement ends: SQL Server sends the
    // progress messages of a backup or restore as they happen.
    virtual void flush() {}
};

// A sink that hands everything on to another; a subclass changes what it needs to (the
// messages' line, their language).
class ForwardingSink : public ResultSink {
public:
    explicit ForwardingSink(ResultSink& out) : out_(out) {}
    void columns(const std::vector<Column>& cols) override { out_.columns(cols); }
    void row(const std::vector<Value>& values) override { out_.row(values); }
    void done(std::int64_t count, bool error) override { out_.done(count, error); }
    void message(const Message& m) override { out_.message(m); }
    void database_changed(const std::string& old_db, const std::string& new_db) override {
        out_.database_changed(old_db, new_db);
    }
    void transaction(TxEvent e) override { out_.transaction(e); }
    void return_status(std::int32_t status) override { out_.return_status(status); }
    void return_value(const Param& p) override { out_.return_value(p); }
    bool cancelled() const override { return out_.cancelled(); }
    void flush() override { out_.flush(); }

protected:
    ResultSink& out_;
};

// What sys.dm_exec_connections shows of a connection.
struct ConnectionInfo {
    std::string connect_time;       // ISO text, local time
    std::string net_transport = "TCP";
    std::string protocol_type = "TSQL";
    std::int64_t protocol_version = 0; // the TDS version agreed, as a number
    bool encrypted = false;             // the whole session, not the login alone
    std::string auth_scheme = "SQL";
    std::int64_t reads = 0;             // packets received
    std::int64_t writes = 0;            // packets sent
    std::string last_read, last_write;  // ISO text, local time; empty before the first
    std::int32_t packet_size = 4096;
    std::string client_address, local_address;
    std::int32_t client_port = 0, local_port = 0;
    std::string connection_id;          // a GUID in its text form
};

// The connection behind a session, as the engine sees it: ALTER DATABASE ... SET
// SINGLE_USER WITH ROLLBACK IMMEDIATE must be able to drop other sessions.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void disconnect() = 0; // close the socket; the session thread then ends the session
    // What the client said of itself at login (sys.dm_exec_sessions shows it).
    virtual std::string client_host() const { return {}; }
    virtual std::string client_program() const { return {}; }
    virtual ConnectionInfo connection_info() const { return {}; } // from any thread
};

class Session {
public:
    virtual ~Session() = default; // rolls back an open transaction
    virtual std::int32_t spid() const = 0;
    virtual std::string database() const = 0;
    virtual bool in_transaction() const = 0;
    // True, once, after an error has doomed the session's transaction (a conversion error,
    // any error under XACT_ABORT ON): it has been rolled back, and the protocol layer then
    // refuses the requests that still name it (3930).
    virtual bool take_doomed() { return false; }
    // The session's language (@@LANGUAGE), which its messages are in.
    virtual std::string language() const { return "us_english"; }

    // Runs a batch (several statements), with the parameters of sp_executesql and the
    // like bound by name.
    virtual void execute(std::string_view sql, const std::vector<Param>& params,
                         ResultSink& sink) = 0;
    // Runs a procedure called by name through RPC (sp_tables, sp_addumpdevice, ...).
    virtual void call(std::string_view procedure, const std::vector<Param>& params,
                      ResultSink& sink) = 0;

    // Transaction manager requests.
    virtual void begin_transaction(ResultSink& sink) = 0;
    virtual void commit_transaction(ResultSink& sink) = 0;
    virtual void rollback_transaction(ResultSink& sink) = 0;
};

// A pause after each progress message (3211) of a backup or restore WITH STATS, so that
// tests can watch a client during a long one (0: none). Set once, before serving.
void set_stats_pause(std::chrono::milliseconds pause);

class Engine {
public:
    static std::unique_ptr<Engine> create(const std::filesystem::path& data_dir);
    // The same, with the server's logins (null: sa alone); a session's rights are its
    // login's.
    static std::unique_ptr<Engine> create(const std::filesystem::path& data_dir,
                                          std::shared_ptr<const Logins> logins);
    virtual ~Engine() = default;

    // Opens a session on a database ("" means master). On failure returns null and fills
    // *error (4060 for a database that does not exist, 924 for one in single-user use).
    virtual std::unique_ptr<Session> open_session(const std::string& database,
                                                  const std::string& login, Peer* peer,
                                                  Message* error) = 0;

    // The language a login's sessions start in (the server's default language for a login
    // it does not know), and a message as a session in that language receives it: the
    // protocol layer's own messages of the login (4060, 5701, 5703, 18456) follow it.
    virtual std::string login_language(const std::string& /*login*/) const {
        return "us_english";
    }
    virtual Message in_language(const Message& m, const std::string& /*language*/) const {
        return m;
    }

    // Fault injection for the tests: once a database has been set single-user, a session
    // of another client (with no connection the server could close) takes it at once, as
    // a client that reconnects in a loop does. Only KILL ends that session.
    virtual void set_take_single_user(bool) {}

    // Where SQL Server promises no order (a SELECT without ORDER BY, the ties of an ORDER
    // BY, ROW_NUMBER() OVER (ORDER BY (SELECT NULL)), the rows a TOP without ORDER BY
    // takes), the rows come in the order they are stored, or, with shuffle, in an order
    // drawn for each statement from the seed and the statement's number.
    virtual void set_scan_order(bool /*shuffle*/, std::uint64_t /*seed*/) {}
};

} // namespace standin
