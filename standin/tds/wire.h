// Little-endian byte buffers and the text encodings of the wire: UTF-16LE for Unicode
// text, Windows-1252 for single-byte text. The engine's text is UTF-8 throughout.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin::tds {

using Bytes = std::vector<std::uint8_t>;

// A malformed or truncated message from the client. The session answers it by ending the
// connection (or, inside a request, with an error), never by reading past the buffer.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    void u8(std::uint8_t v) { buf_.push_back(v); }
    void u16(std::uint16_t v);
    void u16be(std::uint16_t v);
    void u32(std::uint32_t v);
    void u32be(std::uint32_t v);
    void u64(std::uint64_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void raw(std::span<const std::uint8_t> bytes);
    void zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }

    void utf16(std::string_view utf8);     // UTF-16LE units, no length
    void b_varchar(std::string_view utf8); // 1-byte length in characters, then UTF-16LE
    void us_varchar(std::string_view utf8);
    void b_varbyte(std::span<const std::uint8_t> bytes);

    // Fills in a 16-bit little-endian length at `at` that covers everything after it.
    void patch_u16_length(std::size_t at);

    std::size_t size() const { return buf_.size(); }
    const Bytes& bytes() const { return buf_; }
    Bytes take() { return std::move(buf_); }
    void clear() { buf_.clear(); }

private:
    Bytes buf_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint16_t u16be();
    std::uint32_t u32();
    std::uint32_t u32be();
    std::uint64_t u64();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::span<const std::uint8_t> raw(std::size_t n);
    void skip(std::size_t n) { raw(n); }

    std::string utf16(std::size_t chars); // UTF-16LE units into UTF-8
    std::string b_varchar();
    std::string us_varchar();

    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// UTF-8 <-> UTF-16. Invalid UTF-8 becomes U+FFFD; an unpaired surrogate becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
Bytes utf16le_bytes(std::string_view utf8);
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

// UTF-8 <-> Windows-1252. A character that the code page lacks becomes '?', as SQL
// Server's own conversion to a varchar does.
Bytes utf8_to_cp1252(std::string_view utf8);
std::string cp1252_to_utf8(std::span<const std::uint8_t> bytes);

} // namespace standin::tds
