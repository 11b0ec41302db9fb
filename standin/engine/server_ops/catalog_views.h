// The result sets of the catalogue views and of RESTORE FILELISTONLY, with SQL Server's
// columns in SQL Server's order.
#pragma once

#include "base/values.h"
#include "backup_set.h"
#include "host.h"

#include <vector>

namespace standin::server_ops {

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// sys.database_files of one database. size is in 8 KB pages, read from the files.
ResultSet database_files_view(const DatabaseEntry& database);
// sys.backup_devices.
ResultSet backup_devices_view(const std::vector<BackupDevice>& devices);
// RESTORE FILELISTONLY: one row per file of the set.
ResultSet file_list(const BackupSetInfo& set);
// RESTORE HEADERONLY: one row per backup set, in the file's order.
ResultSet backup_headers(const std::vector<BackupSetInfo>& sets);

// Pages of 8 KB that size bytes take, as SQL Server counts them.
std::int64_t pages_of(std::uint64_t bytes);

} // namespace standin::server_ops
