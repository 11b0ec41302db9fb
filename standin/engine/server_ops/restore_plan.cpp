#include "restore_plan.h"

#include "catalogue/paths.h"
#include "ops_util.h"
#include "os_error.h"

#include <cerrno>
#include <fstream>

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec1;
    std::error_code ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1);
    const fs::path cb = fs::weakly_canonical(b, ec2);
    if (ec1 || ec2)
        return a.lexically_normal() == b.lexically_normal();
    return ca == cb;
}

bool belongs_to(const DatabaseEntry& db, const fs::path& local) {
    for (const DatabaseFile& f : db.files)
        if (same_file(f.local_path, local))
            return true;
    return false;
}

void remove_sqlite_companions(const fs::path& p) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        fs::remove(p.string() + suffix, ec);
}

// Two files of the set sent to one place. Drive paths name files without regard to case
// even where neither exists yet.
bool one_place(const PlannedFile& a, const PlannedFile& b) {
    if (is_drive_path(a.shown) && is_drive_path(b.shown) &&
        same_name(a.local.string(), b.local.string()))
        return true;
    return same_file(a.local, b.local);
}

Message files_claim_one_path(const PlannedFile& a, const PlannedFile& b) {
    Message m;
    m.number = 3176;
    m.severity = 16;
    m.state = 1;
    m.text = "File '" + a.shown + "' is claimed by '" + a.info.logical_name + "'(" +
             std::to_string(a.info.file_id) + ") and '" + b.info.logical_name + "'(" +
             std::to_string(b.info.file_id) +
             "). The WITH MOVE clause can be used to relocate one or more files.";
    return m;
}

} // namespace

RestorePlan::~RestorePlan() {
    std::error_code ec;
    for (const PlannedFile& f : files)
        if (!f.temporary.empty())
            fs::remove(f.temporary, ec);
}

RestorePlan plan_restore(ServerHost& host, const BackupSetInfo& set,
                         const std::vector<std::pair<std::string, std::string>>& moves,
                         const DatabaseEntry* existing, bool replace) {
    RestorePlan plan;
    const std::vector<DatabaseEntry> all = host.databases();
    for (const BackupFileInfo& info : set.files) {
        PlannedFile f;
        f.info = info;
        f.shown = info.physical_name;
        for (const auto& [logical, path] : moves)
            if (same_name(logical, info.logical_name))
                f.shown = path; // the last MOVE of a file counts
        std::optional<fs::path> local = map_server_path(host.data_dir(), f.shown);
        std::error_code ec;
        if (!local) {
            plan.problems.push_back(directory_lookup_failed(f.shown, windows_bad_name_error()));
            plan.problems.push_back(cannot_restore_file_to(info.logical_name, f.shown));
        } else if (!fs::is_directory(local->parent_path(), ec)) {
            plan.problems.push_back(
                directory_lookup_failed(f.shown, windows_os_error({ENOENT, std::generic_category()},
                                                                  local->parent_path() / "x")));
            plan.problems.push_back(cannot_restore_file_to(info.logical_name, f.shown));
        } else {
            f.local = *local;
            const DatabaseEntry* owner = nullptr;
            for (const DatabaseEntry& db : all)
                if ((!existing || !same_name(db.name, existing->name)) && belongs_to(db, f.local))
                    owner = &db;
            if (owner) {
                plan.problems.push_back(file_in_use_by_database(f.shown, owner->name));
                plan.problems.push_back(cannot_restore_file_to(info.logical_name, f.shown));
            } else if (fs::exists(f.local, ec) && !replace &&
                       !(existing && belongs_to(*existing, f.local))) {
                plan.problems.push_back(file_exists_use_replace(info.logical_name, f.shown));
            }
        }
        for (const PlannedFile& earlier : plan.files)
            if (!f.local.empty() && !earlier.local.empty() && one_place(earlier, f))
                plan.problems.push_back(files_claim_one_path(earlier, f));
        plan.files.push_back(std::move(f));
    }
    return plan;
}

void write_files(RestorePlan& plan, const fs::path& backup_file, const BackupSetInfo& set,
                 const Progress& progress) {
    bool content_written = false;
    for (PlannedFile& f : plan.files) {
        f.temporary = f.local.parent_path() /
                      ("." + f.local.filename().string() + ".restoring-" + set.set_guid + ".tmp");
        std::error_code stale;
        fs::remove(f.temporary, stale);
        if (f.info.type == 'D' && !content_written) {
            extract_backup_set(backup_file, set.position, f.temporary, progress);
            content_written = true;
            continue;
        }
        std::ofstream out(f.temporary, std::ios::binary | std::ios::trunc);
        std::error_code ec;
        if (out)
            fs::resize_file(f.temporary,
                            static_cast<std::uintmax_t>(std::max<std::int64_t>(0, f.info.size)),
                            ec);
        if (!out || ec)
            throw BackupFileError(
                BackupFileError::Kind::Io,
                windows_os_error(ec ? ec : std::error_code(EACCES, std::generic_category()),
                                 f.temporary),
                "cannot write " + f.temporary.string());
    }
}

void install_files(RestorePlan& plan, const DatabaseEntry* existing) {
    std::error_code ec;
    for (PlannedFile& f : plan.files) {
        remove_sqlite_companions(f.local);
        fs::rename(f.temporary, f.local, ec);
        if (ec) {
            const std::string os_error = windows_os_error(ec, f.local);
            remove_installed(plan);
            throw OpError(write_failed(f.shown, os_error),
                          terminating_abnormally(Operation::RestoreDatabase));
        }
        f.temporary.clear();
    }
    plan.installed = true;
    if (!existing)
        return;
    for (const DatabaseFile& old : existing->files) {
        bool reused = false;
        for (const PlannedFile& f : plan.files)
            reused = reused || same_file(f.local, old.local_path);
        if (!reused) {
            fs::remove(old.local_path, ec);
            remove_sqlite_companions(old.local_path);
        }
    }
}

void remove_installed(RestorePlan& plan) {
    std::error_code ec;
    for (const PlannedFile& f : plan.files) {
        if (!f.temporary.empty())
            continue; // never moved into place
        fs::remove(f.local, ec);
        remove_sqlite_companions(f.local);
    }
}

} // namespace standin::server_ops
