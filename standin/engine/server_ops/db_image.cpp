#include "db_image.h"

#include "backup_set.h"

#include <memory>
#include <sqlite3.h>
#include <string>

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle open_db(const fs::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK)
        throw ImageError("cannot open " + path.string() + ": " +
                         (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

bool run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Holds the file at source still when it holds the whole database: the log checkpointed
// into it and truncated, then a read transaction begun while the log is still empty. Such
// a reader reads the file alone, and no checkpoint may write into the file until it ends
// (SQLite's checkpoint waits for the readers of the file alone, its "read lock 0"), while
// other sessions' writes go to the log. Null when the log could not be emptied at once (a
// reader or a writer in the middle of its transaction) or was written again meanwhile.
DbHandle pin_file(const fs::path& source) {
    DbHandle db = open_db(source, SQLITE_OPEN_READWRITE);
    // A first read opens the file and its log: until then the connection does not know
    // the database is in WAL mode, and its checkpoint does nothing.
    if (!run(db.get(), "SELECT COUNT(*) FROM sqlite_master"))
        return nullptr;
    // A checkpoint that would have to wait for a long transaction is given up quickly:
    // the copy below does not need to wait for it.
    sqlite3_busy_timeout(db.get(), 200);
    int log = -1, backfilled = -1;
    if (sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log,
                                  &backfilled) != SQLITE_OK ||
        log != 0)
        return nullptr;
    sqlite3_busy_timeout(db.get(), 10000);
    if (!run(db.get(), "BEGIN") ||
        !run(db.get(), "SELECT COUNT(*) FROM sqlite_master")) // the read transaction's start
        return nullptr;
    std::error_code ec;
    const auto wal = fs::file_size(source.string() + "-wal", ec);
    if (!ec && wal != 0) {
        run(db.get(), "ROLLBACK");
        return nullptr;
    }
    return db;
}

} // namespace

DatabaseImage DatabaseImage::capture(const fs::path& source, const fs::path& folder) {
    if (DbHandle pinned = pin_file(source))
        return DatabaseImage(source, pinned.release());

    std::error_code ec;
    fs::create_directories(folder, ec);
    DatabaseImage image(folder / ("image-" + new_guid() + ".tmp"), nullptr);

    // Opened read-write (not read-only) so that a WAL database's shared memory can be
    // used; nothing is written through it.
    DbHandle src = open_db(source, SQLITE_OPEN_READWRITE);
    {
        DbHandle dest = open_db(image.m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sqlite3_backup_init(dest.get(), "main", src.get(), "main");
        if (!backup)
            throw ImageError("cannot copy " + source.string() + ": " + sqlite3_errmsg(dest.get()));
        // One step copies every page under one read transaction: the image is the
        // database as one committed state, whatever other sessions write meanwhile.
        int rc = SQLITE_OK;
        // Each step already waits out the busy timeout; a database locked for longer than
        // a few of those is reported rather than waited on for ever.
        for (int attempt = 0; attempt < 6; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            sqlite3_sleep(5);
        }
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            throw ImageError("cannot copy " + source.string() + ": " + sqlite3_errstr(rc));
        // The copy keeps the source's journal mode in its header; a restored database
        // then opens as the original did. Fold any WAL content into the file itself.
        sqlite3_wal_checkpoint_v2(dest.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
    }
    fs::remove(image.m_path.string() + "-wal", ec);
    fs::remove(image.m_path.string() + "-shm", ec);
    return image;
}

DatabaseImage::DatabaseImage(DatabaseImage&& other) noexcept
    : m_path(std::move(other.m_path)), m_pin(other.m_pin) {
    other.m_path.clear();
    other.m_pin = nullptr;
}

DatabaseImage::~DatabaseImage() {
    if (m_pin) {
        sqlite3_close_v2(m_pin); // its read transaction ends with it; the file stays
        return;
    }
    if (m_path.empty())
        return;
    std::error_code ec;
    fs::remove(m_path, ec);
    fs::remove(m_path.string() + "-journal", ec);
    fs::remove(m_path.string() + "-wal", ec);
    fs::remove(m_path.string() + "-shm", ec);
}

std::uint64_t DatabaseImage::size() const {
    std::error_code ec;
    const auto n = fs::file_size(m_path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

} // namespace standin::server_ops
