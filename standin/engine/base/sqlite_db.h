// RAII over SQLite: one connection per session, with the collation and the T-SQL
// functions that the translated statements call registered on it.
#pragma once

#include "datetime.h"
#include "errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace standin {

// The collation every text column is declared with: SQL_Latin1_General_CP1_CI_AS, which
// sorts varchar by its non-Unicode rules (a hyphen or an apostrophe is a character like any
// other) and nvarchar by the Unicode ones (kWordCollation).
inline constexpr std::string_view kCollation = "TSQL_CI_AS";
// The Unicode rules: a "word sort", where a hyphen or an apostrophe counts only between
// texts that are otherwise equal ('a-c' > 'ab', as 'ac' > 'ab'). An nchar or nvarchar column
// is declared with it, and an N'...' or an nvarchar parameter compared by < or > carries it.
inline constexpr std::string_view kWordCollation = "TSQL_CI_AS_W";

// What the registered functions read from, and report to, the session that owns the
// connection.
struct Login;
class Logins;

struct ConnContext {
    DateOrder order = DateOrder::MDY;
    std::string language = "us_english"; // @@LANGUAGE: the session's messages follow it
    std::int32_t spid = 0;
    std::int64_t rowcount = 0;
    std::int32_t trancount = 0;
    std::int32_t last_error = 0;
    std::optional<SqlError> pending; // an error raised inside SQLite by one of our functions
    // Who the session is, for IS_SRVROLEMEMBER and HAS_PERMS_BY_NAME.
    const Logins* logins = nullptr;
    const Login* login = nullptr;
    // DB_ID(name) of an expression: the catalogue as the session sees it.
    std::function<std::optional<std::int32_t>(std::string_view)> database_id;
    // standin_shuffle()'s state, drawn afresh for each statement when rows are shuffled.
    std::uint64_t order_state = 0;
};

class Stmt {
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept {
        if (this != &o) {
            sqlite3_finalize(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s_); }
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_ = nullptr;
};

class Db {
public:
    // Opens (creating when asked) a database file and prepares it for the engine: WAL,
    // a busy timeout so that a writer waits for another's commit, the collation and the
    // functions. ctx may be null for a connection that runs no translated statements.
    static Db open(const std::filesystem::path& file, bool create, ConnContext* ctx);

    Db() = default;
    Db(Db&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Db& operator=(Db&& o) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    sqlite3* get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

    // Runs statements without results; throws SqlError with SQLite's text on failure.
    void exec(std::string_view sql);
    // Prepares one statement; on failure returns the SQLite code and leaves *errmsg set.
    int prepare(std::string_view sql, Stmt& out, std::string* errmsg) const;
    std::string errmsg() const { return h_ ? sqlite3_errmsg(h_) : "no connection"; }
    bool in_transaction() const { return h_ && !sqlite3_get_autocommit(h_); }

private:
    explicit Db(sqlite3* h) : h_(h) {}
    sqlite3* h_ = nullptr;
};

// The page cache a connection gives a database file, as SQLite's cache_size (negative:
// KiB): the whole file and room to grow, as a server's buffer pool holds a database that
// fits in its memory; at least 16 MB, at most 1 GB.
int cache_size_for(const std::filesystem::path& file);

// Registers the collation and the T-SQL functions on a connection.
void register_functions(sqlite3* db, ConnContext* ctx);

// The busy timeout: how long a statement waits for another session's lock.
inline constexpr int kBusyTimeoutMs = 30000;

} // namespace standin
