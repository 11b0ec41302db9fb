#include "catalog_views.h"

#include <cstdio>
#include <system_error>

namespace standin::server_ops {
namespace {

const Value kNull = Null{};

Column col(std::string name, SqlType type, int length, bool nullable = false) {
    return Column{std::move(name), TypeInfo{type, length, 0, 0}, nullable};
}

Column numeric(std::string name, int precision, bool nullable = false) {
    return Column{std::move(name), TypeInfo{SqlType::Numeric, 0, precision, 0}, nullable};
}

Column guid(std::string name, bool nullable) {
    return col(std::move(name), SqlType::UniqueIdentifier, 0, nullable);
}

Value text(std::string s) {
    return Value{std::move(s)};
}
Value num(std::int64_t v) {
    return Value{v};
}

std::uint64_t file_bytes(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

// A GUID that stays the same for one file of one database.
std::string stable_guid(std::int32_t database_id, std::int32_t file_id) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-0000-4000-8000-%012X", static_cast<unsigned>(database_id),
                  static_cast<unsigned>(file_id));
    return buf;
}

constexpr std::int64_t kGrowthPages = 8192;            // 64 MB, SQL Server's default
constexpr std::int64_t kLogMaxPages = 268435456;       // 2 TB
constexpr std::int64_t kDataMaxBytes = 35184372080640; // "unlimited", as FILELISTONLY shows it
constexpr std::int64_t kLogMaxBytes = 2199023255552;   // 2 TB

} // namespace

std::int64_t pages_of(std::uint64_t bytes) {
    return static_cast<std::int64_t>((bytes + 8191) / 8192);
}

ResultSet database_files_view(const DatabaseEntry& database) {
    ResultSet rs;
    rs.columns = {
        col("file_id", SqlType::Int, 0),
        guid("file_guid", true),
        col("type", SqlType::TinyInt, 0),
        col("type_desc", SqlType::NVarChar, 60, true),
        col("data_space_id", SqlType::Int, 0),
        col("name", SqlType::NVarChar, 128),
        col("physical_name", SqlType::NVarChar, 260),
        col("state", SqlType::TinyInt, 0, true),
        col("state_desc", SqlType::NVarChar, 60, true),
        col("size", SqlType::Int, 0),
        col("max_size", SqlType::Int, 0),
        col("growth", SqlType::Int, 0),
        col("is_media_read_only", SqlType::Bit, 0),
        col("is_read_only", SqlType::Bit, 0),
        col("is_sparse", SqlType::Bit, 0),
        col("is_percent_growth", SqlType::Bit, 0),
        col("is_name_reserved", SqlType::Bit, 0),
        col("is_persistent_log_buffer", SqlType::Bit, 0),
        numeric("create_lsn", 25, true),
        numeric("drop_lsn", 25, true),
        numeric("read_only_lsn", 25, true),
        numeric("read_write_lsn", 25, true),
        numeric("differential_base_lsn", 25, true),
        guid("differential_base_guid", true),
        col("differential_base_time", SqlType::DateTime, 0, true),
        numeric("redo_start_lsn", 25, true),
        guid("redo_start_fork_guid", true),
        numeric("redo_target_lsn", 25, true),
        guid("redo_target_fork_guid", true),
        numeric("backup_lsn", 25, true),
    };
    for (const DatabaseFile& f : database.files) {
        const bool data = f.type == 'D';
        rs.rows.push_back({
            num(f.file_id), text(stable_guid(database.database_id, f.file_id)), num(data ? 0 : 1),
            text(data ? "ROWS" : "LOG"), num(data ? 1 : 0), text(f.logical_name),
            text(f.physical_name), num(0), text("ONLINE"), num(pages_of(file_bytes(f.local_path))),
            num(data ? -1 : kLogMaxPages), num(kGrowthPages),
            num(0), // is_media_read_only
            num(0), // is_read_only
            num(0), // is_sparse
            num(0), // is_percent_growth
            num(0), // is_name_reserved
            num(0), // is_persistent_log_buffer
        });
        rs.rows.back().resize(rs.columns.size(), kNull); // the LSNs and fork GUIDs
    }
    return rs;
}

