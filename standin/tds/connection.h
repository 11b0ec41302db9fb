// One client connection: PRELOGIN, LOGIN7, then requests until the client leaves. Runs
// on a thread of its own; the engine Session lives exactly as long as the login does.
#pragma once

#include "channel.h"
#include "login.h"
#include "packet.h"
#include "procedures.h"
#include "sink.h"
#include "stats.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace standin::tds {

struct ServerSettings {
    std::string sa_password;
    // Checks a login's name and password; when unset, sa with sa_password is the only one.
    std::function<bool(const std::string& user, const std::string& password)> accepts = {};
    // Fault injection for the tests, 0 when off: a session's connection is dropped once it
    // has answered this many requests; the whole process ends once all sessions together
    // have answered this many (a crash: no counters are written).
    std::uint64_t fail_after_requests = 0;
    std::uint64_t crash_after_requests = 0;
    // Once all sessions together have answered this many requests, the server answers
    // nothing more: requests are read and left unanswered, logins hang (a stalled server).
    std::uint64_t stall_after_requests = 0;
    std::atomic<std::uint64_t>* requests_answered = nullptr; // by all sessions; the server's
    // When set, the dropped connection and the stall above count only the requests of the
    // sessions that logged in to this database (a fault aimed at one kind of session).
    std::string fault_database = {};
    std::atomic<std::uint64_t>* fault_database_requests = nullptr; // the server's
    // ENCRYPT_ON instead of ENCRYPT_OFF at PRELOGIN: every connection encrypted whole, and
    // a client that supports no encryption refused (--require-encryption).
    bool require_encryption = false;
    // ENCRYPT_NOT_SUP at PRELOGIN, as a server with no certificate at all, or a forged one,
    // answers: a client that goes on sends its login, password included, unencrypted
    // (--no-encryption). Each such login is reported on standard error.
    bool no_encryption = false;
    std::shared_ptr<TlsContext> tls = nullptr; // the server's certificate; TlsContext::shared() if unset
};

class Connection : public Peer {
public:
    using SessionStarted = std::function<std::shared_ptr<Counters>()>;

    Connection(Socket socket, Engine& engine, const ServerSettings& settings,
               SessionStarted on_session);
    ~Connection() override;

    void run() noexcept;        // returns when the connection has ended
    void disconnect() override; // from any thread
    std::string client_host() const override { return client_host_; }
    std::string client_program() const override { return client_program_; }
    ConnectionInfo connection_info() const override;
    bool finished() const { return finished_.load(); }

private:
    struct Packet {
        PacketHeader header;
        Bytes body;
    };

    bool read_packet(Packet& p);
    std::optional<MessageAssembler::Message> read_message();
    bool attention_arrived(); // the sink's cancel check
    void send(Bytes&& packets);
    TokenSink make_sink(ReplyFramer& framer);

    bool login();
    // The PRELOGIN exchange and what it agrees on; false when the connection must end.
    bool prelogin(const MessageAssembler::Message& m, TlsUse& use);
    bool reject_login(const std::string& user, const Message* first);
    void serve();
    void sql_batch(const MessageAssembler::Message& m);
    void rpc(const MessageAssembler::Message& m);
    void transaction_request(const MessageAssembler::Message& m);
    void attention();
    bool fault_due(); // after each answered request: true when this session must drop
    bool stalled() const;
    void hang(); // reads and answers nothing until the client leaves
    // 3930 for a request that names a doomed transaction; true when it was refused.
    bool refuse_in_doomed(std::uint64_t named, TokenSink& sink, bool in_rpc);
    void note_doom(std::uint64_t descriptor_before); // after each batch or call

    Channel channel_;
    Engine& engine_;
    const ServerSettings& settings_;
    SessionStarted on_session_;
    std::shared_ptr<Counters> counters_;
    std::unique_ptr<Session> session_;
    std::mutex peer_mutex_;
    bool shut_ = false;
    std::atomic<bool> finished_{false};

    std::size_t packet_size_ = kDefaultPacketSize;
    // What sys.dm_exec_connections shows; read from other sessions' threads.
    ConnectionInfo fixed_info_; // set before the login opens the session, then kept
    std::atomic<bool> session_encrypted_{false}; // all of it, not the login alone
    std::atomic<std::uint32_t> tds_version_{0};
    std::atomic<std::int32_t> agreed_packet_size_{static_cast<std::int32_t>(kDefaultPacketSize)};
    std::atomic<std::int64_t> reads_{0}, writes_{0};
    std::atomic<std::int64_t> last_read_ms_{0}, last_write_ms_{0}; // since the epoch
    std::uint16_t spid_ = 0;
    MessageAssembler assembler_;
    std::deque<Packet> stashed_; // packets read while looking for an attention
    bool peer_gone_ = false;
    std::uint64_t requests_ = 0; // answered, of those the faults count
    std::string login_database_; // as the login asked for it
    TransactionState tx_;
    PreparedStatements prepared_;
    std::string client_host_;    // from LOGIN7
    std::string client_program_;
};

} // namespace standin::tds
