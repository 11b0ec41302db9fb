// Runs the server statements (see statements.h) against a host's catalogue and sessions,
// reporting to a ResultSink as SQL Server reports them.
#pragma once

#include "base/values.h"
#include "catalog_views.h"
#include "host.h"
#include "statements.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standin::server_ops {

// The session that runs the statement.
struct SessionState {
    std::int32_t spid = 0;
    std::string database; // its current database
    bool in_transaction = false;
    std::string login = {}; // who runs the statement, as msdb's backup history names them
};

class ServerOps {
public:
    explicit ServerOps(ServerHost& host) : m_host(host) {}

    // Runs one statement: its messages, its rows if any, and its done(). False when it
    // failed (the error messages have been sent).
    bool run(const ServerStatement& statement, const std::vector<Param>& params,
             const SessionState& session, ResultSink& sink);
    // The same without the done(), whose row count it returns (-1 for none); a failure is
    // thrown (OpError) with its messages unsent.
    std::int64_t execute(const ServerStatement& statement, const std::vector<Param>& params,
                         const SessionState& session, ResultSink& sink);

    // sp_addumpdevice called by RPC, with its parameters by name or by position; sends
    // its return status (0, or 1 when it failed).
    bool call_addumpdevice(const std::vector<Param>& params, const SessionState& session,
                           ResultSink& sink);

    // The same without return status or done() (it reports nothing else); a failure is
    // thrown (OpError).
    void add_dump_device(const std::vector<Param>& params, const SessionState& session);
    // sp_dropdevice @logicalname [, @delfile = 'delfile']; a failure is thrown (OpError).
    void drop_dump_device(const std::vector<Param>& params, const SessionState& session);

    ResultSet database_files(const DatabaseEntry& database) const {
        return database_files_view(database);
    }
    ResultSet backup_devices() const { return backup_devices_view(m_host.backup_devices()); }

private:
    void backup(const BackupDatabase& s, const std::vector<Param>& params,
                const SessionState& session, ResultSink& sink);
    std::int64_t file_list_only(const RestoreFileListOnly& s, const std::vector<Param>& params,
                                ResultSink& sink);
    std::int64_t header_only(const RestoreHeaderOnly& s, const std::vector<Param>& params,
                             ResultSink& sink);
    void restore(const RestoreDatabase& s, const std::vector<Param>& params,
                 const SessionState& session, ResultSink& sink);
    void user_access(const AlterUserAccess& s, const std::vector<Param>& params,
                     const SessionState& session, ResultSink& sink);
    void add_dump_device(const AddDumpDevice& s, const std::vector<Param>& params,
                         const SessionState& session);

    ServerHost& m_host;
    std::mutex m_serial; // one backup, restore or catalogue change at a time
};

} // namespace standin::server_ops
