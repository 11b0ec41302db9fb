#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

namespace standin::testing {

using namespace tds;

RawClient::RawClient(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot connect");
    socket_ = Socket(fd);
}

void RawClient::send(PacketType type, std::span<const std::uint8_t> payload,
                     std::size_t packet_size) {
    socket_.write_all(frame_message(type, payload, packet_size, 0));
}

void RawClient::send_raw(std::span<const std::uint8_t> bytes) {
    socket_.write_all(bytes);
}

std::optional<Bytes> RawClient::reply() {
    MessageAssembler assembler;
    for (;;) {
        std::uint8_t header[kHeaderSize];
        try {
            if (!socket_.read_exact(header))
                return std::nullopt;
        } catch (const SocketError&) {
            return std::nullopt;
        }
        const PacketHeader h = decode_header(header);
        Bytes body(h.length - kHeaderSize);
        if (!body.empty() && !socket_.read_exact(body))
            return std::nullopt;
        if (auto m = assembler.add(h, body))
            return std::move(m->payload);
    }
}

std::vector<Token> RawClient::tokens() {
    auto r = reply();
    return r ? decode_tokens(*r) : std::vector<Token>{};
}

PreLogin RawClient::prelogin(Encryption e) {
    PreLogin p;
    p.version = 0x01000000;
    p.encryption = e;
    send(PacketType::PreLogin, encode_prelogin(p));
    auto r = reply();
    if (!r)
        throw std::runtime_error("no PRELOGIN reply");
    return decode_prelogin(*r);
}

std::vector<Token> RawClient::login(const std::string& user, const std::string& password,
                                    const std::string& database) {
    Login7 l;
    l.tds_version = kTds74;
    l.packet_size = 4096;
    l.user_name = user;
    l.password = password;
    l.database = database;
    send(PacketType::Login7, encode_login7(l));
    return tokens();
}

std::vector<Token> RawClient::batch(const std::string& sql) {
    send(PacketType::SqlBatch, encode_sql_batch(SqlBatch{{}, sql}));
    return tokens();
}

std::vector<Token> RawClient::rpc(const RpcRequest& r) {
    send(PacketType::Rpc, encode_rpc(r));
    return tokens();
}

RpcParam rpc_param(std::string name, TypeInfo type, Value value, bool output) {
    return RpcParam{Param{std::move(name), type, std::move(value), output}, wire_type(type)};
}

} // namespace standin::testing
