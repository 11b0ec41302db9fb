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

} // namespace

DatabaseImage DatabaseImage::capture(const fs::path& source, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    DatabaseImage image(folder / ("image-" + new_guid() + ".tmp"));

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

DatabaseImage::DatabaseImage(DatabaseImage&& other) noexcept : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

DatabaseImage::~DatabaseImage() {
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
