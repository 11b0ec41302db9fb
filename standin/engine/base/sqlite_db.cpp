#include "sqlite_db.h"

#include <algorithm>
#include <system_error>

namespace standin {

Db Db::open(const std::filesystem::path& file, bool create, ConnContext* ctx) {
    sqlite3* h = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.string().c_str(), &h, flags, nullptr);
    Db db(h);
    if (rc != SQLITE_OK)
        throw err::internal("Cannot open database file \"" + file.string() + "\": " + db.errmsg());
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    register_functions(h, ctx);
    // Freed pages keep their old bytes, as a server's deallocated pages do: the library may
    // be built to overwrite every page a DELETE frees, which costs the DELETE and the
    // inserts that reuse those pages.
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"
            "PRAGMA secure_delete=OFF; PRAGMA cache_size=" +
            std::to_string(cache_size_for(file)) + ";");
    return db;
}

int cache_size_for(const std::filesystem::path& file) {
    constexpr std::uintmax_t kMinKib = 16000, kMaxKib = 1024 * 1024;
    std::error_code ec;
    std::uintmax_t bytes = std::filesystem::file_size(file, ec);
    std::uintmax_t kib = ec ? kMinKib : bytes / 1024 + bytes / 4096 + 1024;
    return -static_cast<int>(std::clamp(kib, kMinKib, kMaxKib));
}

Db& Db::operator=(Db&& o) noexcept {
    if (this != &o) {
        if (h_)
            sqlite3_close_v2(h_);
        h_ = o.h_;
        o.h_ = nullptr;
    }
    return *this;
}

Db::~Db() {
    if (h_)
        sqlite3_close_v2(h_); // an open transaction is rolled back
}

void Db::exec(std::string_view sql) {
    char* msg = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(h_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        throw err::internal(m);
    }
}

int Db::prepare(std::string_view sql, Stmt& out, std::string* errmsg) const {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
    out = Stmt(s);
    if (rc != SQLITE_OK && errmsg)
        *errmsg = sqlite3_errmsg(h_);
    return rc;
}

} // namespace standin
