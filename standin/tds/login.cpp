#include "login.h"

#include <array>

namespace standin::tds {

namespace {

enum PreLoginOption : std::uint8_t {
    kVersion = 0,
    kEncryption = 1,
    kInstOpt = 2,
    kThreadId = 3,
    kMars = 4,
    kTerminator = 0xFF,
};

constexpr std::size_t kLoginFixed = 94; // the fixed part of LOGIN7, offsets included

} // namespace

PreLogin decode_prelogin(std::span<const std::uint8_t> payload) {
    PreLogin p;
    Reader options(payload);
    for (;;) {
        const std::uint8_t token = options.u8();
        if (token == kTerminator)
            break;
        const std::uint16_t offset = options.u16be();
        const std::uint16_t length = options.u16be();
        if (static_cast<std::size_t>(offset) + length > payload.size())
            throw ProtocolError("PRELOGIN option outside the message");
        Reader value(payload.subspan(offset, length));
        switch (token) {
        case kVersion:
            if (length >= 6) {
                p.version = value.u32be();
                p.sub_build = value.u16();
            }
            break;
        case kEncryption:
            if (length >= 1)
                p.encryption = static_cast<Encryption>(value.u8());
            break;
        case kThreadId:
            if (length >= 4)
                p.thread_id = value.u32be();
            break;
        case kMars:
            if (length >= 1)
                p.mars = value.u8() != 0;
            break;
        default:
            break;
        }
    }
    return p;
}

EncryptionAgreement agree_encryption(Encryption client, bool server_requires) {
    switch (client) {
    case Encryption::NotSupported:
        return server_requires ? EncryptionAgreement{Encryption::Required, TlsUse::Refused}
                               : EncryptionAgreement{Encryption::NotSupported, TlsUse::None};
    case Encryption::Off:
        return server_requires ? EncryptionAgreement{Encryption::On, TlsUse::Session}
                               : EncryptionAgreement{Encryption::Off, TlsUse::LoginOnly};
    case Encryption::On:
    case Encryption::Required:
    default:
        return {Encryption::On, TlsUse::Session};
    }
}

Bytes encode_prelogin(const PreLogin& p) {
    struct Option {
        std::uint8_t token;
        Bytes value;
    };
    std::vector<Option> opts;
    {
        Writer v;
        v.u32be(p.version);
        v.u16(p.sub_build);
        opts.push_back({kVersion, v.take()});
    }
    opts.push_back({kEncryption, {static_cast<std::uint8_t>(p.encryption)}});
    opts.push_back({kInstOpt, {0}});
    {
        Writer v;
        v.u32be(p.thread_id);
        opts.push_back({kThreadId, v.take()});
    }
    opts.push_back({kMars, {static_cast<std::uint8_t>(p.mars ? 1 : 0)}});

    Writer w;
    std::size_t offset = opts.size() * 5 + 1;
    for (const auto& o : opts) {
        w.u8(o.token);
        w.u16be(static_cast<std::uint16_t>(offset));
        w.u16be(static_cast<std::uint16_t>(o.value.size()));
        offset += o.value.size();
    }
    w.u8(kTerminator);
    for (const auto& o : opts)
        w.raw(o.value);
    return w.take();
}

Bytes scramble_password(std::string_view utf8) {
    Bytes b = utf16le_bytes(utf8);
    for (auto& c : b)
        c = static_cast<std::uint8_t>(((c << 4) | (c >> 4)) ^ 0xA5);
    return b;
}

std::string unscramble_password(std::span<const std::uint8_t> bytes) {
    Bytes b(bytes.begin(), bytes.end());
    for (auto& c : b) {
        const std::uint8_t x = c ^ 0xA5;
        c = static_cast<std::uint8_t>((x << 4) | (x >> 4));
    }
    return utf16le_to_utf8(b);
}

Login7 decode_login7(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    Login7 l;
    const std::uint32_t length = r.u32();
    if (length > payload.size() || payload.size() < kLoginFixed)
        throw ProtocolError("LOGIN7 shorter than its fixed part");
    l.tds_version = r.u32();
    l.packet_size = r.u32();
    r.skip(4); // client program version
    l.client_pid = r.u32();
    r.skip(4); // connection id
    l.option_flags1 = r.u8();
    l.option_flags2 = r.u8();
    l.type_flags = r.u8();
    l.option_flags3 = r.u8();
    r.skip(8); // time zone, LCID

    // Offsets count from the start of the message, lengths in UTF-16 units.
    auto field = [&](bool scrambled = false) {
        const std::uint16_t offset = r.u16();
        const std::uint16_t chars = r.u16();
        const std::size_t bytes = static_cast<std::size_t>(chars) * 2;
        if (offset + bytes > payload.size())
            throw ProtocolError("LOGIN7 field outside the message");
        auto data = payload.subspan(offset, bytes);
        return scrambled ? unscramble_password(data) : utf16le_to_utf8(data);
    };
    l.host_name = field();
    l.user_name = field();
    l.password = field(true);
    l.app_name = field();
    l.server_name = field();
    r.skip(4); // extension
    l.library_name = field();
    l.language = field();
    l.database = field();
    return l;
}

Bytes encode_login7(const Login7& l) {
    const std::array<Bytes, 9> fields = {
        utf16le_bytes(l.host_name),    utf16le_bytes(l.user_name),   scramble_password(l.password),
        utf16le_bytes(l.app_name),     utf16le_bytes(l.server_name), Bytes{},
        utf16le_bytes(l.library_name), utf16le_bytes(l.language),    utf16le_bytes(l.database),
    };
    Writer w;
    w.u32(0); // length, patched below
    w.u32(l.tds_version);
    w.u32(l.packet_size);
    w.u32(0x07000000);
    w.u32(l.client_pid);
    w.u32(0);
    w.u8(l.option_flags1);
    w.u8(l.option_flags2);
    w.u8(l.type_flags);
    w.u8(l.option_flags3);
    w.u32(0);
    w.u32(0x0409);
    std::size_t offset = kLoginFixed;
    for (const auto& f : fields) {
        w.u16(static_cast<std::uint16_t>(offset));
        w.u16(static_cast<std::uint16_t>(f.size() / 2));
        offset += f.size();
    }
    w.zeros(6);     // client id
    w.zeros(4 * 3); // SSPI, attach file, change password
    w.u32(0);       // long SSPI length
    for (const auto& f : fields)
        w.raw(f);
    Bytes out = w.take();
    const auto total = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    return out;
}

} // namespace standin::tds
