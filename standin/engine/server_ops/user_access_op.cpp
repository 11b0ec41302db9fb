// ALTER DATABASE ... SET SINGLE_USER / MULTI_USER, SET READ_ONLY / READ_WRITE and MODIFY NAME.
#include "ops.h"
#include "ops_util.h"

#include <algorithm>

namespace standin::server_ops {
namespace {

Message lock_refused(std::string_view database) {
    Message m;
    m.number = 5061;
    m.severity = 16;
    m.state = 1;
    m.text = "ALTER DATABASE failed because a lock could not be placed on database '" +
             std::string(database) + "'. Try again later.";
    return m;
}

Message single_user_busy(std::string_view database) {
    Message m;
    m.number = 5064;
    m.severity = 16;
    m.state = 1;
    m.text = "Changes to the state or options of database '" + std::string(database) +
             "' cannot be made at this time. The database is in single-user mode, and a user "
             "is currently connected to it.";
    return m;
}

Message exclusive_lock_refused() {
    return server_message(5030, 16, 2,
                          "The database could not be exclusively locked to perform the operation.");
}

Message name_taken(std::string_view name) {
    return server_message(1801, 16, 3,
                          "Database '" + std::string(name) +
                              "' already exists. Choose a different database name.");
}

Message name_set(std::string_view name) {
    return server_message(5022, 0, 1, "The database name '" + std::string(name) + "' has been set.");
}

} // namespace

// The rename needs the database to itself: another session using it refuses it (5030).
void ServerOps::modify_name(const AlterModifyName& s, const std::vector<Param>& params,
                            const SessionState& session, ResultSink& sink) {
    const std::string name = resolve(s.database, params);
    const std::string new_name = resolve(s.new_name, params);
    const std::optional<DatabaseEntry> db = m_host.find_database(name);
    if (!db)
        throw OpError(cannot_alter_database(name), alter_database_failed());
    std::vector<std::int32_t> others = m_host.sessions_using(db->name);
    std::erase(others, session.spid);
    if (!others.empty())
        throw OpError(exclusive_lock_refused(), alter_database_failed());
    if (!m_host.rename_database(db->name, new_name))
        throw OpError(std::vector<Message>{name_taken(new_name)});
    sink.message(name_set(new_name));
}

void ServerOps::user_access(const AlterUserAccess& s, const std::vector<Param>& params,
                            const SessionState& session, ResultSink& sink) {
    const std::string name = resolve(s.database, params);
    const std::optional<DatabaseEntry> db = m_host.find_database(name);
    if (!db)
        throw OpError(cannot_alter_database(name), alter_database_failed());

    std::vector<std::int32_t> others = m_host.sessions_using(db->name);
    std::erase(others, session.spid);
    // Going single-user, read-only or read-write needs the others gone; going back to
    // multi-user only needs the one user of a single-user database out of the way.
    const bool in_the_way = s.read_only || s.single_user || db->single_user;
    const bool busy = s.read_only ? db->single_user : !s.single_user;
    const Message refusal = busy ? single_user_busy(db->name) : lock_refused(db->name);
    if (!others.empty() && in_the_way) {
        // Without a termination clause SQL Server waits for the other users to leave;
        // a stand-in that waited could hang a test run, so it says it cannot lock.
        if (!s.rollback_immediate)
            throw OpError(refusal, alter_database_failed());
        // A session the server cannot end keeps a single-user database to itself.
        if (!m_host.end_sessions(others))
            throw OpError(refusal, alter_database_failed());
        sink.message(rollback_nonqualified());
    }
    if (s.read_only)
        m_host.set_read_only(db->name, *s.read_only);
    else
        m_host.set_single_user(db->name, s.single_user);
}

} // namespace standin::server_ops
