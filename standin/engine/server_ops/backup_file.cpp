#include "backup_file.h"

#include "os_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;

constexpr char kMediaMagic[16] = {'S', 'T', 'A', 'N', 'D', 'I', 'N',  '-',
                                  'B', 'A', 'C', 'K', 'U', 'P', '\0', '\1'};
constexpr char kSetMagic[4] = {'S', 'E', 'T', '1'};
constexpr std::uint32_t kMaxHeader = 16u << 20;
constexpr std::size_t kChunk = 1u << 20;

using Kind = BackupFileError::Kind;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

[[noreturn]] void fail_io(const fs::path& path, const char* doing) {
    const std::error_code ec = last_error();
    throw BackupFileError(Kind::Io, windows_os_error(ec, path),
                          std::string(doing) + " " + path.string() + ": " + ec.message());
}

[[noreturn]] void fail_corrupt(const fs::path& path, const char* why) {
    throw BackupFileError(Kind::Corrupt, {}, path.string() + ": " + why);
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int open_or_throw(const fs::path& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        const std::error_code ec = last_error();
        throw BackupFileError(Kind::CannotOpen, windows_os_error(ec, path),
                              "cannot open " + path.string() + ": " + ec.message());
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw BackupFileError(Kind::CannotOpen,
                              windows_os_error({EISDIR, std::generic_category()}, path),
                              path.string() + " is a folder");
    }
    return fd;
}

// Reads exactly size bytes at offset; false at a premature end of file.
bool read_at(int fd, const fs::path& path, void* buf, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(buf);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail_io(path, "cannot read");
        }
        if (n == 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

void write_all(int fd, const fs::path& path, const void* buf, std::size_t size) {
    const auto* p = static_cast<const char*>(buf);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail_io(path, "cannot write");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

struct StoredSet {
    BackupSetInfo info;
    std::string header; // its bytes, which the checksum covers
    std::uint64_t content_offset = 0;
};

// Walks the sets of an open backup file; the file's end must be the last set's end.
std::vector<StoredSet> scan(int fd, const fs::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail_io(path, "cannot read");
    const auto file_size = static_cast<std::uint64_t>(st.st_size);

    char magic[sizeof kMediaMagic];
    if (!read_at(fd, path, magic, sizeof magic, 0) ||
        std::memcmp(magic, kMediaMagic, sizeof magic) != 0)
        fail_corrupt(path, "not a backup file");

    std::vector<StoredSet> sets;
    std::uint64_t offset = sizeof kMediaMagic;
    while (offset < file_size) {
        unsigned char head[8];
        if (!read_at(fd, path, head, sizeof head, offset) ||
            std::memcmp(head, kSetMagic, sizeof kSetMagic) != 0)
            fail_corrupt(path, "damaged backup set");
        const std::uint32_t header_size = le32(head + 4);
        if (header_size > kMaxHeader || offset + 8 + header_size + 8 > file_size)
            fail_corrupt(path, "damaged backup set");
        StoredSet s;
        s.header.resize(header_size);
        unsigned char len[8];
        if (!read_at(fd, path, s.header.data(), header_size, offset + 8) ||
            !read_at(fd, path, len, sizeof len, offset + 8 + header_size))
            fail_corrupt(path, "damaged backup set");
        auto info = decode_set_header(s.header);
        const std::uint64_t content_size = le64(len);
        s.content_offset = offset + 8 + header_size + 8;
        if (!info || content_size > file_size || s.content_offset + content_size + 4 > file_size)
            fail_corrupt(path, "damaged backup set");
        s.info = std::move(*info);
        s.info.position = static_cast<int>(sets.size()) + 1;
        s.info.content_size = content_size;
        offset = s.content_offset + content_size + 4;
        sets.push_back(std::move(s));
    }
    return sets;
}

} // namespace

BackupFileError::BackupFileError(Kind kind, std::string os_error, const std::string& what)
    : std::runtime_error(what), m_kind(kind), m_os_error(std::move(os_error)) {}

BackupWriter::BackupWriter(const fs::path& file, bool overwrite) : m_path(file) {
    std::error_code ec;
    m_created = !fs::exists(file, ec);
    m_fd = open_or_throw(file, O_RDWR | O_CREAT, 0644);
    try {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            fail_io(file, "cannot read");
        if (overwrite || st.st_size == 0) {
            m_keep = 0;
        } else {
            m_sets_before = static_cast<int>(scan(m_fd, file).size());
            m_keep = static_cast<std::uint64_t>(st.st_size);
        }
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

BackupWriter::~BackupWriter() {
    if (m_fd < 0)
        return;
    if (!m_committed) {
        if (m_created) {
            std::error_code ec;
            fs::remove(m_path, ec);
        } else if (::ftruncate(m_fd, static_cast<off_t>(m_keep)) != 0) {
            // Nothing more can be done from a destructor; the next reader will find the
            // set damaged and say so.
        }
    }
    ::close(m_fd);
}

void BackupWriter::write(const BackupSetInfo& info, const fs::path& image,
                         const Progress& progress) {
    Fd in(open_or_throw(image, O_RDONLY));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        fail_io(image, "cannot read");
    const auto total = static_cast<std::uint64_t>(st.st_size);

    if (::ftruncate(m_fd, static_cast<off_t>(m_keep)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(m_keep), SEEK_SET) < 0)
        fail_io(m_path, "cannot write");

    const std::string header = encode_set_header(info);
    std::string lead;
    if (m_keep == 0)
        lead.assign(kMediaMagic, sizeof kMediaMagic);
    lead.append(kSetMagic, sizeof kSetMagic);
    put_le(lead, header.size(), 4);
    lead += header;
    put_le(lead, total, 8);
    write_all(m_fd, m_path, lead.data(), lead.size());

    std::uint32_t crc = crc32_update(0, header.data(), header.size());
    std::vector<char> buf(kChunk);
    std::uint64_t done = 0;
    while (done < total) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - done));
        if (!read_at(in.get(), image, buf.data(), want, done))
            fail_corrupt(image, "the database image ended early");
        crc = crc32_update(crc, buf.data(), want);
        write_all(m_fd, m_path, buf.data(), want);
        done += want;
        if (progress)
            progress(done, total);
    }
    if (total == 0 && progress)
        progress(0, 0);
    std::string tail;
    put_le(tail, crc, 4);
    write_all(m_fd, m_path, tail.data(), tail.size());
}

