#include "server/run_safety.h"

#include "server/backup_restore.h"
#include "server/sql_quote.h"

#include <QStringList>
#include <QThread>

using server::sql::identifier;
using server::sql::literal;

namespace server {
namespace {

std::int64_t number_of(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    return 0;
}

QDateTime datetime_of(const db::Value& v) {
    if (const auto* t = std::get_if<QDateTime>(&v))
        return *t;
    return {};
}

} // namespace

bool take_run_lock(db::Connection& master) {
    // 0: granted at once, 1: granted after waiting; with no wait allowed, anything else
    // means another session holds it.
    db::RecordSet r = master.query(
        QStringLiteral("DECLARE @result int; EXEC @result = master.sys.sp_getapplock @Resource = ") +
        literal(kRunLockResource) +
        QStringLiteral(", @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 0, "
                       "@DbPrincipal = N'public'; SELECT @result AS result"));
    r.move_first();
    return !r.eof() && number_of(r.field(QStringLiteral("result"))) >= 0;
}

QString mark_unfinished_statement(const QString& database) {
    return read_write_statement(database) + QStringLiteral("; EXEC ") + identifier(database) +
           QStringLiteral(".sys.sp_addextendedproperty @name = ") + literal(kUnfinishedProperty) +
           QStringLiteral(", @value = ") + literal(kUnfinishedValue);
}

void mark_unfinished(db::Connection& master, const QString& database) {
    master.execute(mark_unfinished_statement(database));
}

QString clear_unfinished_statement(const QString& database) {
    return QStringLiteral("EXEC ") + identifier(database) +
           QStringLiteral(".sys.sp_dropextendedproperty @name = ") + literal(kUnfinishedProperty);
}

void clear_unfinished(db::Connection& master, const QString& database) {
    master.execute(clear_unfinished_statement(database));
}

bool is_marked_unfinished(db::Connection& master, const QString& database) {
    db::RecordSet r = master.query(QStringLiteral("SELECT COUNT(*) AS marks FROM ") +
                                   identifier(database) +
                                   QStringLiteral(".sys.extended_properties WHERE class = 0 AND "
                                                  "name = ") +
                                   literal(kUnfinishedProperty));
    r.move_first();
    return !r.eof() && number_of(r.field(QStringLiteral("marks"))) > 0;
}

QString unfinished_suffix(db::Connection& master, const CompanyYear& database) {
    // The listing splits names at their first two "#"; the runs name a year company#year.
    const QString name = database.database();
    try {
        return database_exists(master, name) && is_marked_unfinished(master, name)
                   ? kUnfinishedListed
                   : QString();
    } catch (const db::Error&) {
        return {}; // a database that cannot be read is listed as it is
    }
}

QStringList unfinished_databases_of_year(db::Connection& master, const QString& year) {
    QStringList names;
    try {
        db::RecordSet r = master.query(kDatabaseListQuery);
        for (r.move_first(); !r.eof(); r.move_next()) {
            const std::optional<CompanyYear> d = split_database_name(
                db::text_or_empty(r.field(QStringLiteral("Name"))), QLatin1Char('#'));
            if (d && d->year == year && !unfinished_suffix(master, *d).isEmpty())
                names << d->database();
        }
    } catch (const db::Error&) {
        // Only what could be read is named.
    }
    return names;
}

std::vector<DatabaseState> database_states(db::Connection& master, const QStringList& names) {
    QStringList markers;
    std::vector<db::Value> values;
    for (const QString& name : names) {
        markers << QStringLiteral("?");
        values.emplace_back(name);
    }
    db::RecordSet r = master.query(
        QStringLiteral("SELECT name, user_access_desc, is_read_only FROM sys.databases WHERE "
                       "name IN (") +
            markers.join(QStringLiteral(", ")) + QLatin1Char(')'),
        values);
    std::vector<DatabaseState> states;
    for (r.move_first(); !r.eof(); r.move_next())
        states.push_back({db::text_or_empty(r.field(QStringLiteral("name"))),
                          db::text_or_empty(r.field(QStringLiteral("user_access_desc"))),
                          number_of(r.field(QStringLiteral("is_read_only"))) != 0});
    return states;
}

bool database_exists(db::Connection& master, const QString& database) {
    return !user_access(master, database).isEmpty();
}

QString user_access(db::Connection& master, const QString& database) {
    db::RecordSet r = master.query(
        QStringLiteral("SELECT user_access_desc FROM sys.databases WHERE name = ?"), {database});
    r.move_first();
    return r.eof() ? QString() : db::text_or_empty(r.field(QStringLiteral("user_access_desc")));
}

void drop_database(db::Connection& master, const QString& database) {
    master.execute(server::single_user_statement(database));
    master.execute(QStringLiteral("DROP DATABASE ") + identifier(database));
}

std::vector<SessionInfo> other_sessions(db::Connection& master, const QString& database) {
    db::RecordSet r = master.query(
        QStringLiteral("SELECT s.session_id, s.host_name, s.program_name, s.login_name "
                       "FROM sys.dm_exec_sessions s JOIN sys.databases d ON d.database_id = "
                       "s.database_id WHERE d.name = ? AND s.session_id <> @@SPID "
                       "ORDER BY s.session_id"),
        {database});
    std::vector<SessionInfo> out;
    for (r.move_first(); !r.eof(); r.move_next())
        out.push_back({static_cast<int>(number_of(r.field(QStringLiteral("session_id")))),
                       db::text_or_empty(r.field(QStringLiteral("host_name"))).trimmed(),
                       db::text_or_empty(r.field(QStringLiteral("program_name"))).trimmed(),
                       db::text_or_empty(r.field(QStringLiteral("login_name"))).trimmed()});
    return out;
}

QString describe(const std::vector<SessionInfo>& sessions) {
    QStringList parts;
    for (const SessionInfo& s : sessions)
        parts << QStringLiteral("%1 (%2, %3)").arg(s.host_name, s.program_name, s.login_name);
    return parts.join(QStringLiteral(", "));
}

bool give_back_multi_user(db::Connection& master, const QString& database, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            master.execute(server::multi_user_statement(database));
        } catch (const db::Error&) {
            // Another session holds the single session: end it and try again.
            for (const SessionInfo& s : other_sessions(master, database)) {
                try {
                    master.execute(QStringLiteral("KILL %1").arg(s.session_id));
                } catch (const db::Error&) {
                    // It may have left meanwhile; the next attempt tells.
                }
            }
            QThread::msleep(100);
        }
        const QString access = user_access(master, database);
        if (access != QLatin1String("SINGLE_USER"))
            return true;
    }
    return false;
}

