// PRELOGIN and LOGIN7: the two messages that open a connection.
#pragma once

#include "wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin::tds {

enum class Encryption : std::uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

struct PreLogin {
    std::uint32_t version = 0; // major.minor.build as the client sends it (big-endian)
    std::uint16_t sub_build = 0;
    Encryption encryption = Encryption::NotSupported;
    bool mars = false;
    std::uint32_t thread_id = 0;
};

PreLogin decode_prelogin(std::span<const std::uint8_t> payload);

// What follows the PRELOGIN exchange, as SQL Server decides it from the client's
// encryption option and its own (ENCRYPT_OFF, or ENCRYPT_ON when it forces encryption).
enum class TlsUse {
    None,      // the client supports no encryption and the server does not insist
    LoginOnly, // TLS for the LOGIN7 message, then the clear
    Session,   // TLS for the whole connection
    Refused,   // the server insists and the client cannot: the connection ends
};

struct EncryptionAgreement {
    Encryption reply; // the server's PRELOGIN encryption option
    TlsUse use;
};

EncryptionAgreement agree_encryption(Encryption client, bool server_requires);
Bytes encode_prelogin(const PreLogin& p);

inline constexpr std::uint32_t kTds73B = 0x730B0003; // the first with NBCROW
inline constexpr std::uint32_t kTds74 = 0x74000004;

struct Login7 {
    std::uint32_t tds_version = 0;
    std::uint32_t packet_size = 0;
    std::uint32_t client_pid = 0;
    std::uint8_t option_flags1 = 0;
    std::uint8_t option_flags2 = 0;
    std::uint8_t type_flags = 0;
    std::uint8_t option_flags3 = 0;
    std::string host_name;
    std::string user_name;
    std::string password; // decoded
    std::string app_name;
    std::string server_name;
    std::string library_name;
    std::string language;
    std::string database;
};

Login7 decode_login7(std::span<const std::uint8_t> payload);
// The client's side, for tests and tools: the password scrambled as the protocol asks.
Bytes encode_login7(const Login7& l);

// The password scramble of LOGIN7: swap the nibbles of each byte, then XOR with 0xA5.
Bytes scramble_password(std::string_view utf8);
std::string unscramble_password(std::span<const std::uint8_t> bytes);

} // namespace standin::tds
