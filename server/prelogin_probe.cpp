#include "server/prelogin_probe.h"

#include <QElapsedTimer>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
constexpr socket_t kNoSocket = INVALID_SOCKET;
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
constexpr socket_t kNoSocket = -1;
#endif

namespace server {

namespace {

constexpr unsigned char kPreLoginPacket = 0x12;
constexpr unsigned char kTabularResult = 0x04;
constexpr unsigned char kEndOfMessage = 0x01;
constexpr unsigned char kVersionToken = 0x00;
constexpr unsigned char kEncryptionToken = 0x01;
constexpr unsigned char kTerminator = 0xFF;
constexpr unsigned char kEncryptOff = 0x00;
constexpr unsigned char kEncryptNotSupported = 0x02;
constexpr int kHeaderSize = 8;

void close_socket(socket_t s) {
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
}

bool set_blocking(socket_t s, bool blocking) {
#ifdef _WIN32
    u_long mode = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
#else
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 &&
           fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
#endif
}

// Waits until the socket can be written (writable) or read; false on time-out or error.
bool wait_for(socket_t s, bool writable, int timeout_ms) {
#ifdef _WIN32
    WSAPOLLFD p{};
    p.fd = s;
    p.events = writable ? POLLWRNORM : POLLRDNORM;
    const int n = WSAPoll(&p, 1, timeout_ms);
#else
    pollfd p{};
    p.fd = s;
    p.events = writable ? POLLOUT : POLLIN;
    int n = 0;
    do
        n = poll(&p, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
#endif
    return n > 0 && (p.revents & (writable ? POLLOUT : POLLIN | POLLHUP)) != 0;
}

bool connected(socket_t s) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
           error == 0;
}

int remaining(const QElapsedTimer& clock, int timeout_ms) {
    return std::max(0, timeout_ms - static_cast<int>(clock.elapsed()));
}

socket_t connect_to(const QString& address, const QString& port, const QElapsedTimer& clock,
                    int timeout_ms) {
#ifdef _WIN32
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) != 0)
        return kNoSocket;
    socket_t s = kNoSocket;
    for (addrinfo* a = found; a && s == kNoSocket; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket)
            continue;
        const bool ok = set_blocking(s, false) &&
                        (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ||
                         (wait_for(s, true, remaining(clock, timeout_ms)) && connected(s))) &&
                        set_blocking(s, true);
        if (!ok) {
            close_socket(s);
            s = kNoSocket;
        }
    }
    freeaddrinfo(found);
    return s;
}

} // namespace

QByteArray prelogin_request() {
    // Two option tokens (token, offset, length) and the terminator, then their data:
    // VERSION (6 bytes, all zero) and ENCRYPTION (ENCRYPT_OFF).
    constexpr int kTokens = 2 * 5 + 1;
    constexpr int kVersionSize = 6;
    QByteArray payload;
    const auto token = [&](unsigned char t, int offset, int length) {
        payload.append(static_cast<char>(t));
        payload.append(static_cast<char>(offset >> 8));
        payload.append(static_cast<char>(offset & 0xFF));
        payload.append(static_cast<char>(length >> 8));
        payload.append(static_cast<char>(length & 0xFF));
    };
    token(kVersionToken, kTokens, kVersionSize);
    token(kEncryptionToken, kTokens + kVersionSize, 1);
    payload.append(static_cast<char>(kTerminator));
    payload.append(QByteArray(kVersionSize, '\0'));
    payload.append(static_cast<char>(kEncryptOff));

    QByteArray packet;
    const int length = kHeaderSize + static_cast<int>(payload.size());
    packet.append(static_cast<char>(kPreLoginPacket));
    packet.append(static_cast<char>(kEndOfMessage));
    packet.append(static_cast<char>(length >> 8));
    packet.append(static_cast<char>(length & 0xFF));
    packet.append(QByteArray(2, '\0')); // SPID
    packet.append('\x01');              // packet id
    packet.append('\0');                // window
    packet.append(payload);
    return packet;
}

std::optional<unsigned char> prelogin_encryption(const QByteArray& reply) {
    if (reply.size() < kHeaderSize || static_cast<unsigned char>(reply.at(0)) != kTabularResult)
        return std::nullopt;
    const QByteArray payload = reply.mid(kHeaderSize);
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(payload.at(i)); };
    for (qsizetype i = 0; i + 5 <= payload.size() && byte(i) != kTerminator; i += 5) {
        if (byte(i) != kEncryptionToken)
            continue;
        const int offset = (byte(i + 1) << 8) | byte(i + 2);
        const int length = (byte(i + 3) << 8) | byte(i + 4);
        if (length < 1 || offset >= payload.size())
            return std::nullopt;
        return byte(offset);
    }
    return std::nullopt;
}

LoginEncryption probe_login_encryption(const QString& address, const QString& port,
                                       int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    const socket_t s = connect_to(address, port, clock, timeout_ms);
    if (s == kNoSocket)
        return LoginEncryption::Unknown;
    const QByteArray request = prelogin_request();
    QByteArray reply;
    bool sent = ::send(s, request.constData(), static_cast<int>(request.size()), 0) ==
                static_cast<int>(request.size());
    // The reply's header gives its length; the whole message fits one packet.
    while (sent && wait_for(s, false, remaining(clock, timeout_ms))) {
        char buffer[512];
        const int n = static_cast<int>(::recv(s, buffer, sizeof buffer, 0));
        if (n <= 0)
            break;
        reply.append(buffer, n);
        if (reply.size() >= kHeaderSize) {
            const int length = (static_cast<unsigned char>(reply.at(2)) << 8) |
                               static_cast<unsigned char>(reply.at(3));
            if (reply.size() >= length)
                break;
        }
    }
    close_socket(s);
    const std::optional<unsigned char> encryption = prelogin_encryption(reply);
    if (!encryption)
        return LoginEncryption::Unknown;
    return *encryption == kEncryptNotSupported ? LoginEncryption::NotOffered
                                               : LoginEncryption::Offered;
}

} // namespace server