ResultSet backup_devices_view(const std::vector<BackupDevice>& devices) {
    ResultSet rs;
    rs.columns = {
        col("name", SqlType::NVarChar, 128),
        col("type", SqlType::TinyInt, 0, true),
        col("type_desc", SqlType::NVarChar, 60, true),
        col("physical_name", SqlType::NVarChar, 260, true),
    };
    for (const BackupDevice& d : devices)
        rs.rows.push_back({text(d.name), num(2), text("DISK"), text(d.physical_name)});
    return rs;
}

ResultSet file_list(const BackupSetInfo& set) {
    ResultSet rs;
    rs.columns = {
        col("LogicalName", SqlType::NVarChar, 128, true),
        col("PhysicalName", SqlType::NVarChar, 260, true),
        col("Type", SqlType::Char, 1, true),
        col("FileGroupName", SqlType::NVarChar, 128, true),
        numeric("Size", 20, true),
        numeric("MaxSize", 20, true),
        col("FileId", SqlType::BigInt, 0, true),
        numeric("CreateLSN", 25, true),
        numeric("DropLSN", 25, true),
        guid("UniqueId", true),
        numeric("ReadOnlyLSN", 25, true),
        numeric("ReadWriteLSN", 25, true),
        col("BackupSizeInBytes", SqlType::BigInt, 0, true),
        col("SourceBlockSize", SqlType::Int, 0, true),
        col("FileGroupId", SqlType::Int, 0, true),
        guid("LogGroupGUID", true),
        numeric("DifferentialBaseLSN", 25, true),
        guid("DifferentialBaseGUID", true),
        col("IsReadOnly", SqlType::Bit, 0, true),
        col("IsPresent", SqlType::Bit, 0, true),
        col("TDEThumbprint", SqlType::VarBinary, 32, true),
        col("SnapshotUrl", SqlType::NVarChar, 360, true),
    };
    for (const BackupFileInfo& f : set.files) {
        const bool data = f.type == 'D';
        const std::int64_t max = f.max_size >= 0 ? f.max_size : data ? kDataMaxBytes : kLogMaxBytes;
        rs.rows.push_back({
            text(f.logical_name),
            text(f.physical_name),
            text(std::string(1, f.type)),
            data ? text(f.filegroup.empty() ? "PRIMARY" : f.filegroup) : kNull,
            num(f.size),
            num(max),
            num(f.file_id),
            num(0),
            num(0),
            text(f.unique_id),
            num(0),
            num(0),
            num(data ? static_cast<std::int64_t>(set.content_size) : 0),
            num(4096),
            num(data ? 1 : 0),
            kNull,
            data ? num(0) : kNull,
            data ? text("00000000-0000-0000-0000-000000000000") : kNull,
            num(0),
            num(1),
            kNull,
            kNull,
        });
    }
    return rs;
}

