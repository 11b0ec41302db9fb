// A TCP socket, owned. The one place that talks to the operating system's network API.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>

namespace standin::tds {

class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Endpoint {
    std::string address;
    int port = 0;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // False when the peer has closed the connection before the first byte.
    bool read_exact(std::span<std::uint8_t> out);
    // What has arrived, at least one byte (waits for it); 0 once the peer has closed.
    std::size_t read_some(std::span<std::uint8_t> out);
    // The next byte without taking it (waits for it); -1 once the peer has closed.
    int peek_byte();
    void write_all(std::span<const std::uint8_t> data);
    bool readable_now() const; // data (or end of stream) waits, without blocking
    void shutdown() noexcept;  // safe from another thread while this one reads or writes
    Endpoint local_endpoint() const;
    Endpoint remote_endpoint() const;

private:
    int fd_ = -1;
};

// A listening socket on a loopback address.
class Listener {
public:
    // address: an IPv4 or IPv6 loopback address, or "localhost"; port 0 picks a free one.
    Listener(const std::string& address, std::uint16_t port);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    // Waits for a connection; an invalid Socket once close() has been called.
    Socket accept();
    void close() noexcept; // wakes a blocked accept()

private:
    Socket sock_;
    int wake_[2] = {-1, -1};
    std::string address_;
    std::uint16_t port_ = 0;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_address(const std::string& address);

} // namespace standin::tds
