// What the server operations need from the engine that runs them: its catalogue of
// databases and devices, and its sessions. The engine implements this; the operations
// know nothing else of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::server_ops {

// One file of a database, as the catalogue records it.
struct DatabaseFile {
    std::int32_t file_id = 1;
    char type = 'D'; // 'D' data (ROWS), 'L' log
    std::string logical_name;
    std::string physical_name;        // the server path, as SQL Server shows it
    std::filesystem::path local_path; // where that path lives on this machine
};

struct DatabaseEntry {
    std::string name;
    std::int32_t database_id = 0;
    bool single_user = false;
    bool read_only = false;
    std::vector<DatabaseFile> files; // the data file first

    const DatabaseFile* data_file() const;
    const DatabaseFile* log_file() const;
};

struct BackupDevice {
    std::string name;          // logical name
    std::string physical_name; // the server path
    bool operator==(const BackupDevice&) const = default;
};

// One row of msdb.dbo.backupset: a backup that completed.
struct BackupRecord {
    std::int64_t backup_set_id = 0; // given by the history, from 1
    std::string name;               // WITH NAME; empty when none was given
    std::string user_name;
    std::string start_date, finish_date; // "YYYY-MM-DD HH:MM:SS.fff"
    char type = 'D';                     // D: full database backup
    std::int64_t size = 0;               // bytes
    std::string database_name;
    std::int32_t position = 1;           // the set's place in its file
    bool copy_only = false;
    std::string physical_device_name; // the file, as the statement named it
};

class ServerHost {
public:
    virtual ~ServerHost() = default;

    virtual std::filesystem::path data_dir() const = 0;

    // Databases, found without regard to case.
    virtual std::optional<DatabaseEntry> find_database(std::string_view name) = 0;
    virtual std::vector<DatabaseEntry> databases() = 0;
    // Registers a database whose files are in place (database_id is the host's to give).
    virtual void add_database(const DatabaseEntry& entry) = 0;
    // Forgets a database (its files stay: the caller deals with them). Its sessions must
    // already have been ended.
    virtual void remove_database(std::string_view name) = 0;
    virtual void set_single_user(std::string_view name, bool single_user) = 0;
    virtual void set_read_only(std::string_view name, bool read_only) = 0;

    // The sessions (by spid) whose current database is name.
    virtual std::vector<std::int32_t> sessions_using(std::string_view name) = 0;
    // Disconnects those sessions and returns once each has ended, its open transaction
    // rolled back; false when some could not be ended.
    virtual bool end_sessions(const std::vector<std::int32_t>& spids) = 0;

    // msdb's backup history: every backup that completed, oldest first.
    virtual void record_backup(const BackupRecord&) {}
    virtual std::vector<BackupRecord> backup_history() { return {}; }

    virtual std::vector<BackupDevice> backup_devices() = 0;
    virtual void add_backup_device(const BackupDevice& device) = 0;
    // false when no device has that logical name (without regard to case).
    virtual bool drop_backup_device(std::string_view name) = 0;
};

} // namespace standin::server_ops
