#include "channel.h"

#include "packet.h"

namespace standin::tds {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024 + 512; // one TLS record and its overhead

} // namespace

bool Channel::pull() {
    std::uint8_t buf[kReadChunk];
    const std::size_t n = socket_.read_some(buf);
    if (n == 0)
        return false;
    tls_->feed(std::span<const std::uint8_t>(buf, n));
    return true;
}

void Channel::flush_tls() {
    const auto out = tls_->take_output();
    if (!out.empty())
        socket_.write_all(out);
}

bool Channel::read_exact(std::span<std::uint8_t> out) {
    if (!tls_)
        return socket_.read_exact(out);
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = tls_->read(out.subspan(got));
        if (n > 0) {
            got += n;
            continue;
        }
        flush_tls(); // an alert or a renegotiation may want an answer
        if (tls_->closed() || !pull()) {
            if (got == 0)
                return false;
            throw SocketError("connection closed inside a packet");
        }
    }
    return true;
}

void Channel::write_all(std::span<const std::uint8_t> data) {
    if (!tls_) {
        socket_.write_all(data);
        return;
    }
    tls_->write(data);
    flush_tls();
}

bool Channel::readable_now() const {
    return (tls_ && tls_->has_plain_pending()) || socket_.readable_now();
}

void Channel::handshake_in_prelogin(std::shared_ptr<TlsContext> context, std::size_t packet_size) {
    tls_ = std::make_unique<TlsSession>(std::move(context), false);
    MessageAssembler assembler(1u << 20);
    while (!tls_->handshake_done()) {
        std::uint8_t header[kHeaderSize];
        if (!socket_.read_exact(header))
            throw SocketError("the client left during the TLS handshake");
        const PacketHeader h = decode_header(header);
        Bytes body(h.length - kHeaderSize);
        if (!body.empty() && !socket_.read_exact(body))
            throw SocketError("connection closed inside a packet");
        if (h.type != static_cast<std::uint8_t>(PacketType::PreLogin))
            throw ProtocolError("expected the TLS handshake in a PRELOGIN packet, got type " +
                                std::to_string(h.type));
        const auto message = assembler.add(h, body);
        if (!message)
            continue;
        tls_->feed(message->payload);
        tls_->handshake();
        const auto out = tls_->take_output();
        if (!out.empty())
            socket_.write_all(frame_message(PacketType::PreLogin, out, packet_size, 0));
    }
}

void Channel::handshake_direct(std::shared_ptr<TlsContext> context) {
    tls_ = std::make_unique<TlsSession>(std::move(context), true);
    while (!tls_->handshake()) {
        flush_tls();
        if (!pull())
            throw SocketError("the client left during the TLS handshake");
    }
    flush_tls();
}

} // namespace standin::tds
