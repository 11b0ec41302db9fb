// The client's requests: SQL batches, RPCs and transaction manager requests, each led by
// ALL_HEADERS. Decoders for the server, encoders for tests and tools that play the client.
#pragma once

#include "types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin::tds {

struct AllHeaders {
    std::uint64_t transaction_descriptor = 0;
    std::uint32_t outstanding_requests = 1;
};

AllHeaders decode_all_headers(Reader& r);
void encode_all_headers(Writer& w, const AllHeaders& h);

struct SqlBatch {
    AllHeaders headers;
    std::string sql;
};

SqlBatch decode_sql_batch(std::span<const std::uint8_t> payload);
Bytes encode_sql_batch(const SqlBatch& b);

// The procedures that SQL Server knows by number.
namespace proc_id {
inline constexpr std::uint16_t ExecuteSql = 10;
inline constexpr std::uint16_t Prepare = 11;
inline constexpr std::uint16_t Execute = 12;
inline constexpr std::uint16_t PrepExec = 13;
inline constexpr std::uint16_t Unprepare = 15;
} // namespace proc_id

struct RpcParam {
    Param param; // name, engine type, value, output
    WireType wire;
    bool by_ref() const { return param.output; }
};

struct RpcCall {
    std::string name;     // empty when called by number
    std::uint16_t id = 0; // the procedure's number, 0 when called by name
    std::uint16_t flags = 0;
    std::vector<RpcParam> params;
};

struct RpcRequest {
    AllHeaders headers;
    std::vector<RpcCall> calls; // several calls travel in one request, separated by a flag
};

RpcRequest decode_rpc(std::span<const std::uint8_t> payload);
Bytes encode_rpc(const RpcRequest& r);

namespace tm {
inline constexpr std::uint16_t Begin = 5;
inline constexpr std::uint16_t Promote = 6;
inline constexpr std::uint16_t Commit = 7;
inline constexpr std::uint16_t Rollback = 8;
inline constexpr std::uint16_t Save = 9;
} // namespace tm

struct TmRequest {
    AllHeaders headers;
    std::uint16_t type = 0;
    std::uint8_t isolation = 0;
    std::string name;
    bool begin_new = false; // commit or rollback, then begin another transaction
    std::uint8_t new_isolation = 0;
};

TmRequest decode_tm(std::span<const std::uint8_t> payload);
Bytes encode_tm(const TmRequest& t);

} // namespace standin::tds
