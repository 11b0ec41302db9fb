// Whether a server will encrypt the login, asked before the driver is given the password: one
// PRELOGIN message (MS-TDS 2.2.6.5) offering ENCRYPT_OFF, whose answer says whether the
// server can encrypt at all. A server that answers ENCRYPT_NOT_SUP would receive the login,
// password included, in the clear from a driver asked only to encrypt what it can.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace server {

enum class LoginEncryption {
    Offered,    // ENCRYPT_OFF, ENCRYPT_ON or ENCRYPT_REQ: the login goes inside TLS
    NotOffered, // ENCRYPT_NOT_SUP
    Unknown     // no answer, or one that is not a PRELOGIN reply
};

// The PRELOGIN request the probe sends, and the encryption byte of a reply (nullopt for a
// reply that is not a well-formed PRELOGIN reply). Apart for the tests.
QByteArray prelogin_request();
std::optional<unsigned char> prelogin_encryption(const QByteArray& reply);

// Connects to address:port, sends the request and reads the reply, within timeout_ms.
LoginEncryption probe_login_encryption(const QString& address, const QString& port, int timeout_ms);

} // namespace server
