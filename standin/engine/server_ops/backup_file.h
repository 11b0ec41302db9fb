// Backup files: a media header followed by one or more backup sets, each a header (see
// backup_set.h), the database image and a checksum over both.
#pragma once

#include "backup_set.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin::server_ops {

class BackupFileError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen, // missing, not readable or not writable: os_error() says why
        Corrupt,    // not a backup file, or damaged
        NoSuchSet,  // WITH FILE = n beyond the sets in the file
        Io,         // a read or write failed midway: os_error() says why
    };
    BackupFileError(Kind kind, std::string os_error, const std::string& what);
    Kind kind() const { return m_kind; }
    const std::string& os_error() const { return m_os_error; }

private:
    Kind m_kind;
    std::string m_os_error;
};

// Called as content is copied: bytes done so far, bytes in all.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Adds one set to a backup file. The file is opened (and checked) on construction, so a
// folder that cannot be written fails before anything else is done; until commit(), the
// destructor puts the file back as it was (a file it created is removed).
class BackupWriter {
public:
    // overwrite: INIT or FORMAT, the file will hold the new set alone.
    BackupWriter(const std::filesystem::path& file, bool overwrite);
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    int position() const { return m_sets_before + 1; } // of the set being written
    // Writes the set, its content copied from the file image. Call once.
    void write(const BackupSetInfo& info, const std::filesystem::path& image,
               const Progress& progress = {});
    void commit(); // makes it durable and keeps it

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
    std::uint64_t m_keep = 0; // bytes of the file as it was, to go back to
    int m_sets_before = 0;
};

// The sets in the file, in order, without reading their content.
std::vector<BackupSetInfo> list_backup_sets(const std::filesystem::path& file);

// Copies the content of set `position` (1-based) into a new file at target, checking it
// against the set's checksum. On failure no target file is left behind.
BackupSetInfo extract_backup_set(const std::filesystem::path& file, int position,
                                 const std::filesystem::path& target,
                                 const Progress& progress = {});

} // namespace standin::server_ops
