// The tokens of a server's reply: how each is written, and a reader that turns a reply
// back into tokens (for the tests and for tools that play the client).
#pragma once

#include "types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin::tds {

namespace token {
inline constexpr std::uint8_t ColMetadata = 0x81;
inline constexpr std::uint8_t Row = 0xD1;
inline constexpr std::uint8_t NbcRow = 0xD2;
inline constexpr std::uint8_t Done = 0xFD;
inline constexpr std::uint8_t DoneProc = 0xFE;
inline constexpr std::uint8_t DoneInProc = 0xFF;
inline constexpr std::uint8_t Error = 0xAA;
inline constexpr std::uint8_t Info = 0xAB;
inline constexpr std::uint8_t LoginAck = 0xAD;
inline constexpr std::uint8_t EnvChange = 0xE3;
inline constexpr std::uint8_t ReturnStatus = 0x79;
inline constexpr std::uint8_t ReturnValue = 0xAC;
inline constexpr std::uint8_t Order = 0xA9;
} // namespace token

namespace done {
inline constexpr std::uint16_t Final = 0x0000;
inline constexpr std::uint16_t More = 0x0001;
inline constexpr std::uint16_t Error = 0x0002;
inline constexpr std::uint16_t InXact = 0x0004;
inline constexpr std::uint16_t Count = 0x0010;
inline constexpr std::uint16_t Attn = 0x0020;
inline constexpr std::uint16_t SrvError = 0x0100;
} // namespace done

namespace env {
inline constexpr std::uint8_t Database = 1;
inline constexpr std::uint8_t Language = 2;
inline constexpr std::uint8_t PacketSize = 4;
inline constexpr std::uint8_t Collation = 7;
inline constexpr std::uint8_t BeginTran = 8;
inline constexpr std::uint8_t CommitTran = 9;
inline constexpr std::uint8_t RollbackTran = 10;
inline constexpr std::uint8_t ResetAck = 18;
} // namespace env

// The command a DONE reports, as SQL Server fills it in.
namespace curcmd {
inline constexpr std::uint16_t None = 0x00;
inline constexpr std::uint16_t Select = 0xC1;
inline constexpr std::uint16_t Execute = 0xE0;
} // namespace curcmd

inline constexpr std::string_view kServerName = "SQLEXPRESS";

// Writes COLMETADATA and answers the wire types that the ROWs of this result set use.
std::vector<WireType> encode_colmetadata(Writer& w, const std::vector<Column>& cols);
// A ROW, or an NBCROW (TDS 7.3B and later) when its Nulls take more bytes than the null
// bitmap, as SQL Server chooses.
void encode_row(Writer& w, const std::vector<WireType>& types, const std::vector<Value>& values,
                bool null_bitmap_allowed);
void encode_done(Writer& w, std::uint8_t token_id, std::uint16_t status, std::uint16_t cmd,
                 std::uint64_t count);
void encode_message(Writer& w, const Message& m, std::string_view server = kServerName);
void encode_envchange(Writer& w, std::uint8_t type, std::string_view new_value,
                      std::string_view old_value);
void encode_envchange_bytes(Writer& w, std::uint8_t type, std::span<const std::uint8_t> new_value,
                            std::span<const std::uint8_t> old_value);
void encode_loginack(Writer& w, std::uint32_t tds_version, std::string_view program,
                     std::uint32_t program_version);
void encode_returnstatus(Writer& w, std::int32_t status);
void encode_returnvalue(Writer& w, std::uint16_t ordinal, const Param& p, const WireType& t);

// One decoded token; only the members of its kind are filled.
struct Token {
    std::uint8_t id = 0;
    std::uint16_t status = 0; // DONE*: status; RETURNVALUE: status byte
    std::uint16_t cmd = 0;
    std::uint64_t count = 0;
    Message message;                        // ERROR, INFO
    std::uint8_t env_type = 0;              // ENVCHANGE
    Bytes env_new, env_old;                 // ENVCHANGE, raw
    std::string env_new_text, env_old_text; // ENVCHANGE of a text kind
    std::uint32_t tds_version = 0;          // LOGINACK
    std::string program;                    // LOGINACK
    std::uint32_t program_version = 0;      // LOGINACK
    std::vector<Column> columns;            // COLMETADATA
    std::vector<WireType> types;            // COLMETADATA
    std::vector<Value> values;              // ROW, NBCROW
    std::int32_t return_status = 0;         // RETURNSTATUS
    std::uint16_t ordinal = 0;              // RETURNVALUE
    Param param;                            // RETURNVALUE
};

std::vector<Token> decode_tokens(std::span<const std::uint8_t> reply);

} // namespace standin::tds
