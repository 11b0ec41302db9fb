// A connection's byte stream: the socket, in the clear or through TLS. SQL Server starts
// TLS in one of two ways: inside PRELOGIN packets after the PRELOGIN exchange (TDS 7.x),
// where the records then travel straight on the socket and, when only the login is to be
// encrypted, TLS stops again after the LOGIN7 message; or before any TDS message (TDS 8.0,
// strict encryption), recognised by a TLS ClientHello as the connection's first byte.
#pragma once

#include "socket.h"
#include "tls.h"

#include <memory>

namespace standin::tds {

inline constexpr std::uint8_t kTlsHandshakeRecord = 0x16;

class Channel {
public:
    explicit Channel(Socket socket) : socket_(std::move(socket)) {}

    // As Socket's, through TLS while it is on.
    bool read_exact(std::span<std::uint8_t> out);
    void write_all(std::span<const std::uint8_t> data);
    bool readable_now() const;
    void shutdown() noexcept { socket_.shutdown(); } // from any thread
    int peek_byte() { return socket_.peek_byte(); }
    const Socket& socket() const { return socket_; }

    // The TDS 7.x handshake: each flight of the client's arrives as a PRELOGIN message,
    // each of the server's leaves as one. Throws TlsError or ProtocolError.
    void handshake_in_prelogin(std::shared_ptr<TlsContext> context, std::size_t packet_size);
    // The TDS 8.0 handshake, straight on the socket. Throws TlsError.
    void handshake_direct(std::shared_ptr<TlsContext> context);
    // Back to the clear, after a login that alone was to be encrypted.
    void stop_tls() { tls_.reset(); }

    bool encrypted() const { return tls_ != nullptr; }
    std::string tls_version() const { return tls_ ? tls_->protocol_version() : std::string(); }

private:
    bool pull(); // reads what the socket has into the TLS session; false at its end
    void flush_tls();

    Socket socket_;
    std::unique_ptr<TlsSession> tls_;
};

} // namespace standin::tds
