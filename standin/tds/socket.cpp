#include "socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin::tds {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw SocketError(what + ": " + std::strerror(errno));
}

} // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Socket::read_exact(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && got == 0)
            return false;
        if (n == 0)
            throw SocketError("connection closed inside a packet");
        fail("recv");
    }
    return true;
}

std::size_t Socket::read_some(std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            fail("recv");
    }
}

int Socket::peek_byte() {
    for (;;) {
        std::uint8_t b = 0;
        const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK);
        if (n == 1)
            return b;
        if (n == 0)
            return -1;
        if (errno != EINTR)
            fail("recv");
    }
}

void Socket::write_all(std::span<const std::uint8_t> data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        fail("send");
    }
}

bool Socket::readable_now() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void Socket::shutdown() noexcept {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

namespace {

Endpoint endpoint_of(const sockaddr_storage& ss) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        return {text, ntohs(a->sin_port)};
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    return {text, ntohs(a->sin6_port)};
}

} // namespace

Endpoint Socket::local_endpoint() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return {};
    return endpoint_of(ss);
}

Endpoint Socket::remote_endpoint() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return {};
    return endpoint_of(ss);
}

bool is_loopback_address(const std::string& address) {
    if (address == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Listener::Listener(const std::string& address, std::uint16_t port) {
    if (!is_loopback_address(address))
        throw SocketError("refusing to listen on " + address +
                          ": only a loopback address is allowed");
    const std::string host = address == "localhost" ? "127.0.0.1" : address;
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
        ::inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
        ::inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
        family = AF_INET6;
    }
    sock_ = Socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock_.valid())
        fail("socket");
    const int one = 1;
    ::setsockopt(sock_.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(sock_.fd(), reinterpret_cast<sockaddr*>(&ss), len) != 0)
        fail("cannot listen on " + address + ":" + std::to_string(port));
    if (::listen(sock_.fd(), 64) != 0)
        fail("listen");
    sockaddr_storage bound{};
    socklen_t blen = sizeof bound;
    ::getsockname(sock_.fd(), reinterpret_cast<sockaddr*>(&bound), &blen);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    address_ = host;
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        fail("pipe");
}

Listener::~Listener() {
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

Socket Listener::accept() {
    for (;;) {
        pollfd p[2] = {{sock_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (p[1].revents != 0)
            return Socket();
        const int fd = ::accept4(sock_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            fail("accept");
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return Socket(fd);
    }
}

void Listener::close() noexcept {
    const char c = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
}

} // namespace standin::tds
