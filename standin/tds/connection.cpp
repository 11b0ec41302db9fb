#include "connection.h"

#include "login.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>

namespace standin::tds {

namespace {

bool is_sa(const std::string& user) {
    return user.size() == 2 && std::tolower(static_cast<unsigned char>(user[0])) == 's' &&
           std::tolower(static_cast<unsigned char>(user[1])) == 'a';
}

// Compares without an early exit, so the time taken says nothing of the password.
bool same_secret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

std::uint32_t agreed_version(std::uint32_t client) {
    switch (client) {
    case 0x72090002:
    case 0x730A0003:
    case 0x730B0003:
    case kTds74:
        return client;
    default:
        return kTds74;
    }
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Local time as the engine writes a datetime: "YYYY-MM-DD HH:MM:SS.fff".
std::string local_datetime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm t{};
    localtime_r(&seconds, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string random_guid() {
    std::random_device rd;
    std::uint8_t b[16];
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rd());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char buf[40];
    std::snprintf(buf, sizeof buf,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return buf;
}

} // namespace

Connection::Connection(Socket socket, Engine& engine, const ServerSettings& settings,
                       SessionStarted on_session)
    : channel_(std::move(socket)), engine_(engine), settings_(settings),
      on_session_(std::move(on_session)) {
    const Endpoint client = channel_.socket().remote_endpoint();
    const Endpoint local = channel_.socket().local_endpoint();
    fixed_info_.connect_time = local_datetime(now_ms());
    fixed_info_.client_address = client.address;
    fixed_info_.client_port = client.port;
    fixed_info_.local_address = local.address;
    fixed_info_.local_port = local.port;
    fixed_info_.connection_id = random_guid();
}

ConnectionInfo Connection::connection_info() const {
    ConnectionInfo info = fixed_info_;
    info.encrypted = session_encrypted_.load();
    info.protocol_version = tds_version_.load();
    info.packet_size = agreed_packet_size_.load();
    info.reads = reads_.load();
    info.writes = writes_.load();
    if (const auto ms = last_read_ms_.load())
        info.last_read = local_datetime(ms);
    if (const auto ms = last_write_ms_.load())
        info.last_write = local_datetime(ms);
    return info;
}

Connection::~Connection() = default;

void Connection::disconnect() {
    std::lock_guard lock(peer_mutex_);
    if (!shut_) {
        shut_ = true;
        channel_.shutdown();
    }
}

bool Connection::read_packet(Packet& p) {
    if (!stashed_.empty()) {
        p = std::move(stashed_.front());
        stashed_.pop_front();
        return true;
    }
    std::uint8_t header[kHeaderSize];
    if (!channel_.read_exact(header))
        return false;
    p.header = decode_header(header);
    p.body.resize(p.header.length - kHeaderSize);
    if (!p.body.empty() && !channel_.read_exact(p.body))
        throw SocketError("connection closed inside a packet");
    ++reads_;
    last_read_ms_ = now_ms();
    return true;
}

std::optional<MessageAssembler::Message> Connection::read_message() {
    Packet p;
    while (read_packet(p)) {
        if (auto m = assembler_.add(p.header, p.body))
            return m;
    }
    return std::nullopt;
}

bool Connection::attention_arrived() {
    // Called from inside the engine: a broken connection becomes a cancel, never an
    // exception through the engine's code.
    try {
        while (!peer_gone_ && channel_.readable_now()) {
            Packet p;
            std::uint8_t header[kHeaderSize];
            if (!channel_.read_exact(header)) {
                peer_gone_ = true; // nobody is left to read the rest
                break;
            }
            p.header = decode_header(header);
            p.body.resize(p.header.length - kHeaderSize);
            if (!p.body.empty() && !channel_.read_exact(p.body))
                throw SocketError("connection closed inside a packet");
            if (p.header.type == static_cast<std::uint8_t>(PacketType::Attention))
                return true;
            stashed_.push_back(std::move(p));
        }
    } catch (const std::exception&) {
        peer_gone_ = true;
    }
    return peer_gone_;
}

void Connection::send(Bytes&& packets) {
    if (peer_gone_)
        return;
    try {
        channel_.write_all(packets);
        ++writes_;
        last_write_ms_ = now_ms();
    } catch (const std::exception&) { // SocketError, TlsError
        peer_gone_ = true; // the request's sink sees a cancel and the loop ends
    }
}

TokenSink Connection::make_sink(ReplyFramer& framer) {
    TokenSink sink(
        framer, [this](Bytes&& b) { send(std::move(b)); }, tx_,
        [this] { return attention_arrived(); });
    sink.set_null_bitmap_rows(tds_version_.load() >= kTds73B);
    return sink;
}

void Connection::run() noexcept {
    try {
        if (login())
            serve();
    } catch (const ProtocolError& e) {
        std::cerr << "sqlexpress-standin: connection ended: " << e.what() << '\n';
    } catch (const TlsError& e) {
        std::cerr << "sqlexpress-standin: connection ended: " << e.what() << '\n';
    } catch (const std::exception&) {
        // The client went away or was sent away; its session ends below all the same.
    }
    session_.reset(); // rolls back what the client left open
    disconnect();
    finished_ = true;
}

bool Connection::reject_login(const std::string& user, const Message* first) {
    ReplyFramer framer(packet_size_, 0);
    TokenSink sink = make_sink(framer);
    const std::string language = engine_.login_language(user);
    if (first)
        sink.message(engine_.in_language(*first, language));
    sink.message(engine_.in_language(
        Message{18456, 1, 14, "Login failed for user '" + user + "'.", "", 1}, language));
    sink.finish();
    return false;
}

bool Connection::prelogin(const MessageAssembler::Message& m, TlsUse& use) {
    const PreLogin client = decode_prelogin(m.payload);
    PreLogin reply;
    reply.version = 0x100003E8; // 16.0.1000
    // Under TDS 8.0 the connection is encrypted already and the option means nothing more.
    const EncryptionAgreement agreed =
        channel_.encrypted() ? EncryptionAgreement{Encryption::On, TlsUse::None}
                             : agree_encryption(client.encryption, settings_.require_encryption);
    reply.encryption = agreed.reply;
    send(frame_message(PacketType::TabularResult, encode_prelogin(reply), packet_size_, 0));
    use = agreed.use;
    if (use == TlsUse::Refused)
        return false; // as SQL Server does, without a word more
    if (use == TlsUse::LoginOnly || use == TlsUse::Session)
        channel_.handshake_in_prelogin(settings_.tls ? settings_.tls : TlsContext::shared(),
                                       packet_size_);
    return true;
}

bool Connection::login() {
    const int first = channel_.peek_byte();
    if (first < 0)
        return false;
    if (first == kTlsHandshakeRecord)
        channel_.handshake_direct(settings_.tls ? settings_.tls : TlsContext::shared());
    auto m = read_message();
    if (m && stalled()) {
        hang();
        return false;
    }
    TlsUse use = channel_.encrypted() ? TlsUse::Session : TlsUse::None;
    if (m && m->type == PacketType::PreLogin) {
        TlsUse agreed = TlsUse::None;
        if (!prelogin(*m, agreed))
            return false;
        if (agreed != TlsUse::None)
            use = agreed;
        m = read_message();
    } else if (settings_.require_encryption && !channel_.encrypted()) {
        return false; // a LOGIN7 without PRELOGIN cannot have agreed on encryption
    }
    if (!m || m->type != PacketType::Login7)
        return false;
    if (use == TlsUse::LoginOnly)
        channel_.stop_tls();
    session_encrypted_ = use == TlsUse::Session;
    const Login7 l = decode_login7(m->payload);
    client_host_ = l.host_name;
    client_program_ = l.app_name;
    if (l.packet_size != 0)
        packet_size_ = std::clamp<std::size_t>(l.packet_size, kMinPacketSize, kMaxPacketSize);
    agreed_packet_size_ = static_cast<std::int32_t>(packet_size_);
    tds_version_ = agreed_version(l.tds_version);
    const bool accepted = settings_.accepts
                              ? settings_.accepts(l.user_name, l.password)
                              : is_sa(l.user_name) && same_secret(l.password, settings_.sa_password);
    if (!accepted)
        return reject_login(l.user_name, nullptr);

    const std::string database = l.database.empty() ? "master" : l.database;
    login_database_ = database;
    Message error{
        4060, 1,
        11,   "Cannot open database \"" + database + "\" requested by the login. The login failed.",
        "",   1};
    try {
        session_ = engine_.open_session(database, l.user_name, this, &error);
    } catch (const std::exception& e) {
        error = Message{50000, 1, 16, e.what(), "", 1}; // an engine fault, still answered
    }
    if (!session_)
        return reject_login(l.user_name, &error);
    spid_ = static_cast<std::uint16_t>(session_->spid());
    counters_ = on_session_ ? on_session_() : std::make_shared<Counters>();

    ReplyFramer framer(packet_size_, spid_);
    TokenSink sink = make_sink(framer);
    const std::string db = session_->database();
    sink.database_changed("master", db);
    const std::string language = session_->language();
    sink.message(engine_.in_language(
        Message{5701, 2, 0, "Changed database context to '" + db + "'.", "", 1}, language));
    sink.envchange_bytes(env::Collation, kDefaultCollation, {});
    sink.envchange(env::Language, language, "");
    sink.message(engine_.in_language(
        Message{5703, 1, 0, "Changed language setting to " + language + ".", "", 1}, language));
    sink.loginack(agreed_version(l.tds_version));
    const std::string size = std::to_string(packet_size_);
    sink.envchange(env::PacketSize, size, size);
    sink.finish();
    return true;
}

void Connection::serve() {
    while (auto m = read_message()) {
        if (stalled()) {
            hang();
            return;
        }
        switch (m->type) {
        case PacketType::SqlBatch:
            sql_batch(*m);
            break;
        case PacketType::Rpc:
            rpc(*m);
            break;
        case PacketType::TransactionManager:
            transaction_request(*m);
            break;
        case PacketType::Attention:
            attention();
            break;
        default:
            throw ProtocolError("unexpected packet type " +
                                std::to_string(static_cast<int>(m->type)));
        }
        if (peer_gone_ || (m->type != PacketType::Attention && fault_due()))
            return;
    }
}

bool Connection::stalled() const {
    const std::atomic<std::uint64_t>* counted = settings_.fault_database.empty()
                                                    ? settings_.requests_answered
                                                    : settings_.fault_database_requests;
    return settings_.stall_after_requests != 0 && counted &&
           counted->load() >= settings_.stall_after_requests;
}

void Connection::hang() {
    std::cerr << "sqlexpress-standin: stalled after " << settings_.stall_after_requests
              << " requests, as --stall-after-requests asks" << std::endl;
    while (read_message()) {
    }
}

bool Connection::fault_due() {
    const std::uint64_t answered =
        settings_.requests_answered ? ++*settings_.requests_answered : 0;
    if (settings_.fault_database.empty() || login_database_ == settings_.fault_database) {
        ++requests_;
        if (!settings_.fault_database.empty() && settings_.fault_database_requests)
            ++*settings_.fault_database_requests;
    }
    if (settings_.crash_after_requests != 0 && answered >= settings_.crash_after_requests) {
        std::cerr << "sqlexpress-standin: ending after " << settings_.crash_after_requests
                  << " requests, as --crash-after-requests asks" << std::endl;
        std::_Exit(3);
    }
    return settings_.fail_after_requests != 0 && requests_ >= settings_.fail_after_requests;
}

bool Connection::refuse_in_doomed(std::uint64_t named, TokenSink& sink, bool in_rpc) {
    if (tx_.doomed == 0 || named != tx_.doomed)
        return false;
    sink.set_in_procedure(in_rpc);
    sink.message(Message{3930, 1, 16,
                         "The current transaction cannot be committed and cannot support "
                         "operations that write to the log file. Roll back the transaction.",
                         "", 1});
    if (in_rpc)
        sink.end_procedure(); // DONEPROC with its error flag, as each call of the request ends
    else
        sink.done(-1, true);
    return true;
}

void Connection::note_doom(std::uint64_t descriptor_before) {
    if (session_->take_doomed() && descriptor_before != 0)
        tx_.doomed = descriptor_before;
}

void Connection::sql_batch(const MessageAssembler::Message& m) {
    counters_->count_request();
    ++counters_->sql_batches;
    const SqlBatch batch = decode_sql_batch(m.payload);
    ReplyFramer framer(packet_size_, spid_);
    TokenSink sink = make_sink(framer);
    if (m.status & (kStatusResetConnection | kStatusResetConnectionSkipTran))
        sink.envchange_bytes(env::ResetAck, {}, {});
    if (!refuse_in_doomed(batch.headers.transaction_descriptor, sink, false)) {
        const std::uint64_t before = tx_.descriptor;
        try {
            session_->execute(batch.sql, {}, sink);
        } catch (const std::exception& e) {
            sink.message(Message{50000, 1, 16, e.what(), "", 1});
            sink.done(-1, true);
        }
        note_doom(before);
    }
    // Counted before the last packet goes: a client that has every row may read the
    // counters at once.
    counters_->rows_sent += sink.counters().rows_sent;
    sink.finish();
}

void Connection::rpc(const MessageAssembler::Message& m) {
    counters_->count_request();
    const RpcRequest req = decode_rpc(m.payload);
    ReplyFramer framer(packet_size_, spid_);
    TokenSink sink = make_sink(framer);
    if (m.status & (kStatusResetConnection | kStatusResetConnectionSkipTran))
        sink.envchange_bytes(env::ResetAck, {}, {});
    for (const RpcCall& call : req.calls) {
        ++counters_->rpcs;
        // The calls of one request all name the transaction its headers name.
        if (refuse_in_doomed(req.headers.transaction_descriptor, sink, true))
            continue;
        const std::uint64_t before = tx_.descriptor;
        counters_->rows_received += run_procedure(call, *session_, sink, prepared_);
        note_doom(before);
        if (sink.cancelled())
            break;
    }
    // Counted before the last packet goes: a client that has every row may read the
    // counters at once.
    counters_->rows_sent += sink.counters().rows_sent;
    sink.finish();
}

void Connection::transaction_request(const MessageAssembler::Message& m) {
    counters_->count_request();
    ++counters_->transaction_requests;
    const TmRequest t = decode_tm(m.payload);
    ReplyFramer framer(packet_size_, spid_);
    TokenSink sink = make_sink(framer);
    const bool names_doomed = tx_.doomed != 0 && t.headers.transaction_descriptor == tx_.doomed;
    try {
        switch (t.type) {
        case tm::Begin:
            session_->begin_transaction(sink);
            break;
        case tm::Rollback:
            if (names_doomed) { // already rolled back on the server: the client now knows
                tx_.doomed = 0;
                sink.done(-1, false);
                if (t.begin_new)
                    session_->begin_transaction(sink);
                break;
            }
            [[fallthrough]];
        case tm::Commit:
            if (names_doomed) {
                refuse_in_doomed(t.headers.transaction_descriptor, sink, false);
                break;
            }
            if (t.type == tm::Commit)
                session_->commit_transaction(sink);
            else
                session_->rollback_transaction(sink);
            if (t.begin_new && !sink.error_seen())
                session_->begin_transaction(sink);
            break;
        default:
            sink.message(Message{50000, 1, 16,
                                 "This transaction manager request (" + std::to_string(t.type) +
                                     ") is not supported.",
                                 "", 1});
            break;
        }
    } catch (const std::exception& e) {
        sink.message(Message{50000, 1, 16, e.what(), "", 1});
    }
    sink.finish();
}

void Connection::attention() {
    // The request it meant to stop has already been answered in full.
    Writer w;
    encode_done(w, token::Done, done::Attn, curcmd::None, 0);
    send(frame_message(PacketType::TabularResult, w.bytes(), packet_size_, spid_));
}

} // namespace standin::tds
