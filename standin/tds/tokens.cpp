/*
 * Writes the tokens of a reply in wire order and turns a finished reply back into Token records. A
 * result set starts with encode_colmetadata, whose returned wire types must be handed to
 * encode_row for the rows that follow, since a row carries no type information. decode_tokens
 * mirrors this by remembering the types of the latest COLMETADATA while it walks the bytes.
 * Nothing is kept between calls: the encoders append to the caller's Writer. Tokens with a length
 * field reserve it first and patch it once their body is written.
 */
#include "tokens.h"

namespace standin::tds {

namespace {

constexpr std::uint16_t kFlagNullable = 0x0001;
constexpr std::uint16_t kFlagUpdateable = 0x0008; // read/write

// Tells whether an ENVCHANGE kind holds character strings or byte strings. decode_tokens picks its
// layout by this, so it must agree with the encoder used: type 1 is read as encode_envchange
// writes it, type 7 as encode_envchange_bytes does.
bool text_env(std::uint8_t type) {
    return type <= 6 || type == 13 || type == 19;
}

} // namespace

std::vector<WireType> encode_colmetadata(Writer& w, const std::vector<Column>& cols) {
    std::vector<WireType> types;
    types.reserve(cols.size());
    w.u8(token::ColMetadata);
    w.u16(static_cast<std::uint16_t>(cols.size()));
    for (const Column& c : cols) {
        // The type is worked out once per column and both written and returned, so the rows cannot
        // drift from the metadata the client was given.
        const WireType t = wire_type(c.type, c.nullable);
        w.u32(0); // user type
        // A nullable column gets 0x0009, any other 0x0008.
        w.u16(static_cast<std::uint16_t>((c.nullable ? kFlagNullable : 0) | kFlagUpdateable));
        encode_type_info(w, t);
        w.b_varchar(c.name);
        types.push_back(t);
    }
    return types;
}

namespace {

// The bytes a Null of this type takes in a ROW.
std::size_t null_size(const WireType& t) {
    using namespace type_id;
    // These three sizes must match what encode_value writes for a Null: here the eight-byte
    // kPlpNull, below the two-byte 0xFFFF, and otherwise a single zero length byte.
    if (t.is_plp())
        return 8;
    if (t.id == BigVarChr || t.id == BigChar || t.id == NVarChar || t.id == NChar ||
        t.id == BigVarBin || t.id == BigBinary)
        return 2;
    return 1;
}

} // namespace

void encode_row(Writer& w, const std::vector<WireType>& types, const std::vector<Value>& values,
                bool null_bitmap_allowed) {
    // A row shorter than its metadata is filled up with Nulls, and surplus values are ignored, so
    // the row has as many columns as the client expects. kNull is static because the lambda
    // returns a reference.
    const auto value_at = [&](std::size_t i) -> const Value& {
        static const Value kNull{};
        return i < values.size() ? values[i] : kNull;
    };
    // Stays 0 when the bitmap is not allowed, which makes the comparison below choose a plain ROW.
    std::size_t nulls_bytes = 0;
    if (null_bitmap_allowed)
        for (std::size_t i = 0; i < types.size(); ++i)
            if (std::holds_alternative<Null>(value_at(i)))
                nulls_bytes += null_size(types[i]);
    const std::size_t bitmap_bytes = (types.size() + 7) / 8;
    // A tie goes to ROW. With 10 columns the bitmap takes 2 bytes: two int Nulls (1 byte each)
    // still go as ROW, three go as NBCROW, and so does a single nvarchar(max) Null of 8 bytes.
    if (nulls_bytes <= bitmap_bytes) {
        w.u8(token::Row);
        for (std::size_t i = 0; i < types.size(); ++i)
            encode_value(w, types[i], value_at(i));
        return;
    }
    // The Nulls take more room than a bit each: the row goes as NBCROW, its Nulls only in
    // the bitmap.
    w.u8(token::NbcRow);
    std::vector<std::uint8_t> bitmap(bitmap_bytes, 0);
    // The lowest bit of each byte comes first: column index 10 sets bit 2 of byte 1. decode_tokens
    // tests the bits in the same order.
    for (std::size_t i = 0; i < types.size(); ++i)
        if (std::holds_alternative<Null>(value_at(i)))
            bitmap[i / 8] = static_cast<std::uint8_t>(bitmap[i / 8] | (1u << (i % 8)));
    w.raw(bitmap);
    for (std::size_t i = 0; i < types.size(); ++i)
        if (!std::holds_alternative<Null>(value_at(i)))
            encode_value(w, types[i], value_at(i));
}

void encode_done(Writer& w, std::uint8_t token_id, std::uint16_t status, std::uint16_t cmd,
                 std::uint64_t count) {
    w.u8(token_id);
    w.u16(status);
    w.u16(cmd);
    w.u64(count);
}

void encode_message(Writer& w, const Message& m, std::string_view server) {
    w.u8(m.is_error() ? token::Error : token::Info);
    // The position is taken before the placeholder is written, as patch_u16_length needs it to
    // find the field after the strings have settled the length.
    const std::size_t at = w.size();
    w.u16(0);
    w.i32(m.number);
    w.u8(m.state);
    w.u8(m.severity);
    w.us_varchar(m.text);
    w.b_varchar(server);
    w.b_varchar(m.procedure);
    w.i32(m.line);
    w.patch_u16_length(at);
}

void encode_envchange(Writer& w, std::uint8_t type, std::string_view new_value,
                      std::string_view old_value) {
    w.u8(token::EnvChange);
    const std::size_t at = w.size();
    w.u16(0);
    w.u8(type);
    w.b_varchar(new_value);
    w.b_varchar(old_value);
    w.patch_u16_length(at);
}

void encode_envchange_bytes(Writer& w, std::uint8_t type, std::span<const std::uint8_t> new_value,
                            std::span<const std::uint8_t> old_value) {
    w.u8(token::EnvChange);
    const std::size_t at = w.size();
    w.u16(0);
    w.u8(type);
    w.b_varbyte(new_value);
    w.b_varbyte(old_value);
    w.patch_u16_length(at);
}

void encode_loginack(Writer& w, std::uint32_t tds_version, std::string_view program,
                     std::uint32_t program_version) {
    w.u8(token::LoginAck);
    const std::size_t at = w.size();
    w.u16(0);
    w.u8(1); // interface: T-SQL
    // The two version numbers are big-endian, unlike the length, and decode_tokens reads them back
    // with u32be.
    w.u32be(tds_version);
    w.b_varchar(program);
    w.u32be(program_version);
    w.patch_u16_length(at);
}

void encode_returnstatus(Writer& w, std::int32_t status) {
    w.u8(token::ReturnStatus);
    w.i32(status);
}

// Type and value travel together here, so this token needs no COLMETADATA before it. The caller
// must pass a wire type that can hold p.value, or encode_value throws.
void encode_returnvalue(Writer& w, std::uint16_t ordinal, const Param& p, const WireType& t) {
    w.u8(token::ReturnValue);
    w.u16(ordinal);
    w.b_varchar(p.name);
    w.u8(0x01); // an output parameter
    w.u32(0);   // user type
    w.u16(kFlagNullable);
    encode_type_info(w, t);
    encode_value(w, t, p.value);
}

std::vector<Token> decode_tokens(std::span<const std::uint8_t> reply) {
    std::vector<Token> out;
    // Types of the latest COLMETADATA. They outlive the token that brought them because the rows
    // come as later tokens.
    std::vector<WireType> current;
    Reader r(reply);
    while (!r.at_end()) {
        Token t;
        t.id = r.u8();
        switch (t.id) {
        case token::ColMetadata: {
            const std::uint16_t n = r.u16();
            // A count of 0xFFFF means that no metadata follows; it yields no columns and also
            // empties current.
            for (std::uint16_t i = 0; n != 0xFFFF && i < n; ++i) {
                r.u32();
                const std::uint16_t flags = r.u16();
                const WireType wt = decode_type_info(r);
                // The old large-object types have a table name in several parts between type and
                // column name. It must be consumed, or the column name would be read from the
                // wrong place.
                if (wt.id == type_id::Text || wt.id == type_id::NText || wt.id == type_id::Image) {
                    const std::uint8_t parts = r.u8();
                    for (std::uint8_t k = 0; k < parts; ++k)
                        r.us_varchar();
                }
                Column c;
                c.type = engine_type(wt);
                c.nullable = (flags & kFlagNullable) != 0;
                c.name = r.b_varchar();
                t.columns.push_back(c);
                t.types.push_back(wt);
            }
            current = t.types;
            break;
        }
        case token::Row:
            // Without a preceding COLMETADATA current is empty and the row yields no values.
            for (const WireType& wt : current)
                t.values.push_back(decode_value(r, wt));
            break;
        case token::NbcRow: {
            const std::size_t n = current.size();
            auto bitmap = r.raw((n + 7) / 8);
            for (std::size_t i = 0; i < n; ++i) {
                const bool is_null = (bitmap[i / 8] >> (i % 8)) & 1;
                // A column marked Null has no bytes in the row, so the reader must not be advanced
                // for it.
                t.values.push_back(is_null ? Value{} : decode_value(r, current[i]));
            }
            break;
        }
        case token::Done:
        case token::DoneProc:
        case token::DoneInProc:
            t.status = r.u16();
            t.cmd = r.u16();
            t.count = r.u64();
            break;
        case token::Error:
        case token::Info:
            // The length is read and dropped, since the fields below consume the body themselves.
            r.u16();
            t.message.number = r.i32();
            t.message.state = r.u8();
            t.message.severity = r.u8();
            t.message.text = r.us_varchar();
            r.b_varchar(); // server
            t.message.procedure = r.b_varchar();
            t.message.line = r.i32();
            break;
        case token::EnvChange: {
            const std::uint16_t len = r.u16();
            // The body gets its own Reader, so the outer one already stands on the next token even
            // if part of the body is left unread.
            Reader body(r.raw(len));
            t.env_type = body.u8();
            if (text_env(t.env_type)) {
                t.env_new_text = body.b_varchar();
                t.env_old_text = body.b_varchar();
            } else {
                auto nv = body.raw(body.u8());
                t.env_new.assign(nv.begin(), nv.end());
                auto ov = body.raw(body.u8());
                t.env_old.assign(ov.begin(), ov.end());
            }
            break;
        }
        case token::LoginAck: {
            const std::uint16_t len = r.u16();
            Reader body(r.raw(len));
            body.u8();
            t.tds_version = body.u32be();
            t.program = body.b_varchar();
            t.program_version = body.u32be();
            break;
        }
        case token::ReturnStatus:
            t.return_status = r.i32();
            break;
        case token::ReturnValue: {
            t.ordinal = r.u16();
            t.param.name = r.b_varchar();
            t.status = r.u8();
            t.param.output = true;
            r.u32();
            r.u16();
            const WireType wt = decode_type_info(r);
            t.param.type = engine_type(wt);
            t.param.value = decode_value(r, wt);
            break;
        }
        case token::Order:
            r.skip(r.u16());
            break;
        default:
            // An unknown token's length cannot be known, so there is no way to skip to the next
            // one.
            throw ProtocolError("unknown token " + std::to_string(t.id));
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace standin::tds
