// RESTORE FILELISTONLY and RESTORE DATABASE.
#include "backup_file.h"
#include "ops.h"
#include "ops_util.h"
#include "os_error.h"
#include "restore_plan.h"

namespace standin::server_ops {
namespace {

[[noreturn]] void rethrow_file_error(const BackupFileError& e, const DevicePath& device,
                                     Operation op) {
    switch (e.kind()) {
    case BackupFileError::Kind::CannotOpen:
        throw OpError(cannot_open_device(device.shown, e.os_error()), terminating_abnormally(op));
    case BackupFileError::Kind::Io:
        throw OpError(read_failed(device.shown, e.os_error()), terminating_abnormally(op));
    case BackupFileError::Kind::NoSuchSet:
    case BackupFileError::Kind::Corrupt:
        break;
    }
    throw OpError(media_incorrectly_formed(device.shown), terminating_abnormally(op));
}

std::vector<BackupSetInfo> read_sets(const DevicePath& device, Operation op) {
    try {
        return list_backup_sets(device.local);
    } catch (const BackupFileError& e) {
        rethrow_file_error(e, device, op);
    }
}

BackupSetInfo read_set(const DevicePath& device, int position, Operation op) {
    const std::vector<BackupSetInfo> sets = read_sets(device, op);
    if (position < 1 || position > static_cast<int>(sets.size()))
        throw OpError(cannot_find_file_id(position, device.shown), terminating_abnormally(op));
    return sets[static_cast<std::size_t>(position - 1)];
}

} // namespace

std::int64_t ServerOps::file_list_only(const RestoreFileListOnly& s,
                                       const std::vector<Param>& params, ResultSink& sink) {
    constexpr Operation op = Operation::RestoreFileList;
    const DevicePath device = resolve_device(m_host, s.device, params, op);
    const ResultSet rs = file_list(read_set(device, s.file, op));
    sink.columns(rs.columns);
    for (const auto& row : rs.rows)
        sink.row(row);
    return static_cast<std::int64_t>(rs.rows.size());
}

std::int64_t ServerOps::header_only(const RestoreHeaderOnly& s, const std::vector<Param>& params,
                                    ResultSink& sink) {
    constexpr Operation op = Operation::RestoreHeaderOnly;
    const DevicePath device = resolve_device(m_host, s.device, params, op);
    std::vector<BackupSetInfo> sets;
    if (s.file)
        sets.push_back(read_set(device, *s.file, op));
    else
        sets = read_sets(device, op);
    const ResultSet rs = backup_headers(sets);
    sink.columns(rs.columns);
    for (const auto& row : rs.rows)
        sink.row(row);
    return static_cast<std::int64_t>(rs.rows.size());
}

void ServerOps::restore(const RestoreDatabase& s, const std::vector<Param>& params,
                        const SessionState& session, ResultSink& sink) {
    constexpr Operation op = Operation::RestoreDatabase;
    const auto start = std::chrono::steady_clock::now();
    const std::string target = resolve(s.database, params);
    if (session.in_transaction)
        throw OpError(in_transaction(), terminating_abnormally(op));
    std::lock_guard lock(m_serial);
    const DevicePath device = resolve_device(m_host, s.device, params, op);
    const BackupSetInfo set = read_set(device, s.file, op);
    if (s.norecovery)
        throw OpError(not_supported("RESTORE WITH NORECOVERY"), terminating_abnormally(op));

    std::vector<std::pair<std::string, std::string>> moves;
    for (const Move& m : s.moves) {
        moves.emplace_back(resolve(m.logical, params), resolve(m.physical, params));
        if (!set.file_by_logical_name(moves.back().first))
            throw OpError(logical_file_not_in_database(moves.back().first, target),
                          terminating_abnormally(op));
    }

    const std::optional<DatabaseEntry> existing = m_host.find_database(target);
    if (existing) {
        // RESTORE Statements (Transact-SQL), "REPLACE Option Impact"
        // (learn.microsoft.com/sql/t-sql/statements/restore-statements-transact-sql):
        // without REPLACE, restore refuses to overwrite an existing database with a backup
        // taken of another database. "Database Engine events and errors (3000 to 3999)"
        // gives that refusal as 3154, "The backup set holds a backup of a database other
        // than the existing '%ls' database." 1834 is about files instead: a target file
        // that another database is using, with or without REPLACE (see plan_restore).
        if (!s.replace && !same_name(set.database_name, existing->name))
            throw OpError(backup_of_other_database(existing->name), terminating_abnormally(op));
        if (same_name(session.database, existing->name))
            throw OpError(in_use_by_this_session(existing->name), terminating_abnormally(op));
        if (!m_host.sessions_using(existing->name).empty())
            throw OpError(exclusive_access_denied(), terminating_abnormally(op));
    }

    RestorePlan plan = plan_restore(m_host, set, moves, existing ? &*existing : nullptr, s.replace);
    if (!plan.problems.empty()) {
        plan.problems.push_back(restore_planning_problems());
        plan.problems.push_back(terminating_abnormally(op));
        throw OpError(std::move(plan.problems));
    }

    PercentReporter percent(sink, s.stats);
    try {
        write_files(plan, device.local, set,
                    [&](std::uint64_t done, std::uint64_t total) { percent.update(done, total); });
    } catch (const BackupFileError& e) {
        rethrow_file_error(e, device, op);
    }
    crash_point("written");

    DatabaseEntry entry;
    entry.name = target;
    entry.read_only = set.read_only; // a read-only database's backup restores read-only
    for (const PlannedFile& f : plan.files)
        entry.files.push_back({f.info.file_id, f.info.type, f.info.logical_name, f.shown, f.local});
    if (existing)
        m_host.remove_database(existing->name);
    install_files(plan, existing ? &*existing : nullptr);
    crash_point("installed");
    try {
        m_host.add_database(entry);
    } catch (...) {
        remove_installed(plan);
        throw;
    }
    crash_point("catalogued");

    std::int64_t pages = 0;
    for (const PlannedFile& f : plan.files) {
        if (f.info.type != 'D')
            continue;
        const std::int64_t n = pages_of(set.content_size);
        sink.message(pages_processed(n, target, f.info.logical_name, set.position));
        pages += n;
        break;
    }
    percent.finish();
    for (const PlannedFile& f : plan.files) {
        if (f.info.type != 'L')
            continue;
        sink.message(pages_processed(kLogPages, target, f.info.logical_name, set.position));
        pages += kLogPages;
    }
    sink.message(successfully_processed(op, pages, seconds_since(start)));
}

} // namespace standin::server_ops
