// The boundary between the protocol layer (standin/tds) and the SQL engine
// (standin/engine). The protocol layer decodes requests into these types and encodes
// what the engine reports through a ResultSink; the engine knows nothing of TDS.
#pragma once

#include "base/values.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class Logins;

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
