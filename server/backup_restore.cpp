#include "server/backup_restore.h"

#include "server/run_safety.h"
#include "server/permissions.h"
#include "server/sql_quote.h"

#include <QRegularExpression>

using server::sql::identifier;
using server::sql::literal;

namespace server {
namespace {

// Every failure of the two procedures ends the same way: its own description, alone (a
// permission refusal said as the right that is missing and how to grant it).
CopyEnd report(run::Host& host, db::Connection& master, const db::Error& e, const Sent& sent) {
    // The window closed under the statement took its connection: nothing to say.
    if (host.closed())
        return CopyEnd::WindowClosed;
    host.ask(server::describe_refusal(master, e, sent), run::Buttons::Ok,
                     run::Icon::None, QString());
    return e.timed_out() ? CopyEnd::TimedOut : CopyEnd::Failed;
}

// SQL Server's "N percent processed." (3211), sent by a backup or restore WITH STATS.
constexpr std::int32_t kPercentProcessed = 3211;

// Runs a backup or a restore, its percentages moving the progress bar; the window takes its
// events meanwhile wherever the driver lets the statement run asynchronously. `beside`
// runs once in the first pass of the wait, or after the statement if it ended first.
void execute_with_progress(run::Host& host, db::Connection& master, const QString& sql,
                           run::Work work, const std::function<void()>& beside = {}) {
    bool beside_done = !beside;
    const auto run_beside = [&] {
        if (!beside_done) {
            beside_done = true;
            beside();
        }
    };
    host.progress({work, 0, 100});
    master.execute_reporting(
        sql,
        [&](const db::Diagnostic& message) {
            if (message.native != kPercentProcessed)
                return;
            // The number stands where the server's language puts it ("10 percent
            // processed.", or later in another language's sentence).
            static const QRegularExpression kNumber(QStringLiteral("\\d+"));
            const QRegularExpressionMatch number = kNumber.match(message.message);
            if (number.hasMatch())
                host.progress({work, number.captured().toInt(), 100});
        },
        [&] {
            run_beside();
            host.process_events();
        });
    run_beside();
}

} // namespace

QString backup_set_name(const QString& closing_database) {
    QString name = closing_database + QStringLiteral("-Completo Database Backup");
    if (name.size() > kBackupSetNameLimit) {
        // Cut at a whole character: never between the two halves of a surrogate pair.
        const bool splits_pair = name.at(kBackupSetNameLimit - 1).isHighSurrogate();
        name.truncate(kBackupSetNameLimit - (splits_pair ? 1 : 0));
    }
    return name;
}

QString backup_statement(const QString& closing_database, const QString& folder) {
    // INIT, not NOINIT: the file must hold exactly this run's backup, since the restore
    // reads its first set and a leftover file on a remote server cannot be deleted here.
    // COPY_ONLY: a backup the run deletes at its end must not become the base of the site's
    // later differential backups.
    return QStringLiteral("BACKUP DATABASE ") + identifier(closing_database) +
           QStringLiteral(" TO DISK = ") + literal(folder + kBackupFileName) +
           QStringLiteral(" WITH COPY_ONLY, NOFORMAT, INIT, NAME = ") +
           literal(backup_set_name(closing_database)) +
           QStringLiteral(", SKIP, NOREWIND, NOUNLOAD, STATS = 10");
}

// Every statement names the backup file as the backup wrote it: a server whose file system
// tells letter case apart (SQL Server on Linux) would not find it under another spelling.
QString filelist_statement(const QString& folder) {
    return QStringLiteral("RESTORE FILELISTONLY FROM DISK = ") + literal(folder + kBackupFileName);
}

QString device_batch(const QString& folder) {
    const QString path = literal(folder + kBackupFileName);
    return QStringLiteral(
               "IF NOT EXISTS (SELECT * FROM sys.backup_devices WHERE physical_name = ") +
           path + QStringLiteral(") EXEC master.dbo.sp_addumpdevice @devtype = N'disk', ") +
           QStringLiteral("@logicalname = ") + path + QStringLiteral(", @physicalname = ") + path;
}

QString alter_database_statement(const QString& database, const char* option) {
    return QStringLiteral("ALTER DATABASE ") + identifier(database) + QStringLiteral(" SET ") +
           QLatin1String(option) + QStringLiteral(" WITH ROLLBACK IMMEDIATE");
}

QString single_user_statement(const QString& closing_database) {
    return alter_database_statement(closing_database, "SINGLE_USER");
}

QString multi_user_statement(const QString& closing_database) {
    return alter_database_statement(closing_database, "MULTI_USER");
}

QString restore_statement(const QString& new_database, const QString& folder,
                          const RestorePlan& plan) {
    QString statement = QStringLiteral("RESTORE DATABASE ") + identifier(new_database) +
                        QStringLiteral(" FROM DISK = ") + literal(folder + kBackupFileName) +
                        QStringLiteral(" WITH FILE = 1");
    for (const FileMove& move : plan.moves)
        statement += QStringLiteral(", MOVE ") + literal(move.logical) + QStringLiteral(" TO ") +
                     literal(move.target);
    return statement + QStringLiteral(", NOUNLOAD, STATS = 10");
}

QString restore_batch(const QString& new_database, const QString& restore) {
    return restore + QStringLiteral("\nIF @@ERROR = 0\nBEGIN\n") +
           mark_unfinished_statement(new_database) + QStringLiteral("\nEND");
}

RestorePlan restore_plan(const std::vector<BackupFile>& files, const QString& closing_database,
                         const QString& new_database, const QString& prefix) {
    // A database whose log is its own keeps the spelling its restore has always had. The
    // server matches logical names without regard to case, and a logical name holds at most
    // 128 characters.
    constexpr qsizetype kLogicalNameLength = 128;
    const QString own_log = closing_database + QStringLiteral("_Log");
    RestorePlan plan;
    int data_files = 0;
    int log_files = 0;
    for (const BackupFile& f : files) {
        const bool log = f.type.trimmed().compare(QLatin1String("L"), Qt::CaseInsensitive) == 0;
        FileMove move{f.logical_name, prefix + new_database};
        if (log) {
            ++log_files;
            const bool own = log_files == 1 &&
                             f.logical_name.compare(own_log.left(kLogicalNameLength),
                                                    Qt::CaseInsensitive) == 0;
            if (own)
                move.logical = own_log;
            move.target += log_files == 1 ? QStringLiteral("_log.ldf")
                                          : QStringLiteral("_log_%1.ldf").arg(log_files);
        } else if (++data_files > 1) {
            move.target += QStringLiteral("_%1").arg(data_files);
        }
        plan.moves.push_back(std::move(move));
    }
    // A list without a log: the log the restore has always named.
    if (log_files == 0)
        plan.moves.push_back({own_log, prefix + new_database + QStringLiteral("_log.ldf")});
    return plan;
}

QString folder_prefix(const QString& physical_path) {
    const qsizetype cut = std::max(physical_path.lastIndexOf(QLatin1Char('\\')),
                                   physical_path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QString() : physical_path.left(cut + 1);
}

CopyEnd back_up_database(run::Host& host, db::Connection& master, const QString& closing_database,
                         const QString& folder, const std::function<void()>& beside) {
    host.process_events();
    // Closed during that pass, the window has taken its connection with it: stop quietly.
    if (host.closed())
        return CopyEnd::WindowClosed;
    try {
        // The caller gives the connection the backup's own time-out.
        execute_with_progress(host, master, backup_statement(closing_database, folder),
                              run::Work::Backup, beside);
    } catch (const db::Error& e) {
        return report(host, master, e, {Request::Backup, closing_database});
    }
    return CopyEnd::Done;
}

CopyEnd restore_as_new_year(run::Host& host, db::Connection& master,
                            const ConnectionSettings& settings, const QString& closing_database,
                            const QString& new_database, const QString& folder,
                            bool disconnect_users) {
    // What is being sent, for naming a right the server refuses.
    Sent sent{Request::FileList, closing_database};
    try {
        std::vector<BackupFile> backup_files;
        QString log_path;
        {
            db::Connection old_year;
            server::open_connection(old_year, settings, closing_database);
            db::RecordSet files = old_year.query(filelist_statement(folder));
            files.move_first();
            (void)files.field(0); // a list without rows fails here, as it always has
            for (; !files.eof(); files.move_next())
                backup_files.push_back(
                    {db::text_or_empty(files.field(QStringLiteral("LogicalName"))),
                     db::text_or_empty(files.field(QStringLiteral("Type")))});

            db::RecordSet own = old_year.query(QStringLiteral("select * from sys.database_files"));
            for (own.move_first(); !own.eof(); own.move_next()) {
                const QString type = db::text_or_empty(own.field(QStringLiteral("type_desc")));
                if (type == QLatin1String("LOG"))
                    log_path = db::text_or_empty(own.field(QStringLiteral("physical_name")));
            }
        }
        const RestorePlan plan =
            restore_plan(backup_files, closing_database, new_database, folder_prefix(log_path));

        sent = {Request::RegisterDevice, closing_database};
        master.execute(device_batch(folder));
        if (disconnect_users) {
            sent = {Request::UserAccess, closing_database};
            master.execute(single_user_statement(closing_database));
            sent = {Request::EndSessions, closing_database};
            // Another client may take the single session in between: it is ended, and the
            // change tried again, a few times.
            if (!server::give_back_multi_user(master, closing_database)) {
                sent = {Request::UserAccess, closing_database};
                master.execute(multi_user_statement(closing_database)); // its error says why
            }
        }
        sent = {Request::Restore, new_database};

        const QString restore = restore_statement(new_database, folder, plan);
        host.ask(restore, run::Buttons::Ok, run::Icon::None, QString());
        // The window closed while its box was open: its connection is gone, so is the run.
        if (host.closed())
            return CopyEnd::WindowClosed;
        execute_with_progress(host, master, restore_batch(new_database, restore),
                              run::Work::Restore);
    } catch (const db::Error& e) {
        return report(host, master, e, sent);
    }
    return CopyEnd::Done;
}

} // namespace server
