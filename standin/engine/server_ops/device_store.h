// The instance's backup devices and msdb's backup history, kept in tables of the instance
// catalogue's SQLite file so that they survive a restart. Safe to use from several session
// threads.
#pragma once

#include "host.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace standin::server_ops {

class DeviceStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceStore {
public:
    explicit DeviceStore(const std::filesystem::path& catalog_file);
    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    std::vector<BackupDevice> list() const; // in the order they were added
    void add(const BackupDevice& device);
    // false when no device has that logical name (without regard to case).
    bool remove(std::string_view name);

    // A completed backup (its backup_set_id is given here), and all of them, oldest first.
    void record_backup(const BackupRecord& record);
    std::vector<BackupRecord> backups() const;

private:
    std::vector<BackupDevice> list_locked() const;

    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

} // namespace standin::server_ops
