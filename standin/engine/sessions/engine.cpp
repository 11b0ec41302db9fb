#include "base/datetime.h"
#include "engine_impl.h"
#include "base/errors.h"
#include "catalogue/languages.h"
#include "session.h"

#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace standin {

std::unique_ptr<Engine> Engine::create(const std::filesystem::path& data_dir) {
    return create(data_dir, nullptr);
}

std::unique_ptr<Engine> Engine::create(const std::filesystem::path& data_dir,
                                       std::shared_ptr<const Logins> logins) {
    // SQLite's allocation statistics take a lock of the whole process for every allocation
    // of every session, and nothing reads them. Only the process's first engine can turn
    // them off, before SQLite starts.
    static const int statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)statistics_off;
    try {
        return std::make_unique<EngineImpl>(data_dir, std::move(logins));
    } catch (const SqlError& e) {
        // The program reports start-up failures as exceptions of the standard library.
        throw std::runtime_error(e.message.text);
    }
}

EngineImpl::EngineImpl(const std::filesystem::path& data_dir, std::shared_ptr<const Logins> logins)
    : catalog_(data_dir), logins_(logins ? std::move(logins) : std::make_shared<Logins>()) {
    register_builtins(ext_);
    register_server_ops(ext_);
    register_admin(ext_);
}

std::uint64_t EngineImpl::next_statement_order() {
    // splitmix64 of the seed and the statement's number: neighbouring numbers give
    // unrelated orders.
    std::uint64_t z = seed_ * 0x9E3779B97F4A7C15ull + statements_.fetch_add(1) + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::unique_ptr<Session> EngineImpl::open_session(const std::string& database,
                                                  const std::string& login, Peer* peer,
                                                  Message* error) {
    std::string name = database.empty() ? "master" : database;
    std::optional<DatabaseInfo> db = catalog_.find(name);
    try {
        if (!db || db->state != 0)
            throw err::cannot_open_database(name);
        std::int32_t spid;
        {
            std::lock_guard lock(mutex_);
            spid = next_spid_++;
        }
        check_access(*db, spid);
        {
            std::lock_guard lock(mutex_);
            SessionUse use;
            use.spid = spid;
            use.database_id = db->id;
            use.peer = peer;
            use.login_name = login;
            if (peer) {
                use.host_name = peer->client_host();
                use.program_name = peer->client_program();
            }
            use.login_time = format_datetime(now_local(), SqlType::DateTime, 3);
            sessions_[spid] = std::move(use);
        }
        try {
            auto session = std::make_unique<SessionImpl>(*this, spid, *db, peer);
            session->set_login(login_of(login));
            return session;
        } catch (...) {
            unregister(spid);
            throw;
        }
    } catch (const SqlError& e) {
        if (error)
            *error = e.message;
        return nullptr;
    }
}

std::string EngineImpl::login_language(const std::string& login) const {
    if (const Login* l = logins_->find(login))
        return l->language;
    return logins_->default_language();
}

Message EngineImpl::in_language(const Message& m, const std::string& language) const {
    return standin::in_language(m, language);
}

std::vector<SessionUse> EngineImpl::sessions_using(std::int32_t database_id,
                                                   std::int32_t except_spid) const {
    std::lock_guard lock(mutex_);
    std::vector<SessionUse> out;
    for (const auto& [spid, use] : sessions_)
        if (use.database_id == database_id && spid != except_spid)
            out.push_back(use);
    return out;
}

std::vector<SessionUse> EngineImpl::sessions() const {
    std::lock_guard lock(mutex_);
    std::vector<SessionUse> out;
    for (const auto& [spid, use] : sessions_)
        out.push_back(use);
    return out;
}

void EngineImpl::set_language(std::int32_t spid, const std::string& language) {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(spid); it != sessions_.end())
        it->second.language = language;
}

void EngineImpl::set_current(std::int32_t spid, std::int32_t database_id) {
    std::lock_guard lock(mutex_);
    sessions_[spid].database_id = database_id;
}

