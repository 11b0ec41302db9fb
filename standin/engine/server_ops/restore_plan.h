// Where RESTORE DATABASE puts each file of a backup set, the checks on those places, and
// writing the files so that a failure leaves nothing behind (internal to server_ops).
#pragma once

#include "backup_file.h"
#include "host.h"
#include "messages.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace standin::server_ops {

struct PlannedFile {
    BackupFileInfo info;
    std::string shown;               // the server path (MOVE target, or the original)
    std::filesystem::path local;     // where it goes
    std::filesystem::path temporary; // where it is written first
};

// Owns the temporary files: they are removed on destruction unless installed.
struct RestorePlan {
    std::vector<PlannedFile> files;
    std::vector<Message> problems; // each refused file, as SQL Server lists them
    bool installed = false;

    RestorePlan() = default;
    RestorePlan(RestorePlan&&) = default;
    RestorePlan& operator=(RestorePlan&&) = delete;
    ~RestorePlan();
};

// moves: (logical name, server path) pairs, already checked against the set. existing:
// the database being overwritten, whose own files may be replaced.
RestorePlan plan_restore(ServerHost& host, const BackupSetInfo& set,
                         const std::vector<std::pair<std::string, std::string>>& moves,
                         const DatabaseEntry* existing, bool replace);

// Writes every file under its temporary name: the data file from the set's content, the
// others as empty files of their recorded size.
void write_files(RestorePlan& plan, const std::filesystem::path& backup_file,
                 const BackupSetInfo& set, const Progress& progress);

// Moves the files into place, removing what SQLite left beside the old ones and the old
// database's files that the new one does not reuse.
void install_files(RestorePlan& plan, const DatabaseEntry* existing);

// Takes installed files away again (the catalogue refused the database).
void remove_installed(RestorePlan& plan);

} // namespace standin::server_ops
