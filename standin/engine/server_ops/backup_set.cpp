#include "backup_set.h"

#include "base/text_rules.h"

#include <array>
#include <cstdio>
#include <random>

namespace standin::server_ops {
namespace {

// The header is a sequence of little-endian integers and length-prefixed UTF-8 strings.
class Writer {
public:
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
    void i64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            m_out += static_cast<char>((u >> (8 * i)) & 0xff);
    }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        m_out += s;
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    bool u32(std::uint32_t& v) {
        if (m_in.size() < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_in[i])) << (8 * i);
        m_in.remove_prefix(4);
        return true;
    }
    bool i64(std::int64_t& v) {
        if (m_in.size() < 8)
            return false;
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_in[i])) << (8 * i);
        m_in.remove_prefix(8);
        v = static_cast<std::int64_t>(u);
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t n = 0;
        if (!u32(n) || m_in.size() < n)
            return false;
        s.assign(m_in.substr(0, n));
        m_in.remove_prefix(n);
        return true;
    }
    bool at_end() const { return m_in.empty(); }

private:
    std::string_view m_in;
};

// Version 2 adds whether the database was read-only, 3 whether the backup was COPY_ONLY; an
// older header reads as neither.
constexpr std::uint32_t kHeaderVersion = 3;

} // namespace

const BackupFileInfo* BackupSetInfo::data_file() const {
    for (const BackupFileInfo& f : files)
        if (f.type == 'D')
            return &f;
    return nullptr;
}

const BackupFileInfo* BackupSetInfo::file_by_logical_name(std::string_view name) const {
    for (const BackupFileInfo& f : files)
        if (ci_as_compare(f.logical_name, name) == 0)
            return &f;
    return nullptr;
}

std::string encode_set_header(const BackupSetInfo& info) {
    Writer w;
    w.u32(kHeaderVersion);
    w.text(info.database_name);
    w.text(info.set_name);
    w.text(info.start_date);
    w.text(info.finish_date);
    w.text(info.set_guid);
    w.u32(static_cast<std::uint32_t>(info.files.size()));
    for (const BackupFileInfo& f : info.files) {
        w.text(f.logical_name);
        w.text(f.physical_name);
        w.u32(static_cast<unsigned char>(f.type));
        w.u32(static_cast<std::uint32_t>(f.file_id));
        w.i64(f.size);
        w.i64(f.max_size);
        w.text(f.filegroup);
        w.text(f.unique_id);
    }
    w.u32(info.read_only ? 1 : 0);
    w.u32(info.copy_only ? 1 : 0);
    return w.take();
}

std::optional<BackupSetInfo> decode_set_header(std::string_view bytes) {
    Reader r(bytes);
    BackupSetInfo info;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    if (!r.u32(version) || (version < 1 || version > kHeaderVersion) || !r.text(info.database_name) ||
        !r.text(info.set_name) || !r.text(info.start_date) || !r.text(info.finish_date) ||
        !r.text(info.set_guid) || !r.u32(count) || count > 32767)
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        BackupFileInfo f;
        std::uint32_t type = 0;
        std::uint32_t id = 0;
        if (!r.text(f.logical_name) || !r.text(f.physical_name) || !r.u32(type) || !r.u32(id) ||
            !r.i64(f.size) || !r.i64(f.max_size) || !r.text(f.filegroup) || !r.text(f.unique_id))
            return std::nullopt;
        if (type != 'D' && type != 'L')
            return std::nullopt;
        f.type = static_cast<char>(type);
        f.file_id = static_cast<std::int32_t>(id);
        info.files.push_back(std::move(f));
    }
    std::uint32_t read_only = 0;
    if (version >= 2 && (!r.u32(read_only) || read_only > 1))
        return std::nullopt;
    info.read_only = read_only == 1;
    std::uint32_t copy_only = 0;
    if (version >= 3 && (!r.u32(copy_only) || copy_only > 1))
        return std::nullopt;
    info.copy_only = copy_only == 1;
    if (!r.at_end())
        return std::nullopt;
    return info;
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
    // The reflected CRC-32 (polynomial 0xEDB88320) eight bytes at a time ("slicing by
    // eight"): table[k][b] is the CRC of byte b followed by k zero bytes. The same value as
    // one byte at a time, at several times the speed, which a backup of a large database
    // feels.
    static const auto table = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
        return t;
    }();
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t low = crc ^ (p[0] | (p[1] << 8) | (p[2] << 16) |
                                         (static_cast<std::uint32_t>(p[3]) << 24));
        crc = table[7][low & 0xff] ^ table[6][(low >> 8) & 0xff] ^ table[5][(low >> 16) & 0xff] ^
              table[4][low >> 24] ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^
              table[0][p[7]];
    }
    for (; size > 0; --size, ++p)
        crc = table[0][(crc ^ *p) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::string new_guid() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(byte(gen));
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

} // namespace standin::server_ops