QString multi_user_instruction(const QString& database) {
    return QStringLiteral("il database %1 è rimasto in modalità utente singolo e gli altri "
                          "utenti non possono usarlo: eseguire sul server \"%2\"")
        .arg(database, server::multi_user_statement(database));
}

QString read_only_statement(const QString& database) {
    return alter_database_statement(database, "READ_ONLY");
}

QString read_write_statement(const QString& database) {
    return alter_database_statement(database, "READ_WRITE");
}

bool is_read_only(db::Connection& master, const QString& database) {
    db::RecordSet r = master.query(
        QStringLiteral("SELECT is_read_only FROM sys.databases WHERE name = ?"), {database});
    r.move_first();
    return !r.eof() && number_of(r.field(QStringLiteral("is_read_only"))) != 0;
}

bool give_back_read_write(db::Connection& master, const QString& database) {
    try {
        master.execute(read_write_statement(database));
        return true; // done, as the server said: a server that ends right after leaves it so
    } catch (const db::Error&) {
        // Someone holds it single-user, or the server refused: what is left tells.
    }
    return !is_read_only(master, database);
}

QString read_write_instruction(const QString& database) {
    return QStringLiteral("il database %1 è rimasto in sola lettura e gli altri utenti non "
                          "possono modificarlo: eseguire sul server \"%2\"")
        .arg(database, read_write_statement(database));
}

bool device_registered(db::Connection& master, const QString& path) {
    db::RecordSet r = master.query(
        QStringLiteral("SELECT COUNT(*) AS devices FROM sys.backup_devices WHERE physical_name = ?"),
        {path});
    r.move_first();
    return !r.eof() && number_of(r.field(QStringLiteral("devices"))) > 0;
}

void drop_device(db::Connection& master, const QString& path) {
    // Its logical name is the path too, but as a sysname it keeps only 128 characters.
    QStringList names;
    db::RecordSet r = master.query(
        QStringLiteral("SELECT name FROM sys.backup_devices WHERE physical_name = ?"), {path});
    for (r.move_first(); !r.eof(); r.move_next())
        names << db::text_or_empty(r.field(QStringLiteral("name")));
    for (const QString& name : names)
        master.execute(QStringLiteral("EXEC master.dbo.sp_dropdevice @logicalname = ") +
                       literal(name));
}

QDateTime server_now(db::Connection& master) {
    db::RecordSet r = master.query(QStringLiteral("SELECT GETDATE() AS now"));
    r.move_first();
    return datetime_of(r.field(QStringLiteral("now")));
}

std::optional<QString> check_backup(db::Connection& master, const QString& backup_path,
                                    const QString& database, const QDateTime& not_before) {
    db::RecordSet r = master.query(QStringLiteral("RESTORE HEADERONLY FROM DISK = ") +
                                   literal(backup_path) + QStringLiteral(" WITH FILE = 1"));
    r.move_first();
    if (r.eof())
        return QStringLiteral("il file %1 non contiene alcun backup").arg(backup_path);
    const QString held = db::text_or_empty(r.field(QStringLiteral("DatabaseName")));
    const QDateTime finished = datetime_of(r.field(QStringLiteral("BackupFinishDate")));
    const bool same = held.compare(database, Qt::CaseInsensitive) == 0;
    // Both are the server's clock, as it showed them. A backup's dates may be kept to the
    // second: a second of slack keeps a backup that ended in the second the run began.
    const bool fresh = finished.isValid() && not_before.isValid() &&
                       finished.toMSecsSinceEpoch() >= not_before.toMSecsSinceEpoch() - 1000;
    if (same && fresh)
        return std::nullopt;
    return QStringLiteral("il file %1 non contiene il backup di %2 appena eseguito: contiene "
                          "il backup di %3 terminato il %4")
        .arg(backup_path, database, held,
             finished.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

} // namespace server
