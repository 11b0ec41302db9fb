// What a backup set records about the database it holds, and the binary form of that
// record inside a backup file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::server_ops {

// One file of the database as the set records it.
struct BackupFileInfo {
    std::string logical_name;
    std::string physical_name; // the server path the file had when it was backed up
    char type = 'D';           // 'D' data (ROWS), 'L' log
    std::int32_t file_id = 1;
    std::int64_t size = 0;     // bytes
    std::int64_t max_size = 0; // bytes; -1 for unlimited growth
    std::string filegroup;     // "PRIMARY" for a data file, empty for the log
    std::string unique_id;     // the file's GUID
    bool operator==(const BackupFileInfo&) const = default;
};

struct BackupSetInfo {
    int position = 0; // 1-based place of the set in its file (WITH FILE = n)
    std::string database_name;
    std::string set_name;   // WITH NAME = ...; empty when none was given
    std::string start_date; // "YYYY-MM-DD HH:MM:SS.fff"
    std::string finish_date;
    std::string set_guid; // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
    std::vector<BackupFileInfo> files;
    bool read_only = false; // the database was read-only when it was backed up
    bool copy_only = false; // WITH COPY_ONLY: outside the site's sequence of backups
    std::uint64_t content_size = 0; // bytes of the database image that follows the header

    // The set's data files first; nullptr when there is none.
    const BackupFileInfo* data_file() const;
    const BackupFileInfo* file_by_logical_name(std::string_view name) const; // any case
};

// The header's bytes in the file (position and content_size are not part of it: they
// come from where and how the set is stored).
std::string encode_set_header(const BackupSetInfo& info);
// nullopt when the bytes are not a well-formed header.
std::optional<BackupSetInfo> decode_set_header(std::string_view bytes);

// CRC-32 (IEEE), continued from crc (0 to start).
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

// A new random GUID in its usual text form.
std::string new_guid();

} // namespace standin::server_ops
