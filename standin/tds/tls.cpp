#include "tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>

namespace standin::tds {

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::string detail;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        detail += detail.empty() ? ": " : "; ";
        detail += buf;
    }
    throw TlsError(what + detail);
}

template <typename T, void (*Free)(T*)> struct Owned {
    T* p;
    explicit Owned(T* v) : p(v) {}
    ~Owned() {
        if (p)
            Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// The name SQL Server gives the certificate it makes when none is configured.
constexpr const char* kCertificateName = "SSL_Self_Signed_Fallback";
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

int select_tds8(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void*) {
    static const unsigned char offered[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outlen, offered, sizeof offered, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

std::shared_ptr<TlsContext> TlsContext::shared() {
    static std::mutex mutex;
    static std::shared_ptr<TlsContext> context;
    std::lock_guard lock(mutex);
    if (!context)
        context.reset(new TlsContext());
    return context;
}

TlsContext::TlsContext() {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
    if (!key.p)
        fail("cannot make the server's key");
    Owned<X509, X509_free> cert(X509_new());
    std::uint32_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    X509_set_version(cert.p, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.p), static_cast<long>(serial >> 1));
    X509_gmtime_adj(X509_getm_notBefore(cert.p), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.p), kValidSeconds);
    X509_set_pubkey(cert.p, key.p);
    X509_NAME* name = X509_get_subject_name(cert.p);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(kCertificateName), -1, -1, 0);
    X509_set_issuer_name(cert.p, name);
    if (X509_sign(cert.p, key.p, EVP_sha256()) == 0)
        fail("cannot sign the server's certificate");

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        fail("cannot set up TLS");
    if (SSL_CTX_use_certificate(ctx_, cert.p) != 1 || SSL_CTX_use_PrivateKey(ctx_, key.p) != 1)
        fail("cannot use the server's certificate");
    // No session tickets: after a TDS 7.x handshake the client expects nothing more of it.
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    SSL_CTX_set_alpn_select_cb(ctx_, select_tds8, nullptr);

    Owned<BIO, BIO_free_all> pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.p, cert.p);
    char* data = nullptr;
    const long n = BIO_get_mem_data(pem.p, &data);
    certificate_pem_.assign(data, static_cast<std::size_t>(n));
}

TlsContext::~TlsContext() {
    SSL_CTX_free(ctx_);
}

TlsSession::TlsSession(std::shared_ptr<TlsContext> context, bool tds8)
    : context_(std::move(context)) {
    ssl_ = SSL_new(context_->native());
    if (!ssl_)
        fail("cannot start TLS");
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_); // the SSL owns both from here
    SSL_set_accept_state(ssl_);
    if (!tds8)
        SSL_set_max_proto_version(ssl_, TLS1_2_VERSION);
}

TlsSession::~TlsSession() {
    SSL_free(ssl_);
}

void TlsSession::feed(std::span<const std::uint8_t> ciphertext) {
    if (!ciphertext.empty() &&
        BIO_write(in_, ciphertext.data(), static_cast<int>(ciphertext.size())) <= 0)
        fail("cannot take the client's TLS bytes");
}

bool TlsSession::handshake() {
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    if (r == 1)
        return true;
    if (SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ)
        return false;
    fail("TLS handshake failed");
}

bool TlsSession::handshake_done() const {
    return SSL_is_init_finished(ssl_) != 0;
}

std::vector<std::uint8_t> TlsSession::take_output() {
    std::vector<std::uint8_t> out(BIO_ctrl_pending(out_));
    if (!out.empty()) {
        const int n = BIO_read(out_, out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return out;
}

std::size_t TlsSession::read(std::span<std::uint8_t> out) {
    if (closed_ || out.empty())
        return 0;
    ERR_clear_error();
    std::size_t got = 0;
    const int r = SSL_read_ex(ssl_, out.data(), out.size(), &got);
    if (r == 1)
        return got;
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
        return 0;
    case SSL_ERROR_ZERO_RETURN:
        closed_ = true;
        return 0;
    default:
        fail("TLS record refused");
    }
}

bool TlsSession::has_plain_pending() const {
    return SSL_pending(ssl_) > 0;
}

void TlsSession::write(std::span<const std::uint8_t> plain) {
    std::size_t sent = 0;
    while (sent < plain.size()) {
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_write_ex(ssl_, plain.data() + sent, plain.size() - sent, &n) != 1)
            fail("cannot encrypt the reply");
        sent += n;
    }
}

std::string TlsSession::protocol_version() const {
    return SSL_get_version(ssl_);
}

} // namespace standin::tds