void BackupWriter::commit() {
    if (::fsync(m_fd) != 0)
        fail_io(m_path, "cannot write");
    m_committed = true;
}

std::vector<BackupSetInfo> list_backup_sets(const fs::path& file) {
    Fd fd(open_or_throw(file, O_RDONLY));
    std::vector<BackupSetInfo> out;
    for (StoredSet& s : scan(fd.get(), file))
        out.push_back(std::move(s.info));
    return out;
}

BackupSetInfo extract_backup_set(const fs::path& file, int position, const fs::path& target,
                                 const Progress& progress) {
    Fd fd(open_or_throw(file, O_RDONLY));
    std::vector<StoredSet> sets = scan(fd.get(), file);
    if (position < 1 || position > static_cast<int>(sets.size()))
        throw BackupFileError(Kind::NoSuchSet, {},
                              file.string() + " has no set " + std::to_string(position));
    StoredSet& set = sets[static_cast<std::size_t>(position - 1)];

    Fd out(open_or_throw(target, O_WRONLY | O_CREAT | O_EXCL, 0644));
    try {
        const std::uint64_t total = set.info.content_size;
        std::uint32_t crc = crc32_update(0, set.header.data(), set.header.size());
        std::vector<char> buf(kChunk);
        std::uint64_t done = 0;
        while (done < total) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - done));
            if (!read_at(fd.get(), file, buf.data(), want, set.content_offset + done))
                fail_corrupt(file, "damaged backup set");
            crc = crc32_update(crc, buf.data(), want);
            write_all(out.get(), target, buf.data(), want);
            done += want;
            if (progress)
                progress(done, total);
        }
        unsigned char stored[4];
        if (!read_at(fd.get(), file, stored, sizeof stored, set.content_offset + total) ||
            le32(stored) != crc)
            fail_corrupt(file, "damaged backup set");
        if (::fsync(out.get()) != 0)
            fail_io(target, "cannot write");
    } catch (...) {
        std::error_code ec;
        fs::remove(target, ec);
        throw;
    }
    return std::move(set.info);
}

} // namespace standin::server_ops