void EngineImpl::unregister(std::int32_t spid) {
    std::lock_guard lock(mutex_);
    sessions_.erase(spid);
    // A session's application locks end with it.
    for (auto it = applocks_.begin(); it != applocks_.end();) {
        std::erase_if(it->second, [&](const AppLockHolder& h) { return h.spid == spid; });
        it = it->second.empty() ? applocks_.erase(it) : std::next(it);
    }
}

bool EngineImpl::end_detached_session(std::int32_t spid) {
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(spid);
        if (it == sessions_.end() || it->second.peer)
            return false;
    }
    unregister(spid);
    return true;
}

void EngineImpl::single_user_set(const DatabaseInfo& db) {
    if (!take_single_user_)
        return;
    std::lock_guard lock(mutex_);
    for (const auto& [spid, use] : sessions_)
        if (use.database_id == db.id)
            return; // already taken
    SessionUse use;
    use.spid = next_spid_++;
    use.database_id = db.id;
    use.login_name = "sa";
    use.host_name = "POSTAZIONE2";
    use.program_name = "Gestionale";
    use.login_time = format_datetime(now_local(), SqlType::DateTime, 3);
    sessions_[use.spid] = std::move(use);
}

AppLockResult EngineImpl::get_applock(std::int32_t database_id, const std::string& resource,
                                      std::int32_t spid, bool exclusive, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    bool waited = false;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            std::vector<AppLockHolder>& holders = applocks_[{database_id, resource}];
            auto mine = std::find_if(holders.begin(), holders.end(),
                                     [&](const AppLockHolder& h) { return h.spid == spid; });
            const bool conflict =
                std::any_of(holders.begin(), holders.end(), [&](const AppLockHolder& h) {
                    return h.spid != spid && (exclusive || h.exclusive);
                });
            if (!conflict) {
                if (mine == holders.end())
                    holders.push_back({spid, exclusive, 1});
                else {
                    ++mine->count;
                    mine->exclusive = mine->exclusive || exclusive;
                }
                return waited ? AppLockResult::GrantedAfterWait : AppLockResult::Granted;
            }
            if (holders.empty())
                applocks_.erase({database_id, resource});
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (timeout_ms >= 0 && elapsed.count() >= timeout_ms)
            return AppLockResult::TimedOut;
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool EngineImpl::release_applock(std::int32_t database_id, const std::string& resource,
                                 std::int32_t spid) {
    std::lock_guard lock(mutex_);
    auto it = applocks_.find({database_id, resource});
    if (it == applocks_.end())
        return false;
    auto mine = std::find_if(it->second.begin(), it->second.end(),
                             [&](const AppLockHolder& h) { return h.spid == spid; });
    if (mine == it->second.end())
        return false;
    if (--mine->count == 0)
        it->second.erase(mine);
    if (it->second.empty())
        applocks_.erase(it);
    return true;
}

const Login& EngineImpl::login_of(std::string_view name) const {
    const Login* login = logins_->find(name);
    return login ? *login : unknown_login_;
}

void EngineImpl::check_access(const DatabaseInfo& db, std::int32_t spid) const {
    if (db.user_access != 1)
        return;
    if (!sessions_using(db.id, spid).empty())
        throw make_error(924, 14, 1,
                         "Database '" + db.name +
                             "' is already open and can only have one user at a time.",
                         Abort::Batch);
}

void Extensions::add_procedure(std::string name, ProcedureHandler h) {
    procedures_.emplace_back(to_upper_ascii(name), std::move(h));
}

void Extensions::add_view(std::string name, CatalogView v) {
    views_.emplace_back(to_upper_ascii(name), std::move(v));
}

const ProcedureHandler* Extensions::procedure(std::string_view name) const {
    std::string key = to_upper_ascii(procedure_base_name(name));
    for (const auto& [n, h] : procedures_)
        if (n == key)
            return &h;
    return nullptr;
}

const CatalogView* Extensions::view(std::string_view schema, std::string_view name) const {
    std::string key = to_upper_ascii(std::string(schema) + "." + std::string(name));
    for (const auto& [n, v] : views_)
        if (n == key)
            return &v;
    return nullptr;
}

std::string procedure_base_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (base.size() >= 2 && base.front() == '[' && base.back() == ']')
        base = base.substr(1, base.size() - 2);
    return std::string(base);
}

} // namespace standin
