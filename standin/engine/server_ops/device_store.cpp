#include "device_store.h"

#include "ops_util.h"

#include <sqlite3.h>

namespace standin::server_ops {
namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& doing) {
    throw DeviceStoreError(doing + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

struct Statement {
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            fail(db, "backup devices");
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* s = nullptr;
};

std::string column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

} // namespace

DeviceStore::DeviceStore(const std::filesystem::path& catalog_file) {
    if (sqlite3_open_v2(catalog_file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DeviceStoreError("cannot open " + catalog_file.string() + ": " + why);
    }
    sqlite3_busy_timeout(m_db, 10000);
    if (sqlite3_exec(m_db,
                     "CREATE TABLE IF NOT EXISTS backup_devices (position INTEGER PRIMARY KEY, "
                     "name TEXT NOT NULL, physical_name TEXT NOT NULL); "
                     "CREATE TABLE IF NOT EXISTS backup_history (backup_set_id INTEGER PRIMARY "
                     "KEY, name TEXT, user_name TEXT, start_date TEXT, finish_date TEXT, type "
                     "TEXT, size INTEGER, database_name TEXT, position INTEGER, copy_only "
                     "INTEGER, physical_device_name TEXT)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(m_db);
        sqlite3_close(m_db);
        throw DeviceStoreError("cannot keep backup devices: " + why);
    }
}

DeviceStore::~DeviceStore() {
    sqlite3_close(m_db);
}

std::vector<BackupDevice> DeviceStore::list() const {
    std::lock_guard lock(m_mutex);
    return list_locked();
}

std::vector<BackupDevice> DeviceStore::list_locked() const {
    Statement st(m_db, "SELECT name, physical_name FROM backup_devices ORDER BY position");
    std::vector<BackupDevice> out;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        out.push_back({column(st.s, 0), column(st.s, 1)});
    if (rc != SQLITE_DONE)
        fail(m_db, "backup devices");
    return out;
}

void DeviceStore::add(const BackupDevice& device) {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "INSERT INTO backup_devices (name, physical_name) VALUES (?, ?)");
    sqlite3_bind_text(st.s, 1, device.name.data(), static_cast<int>(device.name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, device.physical_name.data(),
                      static_cast<int>(device.physical_name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_DONE)
        fail(m_db, "cannot add a backup device");
}

bool DeviceStore::remove(std::string_view name) {
    std::lock_guard lock(m_mutex);
    for (const BackupDevice& d : list_locked())
        if (same_name(d.name, name)) {
            Statement st(m_db, "DELETE FROM backup_devices WHERE name = ?");
            sqlite3_bind_text(st.s, 1, d.name.data(), static_cast<int>(d.name.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(st.s) != SQLITE_DONE)
                fail(m_db, "cannot drop a backup device");
            return true;
        }
    return false;
}

void DeviceStore::record_backup(const BackupRecord& r) {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "INSERT INTO backup_history (name, user_name, start_date, finish_date, "
                       "type, size, database_name, position, copy_only, physical_device_name) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto text = [&](int i, const std::string& v) {
        sqlite3_bind_text(st.s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    text(1, r.name);
    text(2, r.user_name);
    text(3, r.start_date);
    text(4, r.finish_date);
    text(5, std::string(1, r.type));
    sqlite3_bind_int64(st.s, 6, r.size);
    text(7, r.database_name);
    sqlite3_bind_int(st.s, 8, r.position);
    sqlite3_bind_int(st.s, 9, r.copy_only ? 1 : 0);
    text(10, r.physical_device_name);
    if (sqlite3_step(st.s) != SQLITE_DONE)
        fail(m_db, "backup history");
}

std::vector<BackupRecord> DeviceStore::backups() const {
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT backup_set_id, name, user_name, start_date, finish_date, type, "
                       "size, database_name, position, copy_only, physical_device_name FROM "
                       "backup_history ORDER BY backup_set_id");
    std::vector<BackupRecord> out;
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        BackupRecord r;
        r.backup_set_id = sqlite3_column_int64(st.s, 0);
        r.name = column(st.s, 1);
        r.user_name = column(st.s, 2);
        r.start_date = column(st.s, 3);
        r.finish_date = column(st.s, 4);
        const std::string type = column(st.s, 5);
        r.type = type.empty() ? 'D' : type[0];
        r.size = sqlite3_column_int64(st.s, 6);
        r.database_name = column(st.s, 7);
        r.position = sqlite3_column_int(st.s, 8);
        r.copy_only = sqlite3_column_int(st.s, 9) != 0;
        r.physical_device_name = column(st.s, 10);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace standin::server_ops