ResultSet backup_headers(const std::vector<BackupSetInfo>& sets) {
    auto datetime = [](std::string name, bool nullable) {
        Column c = col(std::move(name), SqlType::DateTime, 0, nullable);
        c.type.scale = 3;
        return c;
    };
    ResultSet rs;
    rs.columns = {
        col("BackupName", SqlType::NVarChar, 128, true),
        col("BackupDescription", SqlType::NVarChar, 255, true),
        col("BackupType", SqlType::SmallInt, 0, true),
        datetime("ExpirationDate", true),
        col("Compressed", SqlType::TinyInt, 0, true),
        col("Position", SqlType::SmallInt, 0, true),
        col("DeviceType", SqlType::TinyInt, 0, true),
        col("UserName", SqlType::NVarChar, 128, true),
        col("ServerName", SqlType::NVarChar, 128, true),
        col("DatabaseName", SqlType::NVarChar, 128, true),
        col("DatabaseVersion", SqlType::Int, 0, true),
        datetime("DatabaseCreationDate", true),
        numeric("BackupSize", 20, true),
        numeric("FirstLSN", 25, true),
        numeric("LastLSN", 25, true),
        numeric("CheckpointLSN", 25, true),
        numeric("DatabaseBackupLSN", 25, true),
        datetime("BackupStartDate", true),
        datetime("BackupFinishDate", true),
        col("SortOrder", SqlType::SmallInt, 0, true),
        col("CodePage", SqlType::SmallInt, 0, true),
        col("UnicodeLocaleId", SqlType::Int, 0, true),
        col("UnicodeComparisonStyle", SqlType::Int, 0, true),
        col("CompatibilityLevel", SqlType::TinyInt, 0, true),
        col("SoftwareVendorId", SqlType::Int, 0, true),
        col("SoftwareVersionMajor", SqlType::Int, 0, true),
        col("SoftwareVersionMinor", SqlType::Int, 0, true),
        col("SoftwareVersionBuild", SqlType::Int, 0, true),
        col("MachineName", SqlType::NVarChar, 128, true),
        col("Flags", SqlType::Int, 0, true),
        guid("BindingID", true),
        guid("RecoveryForkID", true),
        col("Collation", SqlType::NVarChar, 128, true),
        guid("FamilyGUID", true),
        col("HasBulkLoggedData", SqlType::Bit, 0, true),
        col("IsSnapshot", SqlType::Bit, 0, true),
        col("IsReadOnly", SqlType::Bit, 0, true),
        col("IsSingleUser", SqlType::Bit, 0, true),
        col("HasBackupChecksums", SqlType::Bit, 0, true),
        col("IsDamaged", SqlType::Bit, 0, true),
        col("BeginsLogChain", SqlType::Bit, 0, true),
        col("HasIncompleteMetaData", SqlType::Bit, 0, true),
        col("IsForceOffline", SqlType::Bit, 0, true),
        col("IsCopyOnly", SqlType::Bit, 0, true),
        guid("FirstRecoveryForkID", true),
        numeric("ForkPointLSN", 25, true),
        col("RecoveryModel", SqlType::NVarChar, 60, true),
        numeric("DifferentialBaseLSN", 25, true),
        guid("DifferentialBaseGUID", true),
        col("BackupTypeDescription", SqlType::NVarChar, 60, true),
        guid("BackupSetGUID", true),
        col("CompressedBackupSize", SqlType::BigInt, 0, true),
        col("Containment", SqlType::TinyInt, 0, false),
        col("KeyAlgorithm", SqlType::NVarChar, 32, true),
        col("EncryptorThumbprint", SqlType::VarBinary, 20, true),
        col("EncryptorType", SqlType::NVarChar, 32, true),
        datetime("LastValidRestoreTime", true),
        col("TimeZone", SqlType::NVarChar, 32, true),
        col("CompressionAlgorithm", SqlType::NVarChar, 32, true),
    };
    for (const BackupSetInfo& set : sets) {
        const auto size = static_cast<std::int64_t>(set.content_size);
        // The log sequence numbers only need to be in order: the set's position stands in.
        const std::int64_t lsn = 1000000000LL * (set.position + 1);
        rs.rows.push_back({
            set.set_name.empty() ? kNull : text(set.set_name),
            kNull,
            num(1),
            kNull,
            num(0),
            num(set.position),
            num(2), // disk
            text("sa"),
            text("STANDIN\\SQLEXPRESS"),
            text(set.database_name),
            num(957),
            text(set.start_date),
            num(size),
            num(lsn),
            num(lsn + 1),
            num(lsn),
            num(0),
            text(set.start_date),
            text(set.finish_date),
            num(52),
            num(0),
            num(1033),
            num(196609),
            num(160),
            num(4608),
            num(16),
            num(0),
            num(1000),
            text("STANDIN"),
            num(512),
            text(set.set_guid),
            text(set.set_guid),
            text("SQL_Latin1_General_CP1_CI_AS"),
            text(set.set_guid),
            num(0),
            num(0),
            num(set.read_only ? 1 : 0), // IsReadOnly
            num(0),
            num(0),
            num(0),
            num(0),
            num(0),
            num(0),
            num(set.copy_only ? 1 : 0), // IsCopyOnly
            text(set.set_guid),
            kNull,
            text("SIMPLE"),
            kNull,
            kNull,
            text("Database"),
            text(set.set_guid),
            num(size),
            num(0),
            kNull,
            kNull,
            kNull,
            kNull,
            text("+00:00"),
            text("MS_XPRESS"),
        });
    }
    return rs;
}

} // namespace standin::server_ops
