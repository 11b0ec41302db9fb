// The instance's catalogue of databases (what master knows): ids, names, files and state.
// It is kept in a SQLite file of its own under the data folder, so it survives a restart.
// Safe to use from several session threads.
#pragma once

#include "base/sqlite_db.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A file of a database beyond its first data file and its first log file (CREATE DATABASE
// ... ON (...), (...) LOG ON (...), (...)); file ids 3, 4, ... in this order.
struct ExtraFile {
    char type = 'D'; // 'D' data (ROWS), 'L' log
    std::string logical;
    std::string physical; // its server path
    bool operator==(const ExtraFile&) const = default;
};

struct DatabaseInfo {
    std::int32_t id = 0;
    std::string name;
    std::string data_file;    // server path of the data file (the SQLite file itself)
    std::string log_file;     // server path of the log file
    std::string data_logical; // logical file names, as sys.database_files shows them
    std::string log_logical;
    std::string create_date;      // stored datetime text
    std::int32_t state = 0;       // 0 ONLINE, 1 RESTORING, 6 OFFLINE
    std::int32_t user_access = 0; // 0 MULTI_USER, 1 SINGLE_USER, 2 RESTRICTED_USER
    bool read_only = false;       // ALTER DATABASE ... SET READ_ONLY
    std::vector<ExtraFile> extra_files; // empty files beside the data file, which holds all
};

std::string state_desc(std::int32_t state);
std::string user_access_desc(std::int32_t user_access);

class Catalog {
public:
    // Opens (or creates) the catalogue under data_dir, with master, tempdb, model and
    // msdb registered and their data files present.
    explicit Catalog(std::filesystem::path data_dir);

    const std::filesystem::path& data_dir() const { return data_dir_; }

    // Looks a database up by name, without regard to case as the server collation does.
    std::optional<DatabaseInfo> find(std::string_view name) const;
    std::optional<DatabaseInfo> find(std::int32_t id) const;
    std::vector<DatabaseInfo> list() const; // by database_id

    // Registers a database; info.id is assigned (the lowest free id from 5). Throws
    // SqlError 1801 when the name is taken.
    DatabaseInfo add(DatabaseInfo info);
    void update(const DatabaseInfo& info);
    // Counts the updates so far: a session's compiled writes are stale once it moves (a
    // database may have become read-only).
    std::uint64_t updates() const { return updates_.load(std::memory_order_acquire); }
    void remove(std::int32_t id);

    // A database's own extended properties (sp_addextendedproperty at database level),
    // by name without regard to case. They go with the database when it is dropped.
    std::vector<std::pair<std::string, std::string>> properties(std::int32_t id) const;
    // false when the property exists already (add) or does not exist (update, drop).
    bool add_property(std::int32_t id, const std::string& name, const std::string& value);
    bool update_property(std::int32_t id, const std::string& name, const std::string& value);
    bool drop_property(std::int32_t id, const std::string& name);

    // The local file behind a server path; throws SqlError for a path the instance
    // cannot reach.
    std::filesystem::path local_path(std::string_view server_path) const;
    std::filesystem::path data_path(const DatabaseInfo& db) const {
        return local_path(db.data_file);
    }

    // The default server paths of a new database's files.
    static std::string default_data_file(std::string_view name);
    static std::string default_log_file(std::string_view name);

private:
    void load();
    void ensure_system_databases();
    void write(const DatabaseInfo& info);

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    Db db_;
    std::vector<DatabaseInfo> dbs_;
    std::atomic<std::uint64_t> updates_{0};
};

} // namespace standin
