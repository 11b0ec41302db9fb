// A client that speaks TDS through the codec itself, for what the ODBC driver will not
// send on demand: an attention when nothing runs, several RPCs in one request, bad bytes.
#pragma once

#include "tds/login.h"
#include "tds/packet.h"
#include "tds/requests.h"
#include "tds/socket.h"
#include "tds/tokens.h"

namespace standin::testing {

class RawClient {
public:
    explicit RawClient(std::uint16_t port);

    void send(tds::PacketType type, std::span<const std::uint8_t> payload,
              std::size_t packet_size = 4096);
    void send_raw(std::span<const std::uint8_t> bytes);
    // The next whole reply; nullopt when the server has closed the connection.
    std::optional<tds::Bytes> reply();
    std::vector<tds::Token> tokens(); // the next reply's tokens (none if closed)

    // This client speaks no TLS: by default it says so, and the login then travels clear.
    tds::PreLogin prelogin(tds::Encryption e = tds::Encryption::NotSupported);
    std::vector<tds::Token> login(const std::string& user, const std::string& password,
                                  const std::string& database = "master");
    std::vector<tds::Token> batch(const std::string& sql);
    std::vector<tds::Token> rpc(const tds::RpcRequest& r);

private:
    tds::Socket socket_;
};

tds::RpcParam rpc_param(std::string name, TypeInfo type, Value value, bool output = false);

} // namespace standin::testing
