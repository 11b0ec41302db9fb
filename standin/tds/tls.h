// TLS for the stand-in, over OpenSSL, as a SQL Server instance without a configured
// certificate does it: a self-signed certificate made at start (SQL Server names its own
// "SSL_Self_Signed_Fallback"). The session works on memory buffers, so that the caller
// decides how the TLS records travel: inside PRELOGIN packets while the TDS 7.x handshake
// runs, straight on the socket after it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// OpenSSL's own types, declared as its headers declare them.
struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace standin::tds {

class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server side's key, certificate and settings; made once, shared by every connection.
class TlsContext {
public:
    // The process's context, made on first use (main makes it at start).
    static std::shared_ptr<TlsContext> shared();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* native() const { return ctx_; }
    const std::string& certificate_pem() const { return certificate_pem_; }

private:
    TlsContext();
    ssl_ctx_st* ctx_ = nullptr;
    std::string certificate_pem_;
};

// One connection's TLS state, server side.
class TlsSession {
public:
    // tds8: TLS before any TDS message (strict encryption): TLS 1.3 allowed and the
    // "tds/8.0" protocol name offered. Otherwise at most TLS 1.2, as SQL Server negotiates
    // inside PRELOGIN.
    TlsSession(std::shared_ptr<TlsContext> context, bool tds8);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    void feed(std::span<const std::uint8_t> ciphertext); // bytes from the client
    // Advances the handshake with what has been fed; true once it is complete. Throws
    // TlsError when the client's bytes do not make a handshake this server accepts.
    bool handshake();
    bool handshake_done() const;
    // Ciphertext waiting to go to the client (handshake records, encrypted data).
    std::vector<std::uint8_t> take_output();

    // Plain bytes decrypted from what has been fed; 0 when more ciphertext is needed.
    // Throws TlsError on a bad record; returns 0 with closed() true after close_notify.
    std::size_t read(std::span<std::uint8_t> out);
    bool has_plain_pending() const;
    bool closed() const { return closed_; }
    void write(std::span<const std::uint8_t> plain); // its records go to take_output()

    std::string protocol_version() const; // "TLSv1.2", ...

private:
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;  // the client's bytes are written into it
    bio_st* out_ = nullptr; // the records for the client are read from it
    std::shared_ptr<TlsContext> context_;
    bool closed_ = false;
};

} // namespace standin::tds
