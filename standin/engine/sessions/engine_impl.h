// The engine behind Engine::create: the catalogue, the extensions and the sessions that
// are open, so that a statement can see who else uses a database.
#pragma once

#include "catalogue/catalog.h"
#include "engine.h"
#include "extension.h"
#include "catalogue/logins.h"

#include <atomic>
#include <map>
#include <string>
#include <mutex>
#include <vector>

namespace standin {

// A column of a result the engine makes itself (a catalogue view, a procedure's rows);
// datetime columns carry SQL Server's three fractional digits.
inline Column result_column(std::string name, SqlType type, int length = 0,
                            bool nullable = true) {
    Column c;
    c.name = std::move(name);
    c.type.type = type;
    c.type.length = length;
    if (type == SqlType::DateTime)
        c.type.scale = 3;
    c.nullable = nullable;
    return c;
}

// The columns every view of objects starts with, as sys.objects has them.
std::vector<Column> object_columns();

class SessionImpl;

struct SessionUse {
    std::int32_t spid = 0;
    std::int32_t database_id = 0;
    Peer* peer = nullptr; // null for a session the server cannot disconnect
    std::string login_name;
    std::string host_name;
    std::string program_name;
    std::string login_time; // stored datetime text
    std::string language = "us_english";
};

// sp_getapplock's answers.
enum class AppLockResult { Granted = 0, GrantedAfterWait = 1, TimedOut = -1 };

class EngineImpl final : public Engine {
public:
    EngineImpl(const std::filesystem::path& data_dir, std::shared_ptr<const Logins> logins);

    std::unique_ptr<Session> open_session(const std::string& database, const std::string& login,
                                          Peer* peer, Message* error) override;
    std::string login_language(const std::string& login) const override;
    Message in_language(const Message& m, const std::string& language) const override;

    Catalog& catalog() { return catalog_; }
    const Logins& logins() const { return *logins_; }
    // The login a session was opened for; one the table does not know (an engine opened
    // by a test without logins) has no role at all, except sa.
    const Login& login_of(std::string_view name) const;
    const Extensions& extensions() const { return ext_; }

    // The sessions using a database (their current one), other than except_spid.
    std::vector<SessionUse> sessions_using(std::int32_t database_id,
                                           std::int32_t except_spid) const;
    std::vector<SessionUse> sessions() const;
    // The session's language as sys.dm_exec_sessions shows it (at login, and after SET
    // LANGUAGE).
    void set_language(std::int32_t spid, const std::string& language);
    // Ends a session that has no connection to close (see set_take_single_user).
    bool end_detached_session(std::int32_t spid);

    void set_take_single_user(bool on) override { take_single_user_ = on; }
    void set_scan_order(bool shuffle, std::uint64_t seed) override {
        shuffle_ = shuffle;
        seed_ = seed;
    }
    bool shuffled() const { return shuffle_; }
    // The seed of the next statement's order: drawn from the seed and the statement's
    // number, counted over the whole server.
    std::uint64_t next_statement_order();
    // Called once a database has gone single-user.
    void single_user_set(const DatabaseInfo& db);

    // Application locks (sp_getapplock), owned by sessions: exclusive ones conflict with
    // every other holder, shared ones with exclusive ones. timeout_ms < 0 waits for ever.
    AppLockResult get_applock(std::int32_t database_id, const std::string& resource,
                              std::int32_t spid, bool exclusive, int timeout_ms);
    // false when the session holds no such lock.
    bool release_applock(std::int32_t database_id, const std::string& resource,
                         std::int32_t spid);

    // Called by sessions.
    void set_current(std::int32_t spid, std::int32_t database_id);
    void unregister(std::int32_t spid);
    // Checks that a session may start using a database (924 while another holds it in
    // single-user mode).
    void check_access(const DatabaseInfo& db, std::int32_t spid) const;

private:
    Catalog catalog_;
    std::shared_ptr<const Logins> logins_;
    Login unknown_login_;
    Extensions ext_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, SessionUse> sessions_;
    std::int32_t next_spid_ = 51;
    bool take_single_user_ = false;
    bool shuffle_ = false;
    std::uint64_t seed_ = 0;
    std::atomic<std::uint64_t> statements_{0};

    struct AppLockHolder {
        std::int32_t spid = 0;
        bool exclusive = false;
        int count = 0; // a lock taken n times is released n times
    };
    // By database id and resource name (compared as binary, as SQL Server does).
    std::map<std::pair<std::int32_t, std::string>, std::vector<AppLockHolder>> applocks_;
};

} // namespace standin
