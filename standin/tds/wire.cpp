#include "wire.h"

#include <array>

namespace standin::tds {

void Writer::u16(std::uint16_t v) {
    buf_.push_back(static_cast<std::uint8_t>(v));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u16be(std::uint16_t v) {
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
    buf_.push_back(static_cast<std::uint8_t>(v));
}

void Writer::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u32be(std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::raw(std::span<const std::uint8_t> bytes) {
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void Writer::utf16(std::string_view utf8) {
    for (char16_t c : utf8_to_utf16(utf8))
        u16(static_cast<std::uint16_t>(c));
}

void Writer::b_varchar(std::string_view utf8) {
    std::u16string s = utf8_to_utf16(utf8);
    if (s.size() > 0xFF)
        s.resize(0xFF);
    u8(static_cast<std::uint8_t>(s.size()));
    for (char16_t c : s)
        u16(static_cast<std::uint16_t>(c));
}

void Writer::us_varchar(std::string_view utf8) {
    std::u16string s = utf8_to_utf16(utf8);
    if (s.size() > 0xFFFF)
        s.resize(0xFFFF);
    u16(static_cast<std::uint16_t>(s.size()));
    for (char16_t c : s)
        u16(static_cast<std::uint16_t>(c));
}

void Writer::b_varbyte(std::span<const std::uint8_t> bytes) {
    u8(static_cast<std::uint8_t>(bytes.size()));
    raw(bytes.first(std::min<std::size_t>(bytes.size(), 0xFF)));
}

void Writer::patch_u16_length(std::size_t at) {
    const std::size_t len = buf_.size() - at - 2;
    buf_[at] = static_cast<std::uint8_t>(len);
    buf_[at + 1] = static_cast<std::uint8_t>(len >> 8);
}

std::span<const std::uint8_t> Reader::raw(std::size_t n) {
    if (n > remaining())
        throw ProtocolError("message ends too early");
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::uint8_t Reader::u8() {
    return raw(1)[0];
}

std::uint16_t Reader::u16() {
    auto b = raw(2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint16_t Reader::u16be() {
    auto b = raw(2);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t Reader::u32() {
    auto b = raw(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

std::uint32_t Reader::u32be() {
    auto b = raw(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t Reader::u64() {
    auto b = raw(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

std::string Reader::utf16(std::size_t chars) {
    return utf16le_to_utf8(raw(chars * 2));
}
std::string Reader::b_varchar() {
    return utf16(u8());
}
std::string Reader::us_varchar() {
    return utf16(u16());
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point starting at s[i], advancing i; malformed input yields U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    return c;
}

// Windows-1252's 0x80-0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = next_code_point(utf8, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

Bytes utf16le_bytes(std::string_view utf8) {
    Writer w;
    w.utf16(utf8);
    return w.take();
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    std::u16string s;
    s.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        s += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return utf16_to_utf8(s);
}

Bytes utf8_to_cp1252(std::string_view utf8) {
    Bytes out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next_code_point(utf8, i);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        std::uint8_t b = '?';
        for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
            if (kCp1252High[k] != 0 && kCp1252High[k] == c) {
                b = static_cast<std::uint8_t>(0x80 + k);
                break;
            }
        }
        out.push_back(b);
    }
    return out;
}

std::string cp1252_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        char32_t c = b;
        if (b >= 0x80 && b <= 0x9F)
            c = kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : b; // unassigned: C1 control
        append_utf8(out, c);
    }
    return out;
}

} // namespace standin::tds
