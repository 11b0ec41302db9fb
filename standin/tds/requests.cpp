#include "requests.h"

namespace standin::tds {

namespace {

constexpr std::uint16_t kHeaderTransaction = 2;
constexpr std::uint8_t kParamByRef = 0x01;

} // namespace

AllHeaders decode_all_headers(Reader& r) {
    AllHeaders h;
    const std::uint32_t total = r.u32();
    if (total < 4)
        throw ProtocolError("ALL_HEADERS shorter than its length");
    Reader headers(r.raw(total - 4));
    while (!headers.at_end()) {
        const std::uint32_t len = headers.u32();
        if (len < 6)
            throw ProtocolError("header shorter than its length and type");
        Reader one(headers.raw(len - 4));
        const std::uint16_t type = one.u16();
        if (type == kHeaderTransaction) {
            h.transaction_descriptor = one.u64();
            h.outstanding_requests = one.u32();
        }
    }
    return h;
}

void encode_all_headers(Writer& w, const AllHeaders& h) {
    w.u32(22);
    w.u32(18);
    w.u16(kHeaderTransaction);
    w.u64(h.transaction_descriptor);
    w.u32(h.outstanding_requests);
}

SqlBatch decode_sql_batch(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    SqlBatch b;
    // ALL_HEADERS leads a batch from a TDS 7.2 client; its first four bytes are its length,
    // which as text would be two unlikely characters.
    if (payload.size() >= 4 && payload[2] == 0 && payload[3] == 0 && payload[0] >= 4)
        b.headers = decode_all_headers(r);
    if (r.remaining() % 2 != 0)
        throw ProtocolError("SQL text of an odd number of bytes");
    b.sql = r.utf16(r.remaining() / 2);
    return b;
}

Bytes encode_sql_batch(const SqlBatch& b) {
    Writer w;
    encode_all_headers(w, b.headers);
    w.utf16(b.sql);
    return w.take();
}

RpcRequest decode_rpc(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    RpcRequest req;
    req.headers = decode_all_headers(r);
    while (!r.at_end()) {
        RpcCall call;
        const std::uint16_t name_len = r.u16();
        if (name_len == 0xFFFF)
            call.id = r.u16();
        else
            call.name = r.utf16(name_len);
        call.flags = r.u16();
        while (!r.at_end()) {
            const std::uint8_t next = r.u8();
            if (next == 0x80 || next == 0xFF || next == 0xFE)
                break; // the next call follows
            RpcParam p;
            p.param.name = r.utf16(next);
            const std::uint8_t status = r.u8();
            p.param.output = (status & kParamByRef) != 0;
            p.wire = decode_type_info(r);
            p.param.type = engine_type(p.wire);
            p.param.value = decode_value(r, p.wire);
            call.params.push_back(std::move(p));
        }
        req.calls.push_back(std::move(call));
    }
    return req;
}

Bytes encode_rpc(const RpcRequest& req) {
    Writer w;
    encode_all_headers(w, req.headers);
    for (std::size_t i = 0; i < req.calls.size(); ++i) {
        const RpcCall& call = req.calls[i];
        if (i > 0)
            w.u8(0x80);
        if (call.name.empty()) {
            w.u16(0xFFFF);
            w.u16(call.id);
        } else {
            w.us_varchar(call.name);
        }
        w.u16(call.flags);
        for (const RpcParam& p : call.params) {
            w.b_varchar(p.param.name);
            w.u8(p.param.output ? kParamByRef : 0);
            encode_type_info(w, p.wire);
            encode_value(w, p.wire, p.param.value);
        }
    }
    return w.take();
}

TmRequest decode_tm(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    TmRequest t;
    t.headers = decode_all_headers(r);
    t.type = r.u16();
    switch (t.type) {
    case tm::Begin:
        t.isolation = r.u8();
        t.name = r.b_varchar();
        break;
    case tm::Commit:
    case tm::Rollback:
        t.name = r.b_varchar();
        if (!r.at_end()) {
            t.begin_new = (r.u8() & 0x01) != 0;
            if (t.begin_new && !r.at_end()) {
                t.new_isolation = r.u8();
                r.b_varchar();
            }
        }
        break;
    case tm::Save:
        t.name = r.b_varchar();
        break;
    default:
        break;
    }
    return t;
}

Bytes encode_tm(const TmRequest& t) {
    Writer w;
    encode_all_headers(w, t.headers);
    w.u16(t.type);
    if (t.type == tm::Begin) {
        w.u8(t.isolation);
        w.b_varchar(t.name);
    } else if (t.type == tm::Commit || t.type == tm::Rollback) {
        w.b_varchar(t.name);
        w.u8(t.begin_new ? 1 : 0);
        if (t.begin_new) {
            w.u8(t.new_isolation);
            w.u8(0);
        }
    }
    return w.take();
}

} // namespace standin::tds
