// BACKUP DATABASE.
#include "backup_file.h"
#include "db_image.h"
#include "ops.h"
#include "ops_util.h"

#include <system_error>

namespace standin::server_ops {
namespace {

constexpr Operation kOp = Operation::BackupDatabase;

std::uint64_t size_of(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

BackupSetInfo describe(const DatabaseEntry& db, std::string set_name, std::uint64_t image_size) {
    BackupSetInfo info;
    info.database_name = db.name;
    info.set_name = std::move(set_name);
    info.start_date = now_text();
    info.set_guid = new_guid();
    info.read_only = db.read_only;
    const DatabaseFile* primary = db.data_file();
    for (const DatabaseFile& f : db.files) {
        BackupFileInfo b;
        b.logical_name = f.logical_name;
        b.physical_name = f.physical_name;
        b.type = f.type;
        b.file_id = f.file_id;
        // The primary data file holds the whole database; any other file is what it is.
        b.size = static_cast<std::int64_t>(&f == primary ? image_size : size_of(f.local_path));
        b.max_size = -1;
        b.filegroup = f.type == 'D' ? "PRIMARY" : "";
        b.unique_id = new_guid();
        info.files.push_back(std::move(b));
    }
    return info;
}

} // namespace

void ServerOps::backup(const BackupDatabase& s, const std::vector<Param>& params,
                       const SessionState& session, ResultSink& sink) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name = resolve(s.database, params);
    if (session.in_transaction)
        throw OpError(in_transaction(), terminating_abnormally(kOp));
    std::lock_guard lock(m_serial);
    const std::optional<DatabaseEntry> db = m_host.find_database(name);
    if (!db || !db->data_file())
        throw OpError(database_does_not_exist(name), terminating_abnormally(kOp));
    const DevicePath device = resolve_device(m_host, s.device, params, kOp);

    try {
        // The file is opened before the database is read, so that a folder that cannot
        // be written fails without touching anything.
        BackupWriter writer(device.local, s.init || s.format);
        DatabaseImage image =
            DatabaseImage::capture(db->data_file()->local_path, work_folder(m_host));
        BackupSetInfo info = describe(*db, s.name ? resolve(*s.name, params) : "", image.size());
        info.copy_only = s.copy_only;
        info.finish_date = now_text();
        PercentReporter percent(sink, s.stats);
        writer.write(info, image.path(),
                     [&](std::uint64_t done, std::uint64_t total) { percent.update(done, total); });
        writer.commit();
        BackupRecord record;
        record.name = info.set_name;
        record.user_name = session.login;
        record.start_date = info.start_date;
        record.finish_date = info.finish_date;
        record.size = static_cast<std::int64_t>(image.size());
        record.database_name = db->name;
        record.position = writer.position();
        record.copy_only = s.copy_only;
        record.physical_device_name = device.shown;
        m_host.record_backup(record);

        const std::int64_t data_pages = pages_of(image.size());
        sink.message(pages_processed(data_pages, db->name, db->data_file()->logical_name,
                                     writer.position()));
        percent.finish();
        std::int64_t pages = data_pages;
        if (const DatabaseFile* log = db->log_file()) {
            sink.message(
                pages_processed(kLogPages, db->name, log->logical_name, writer.position()));
            pages += kLogPages;
        }
        sink.message(successfully_processed(kOp, pages, seconds_since(start)));
    } catch (const BackupFileError& e) {
        switch (e.kind()) {
        case BackupFileError::Kind::CannotOpen:
            throw OpError(cannot_open_device(device.shown, e.os_error()),
                          terminating_abnormally(kOp));
        case BackupFileError::Kind::Io:
            throw OpError(write_failed(device.shown, e.os_error()), terminating_abnormally(kOp));
        default:
            throw OpError(media_incorrectly_formed(device.shown), terminating_abnormally(kOp));
        }
    } catch (const ImageError& e) {
        throw OpError(read_failed(db->data_file()->physical_name, e.what()),
                      terminating_abnormally(kOp));
    }
}

} // namespace standin::server_ops
