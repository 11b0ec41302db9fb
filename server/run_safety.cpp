#include "server/run_safety.h"

#include "db/visible_text.h"
#include "server/backup_restore.h"
#include "server/sql_quote.h"

#include <QStringList>
#include <QThread>
#include <algorithm>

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

QString mark_unfinished_statement(const QString& database, const QString& value) {
    return read_write_statement(database) + QStringLiteral("; EXEC ") + identifier(database) +
           QStringLiteral(".sys.sp_addextendedproperty @name = ") + literal(kUnfinishedProperty) +
           QStringLiteral(", @value = ") + literal(value);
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
    return !mark_value(master, database).isEmpty();
}

QString mark_value(db::Connection& master, const QString& database) {
    db::RecordSet r =
        master.query(QStringLiteral("SELECT CAST(value AS nvarchar(4000)) AS mark FROM ") +
                     identifier(database) +
                     QStringLiteral(".sys.extended_properties WHERE class = 0 AND "
                                    "name = ") +
                     literal(kUnfinishedProperty));
    r.move_first();
    return r.eof() ? QString() : db::text_or_empty(r.field(QStringLiteral("mark")));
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

QString working_database_name(const QString& new_database) {
    return new_database.left(kDatabaseNameLimit - kWorkingSuffix.size()) + kWorkingSuffix;
}

QString rename_statement(const QString& from, const QString& to) {
    return QStringLiteral("ALTER DATABASE ") + identifier(from) +
           QStringLiteral(" MODIFY NAME = ") + identifier(to);
}

void finish_new_year(db::Connection& master, const QString& working, const QString& new_database) {
    if (is_marked_unfinished(master, working))
        clear_unfinished(master, working);
    constexpr std::int32_t kNotExclusive = 5030;
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        try {
            master.execute(rename_statement(working, new_database));
            return;
        } catch (const db::Error& e) {
            const bool busy =
                std::any_of(e.records().begin(), e.records().end(),
                            [](const db::Diagnostic& d) { return d.native == kNotExclusive; });
            if (!busy || attempt == kAttempts)
                throw;
        }
        QThread::msleep(100);
    }
}

QString listed_year(db::Connection& master, const CompanyYear& database) {
    if (database.year.endsWith(kWorkingSuffix))
        return database.year.chopped(kWorkingSuffix.size()) + kUnfinishedListed;
    return database.year + unfinished_suffix(master, database);
}

QString unsafe_file_name_reason(const QString& name) {
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("contiene un separatore di cartelle (\"%1\")").arg(c);
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return QStringLiteral("contiene un carattere di controllo (\\x%1)")
                .arg(c.unicode(), 2, 16, QLatin1Char('0'));
        if (QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("contiene il carattere \"%1\", che Windows non ammette nei "
                                  "nomi dei file")
                .arg(c);
    }
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("contiene \"..\"");
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("finisce con un punto o uno spazio, che Windows toglie dai nomi "
                              "dei file");
    return {};
}

ServerPath server_path_state(db::Connection& master, const QString& path) {
    constexpr std::int32_t kCannotOpenDevice = 3201;
    try {
        master.query(QStringLiteral("RESTORE FILELISTONLY FROM DISK = ") + literal(path));
    } catch (const db::Error& e) {
        // A lost connection or a time-out is no answer about the path.
        if (e.connection_failed() || e.timed_out())
            throw;
        for (const db::Diagnostic& d : e.records()) {
            if (d.native != kCannotOpenDevice)
                continue;
            // "Operating system error 2(The system cannot find the file specified.)."
            if (d.message.contains(QLatin1String(" 2(")))
                return ServerPath::Missing;
            if (d.message.contains(QLatin1String(" 3(")))
                return ServerPath::FolderMissing;
        }
    }
    return ServerPath::Present;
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
        parts << db::visible_text(
            QStringLiteral("%1 (%2, %3)").arg(s.host_name, s.program_name, s.login_name));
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

QString unknown_access_instruction(const QString& database, const QString& statement) {
    return QStringLiteral("il server non ha risposto: non è noto se il database %1 è tornato "
                          "disponibile agli altri utenti; controllarlo e, se serve, eseguire "
                          "sul server \"%2\"")
        .arg(database, statement);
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

QString server_name(db::Connection& master) {
    db::RecordSet r = master.query(QStringLiteral("SELECT @@SERVERNAME AS name"));
    r.move_first();
    return r.eof() ? QString() : db::text_or_empty(r.field(QStringLiteral("name"))).trimmed();
}

std::optional<QString> check_backup(db::Connection& master, const QString& backup_path,
                                    const QString& database, const QString& set_name) {
    const QString here = server_name(master);
    db::RecordSet r = master.query(QStringLiteral("RESTORE HEADERONLY FROM DISK = ") +
                                   literal(backup_path) + QStringLiteral(" WITH FILE = 1"));
    r.move_first();
    if (r.eof())
        return QStringLiteral("il file %1 non contiene alcun backup").arg(backup_path);
    const QString name = db::text_or_empty(r.field(QStringLiteral("BackupName")));
    const QString held = db::text_or_empty(r.field(QStringLiteral("DatabaseName")));
    const QString made_by = db::text_or_empty(r.field(QStringLiteral("ServerName"))).trimmed();
    const QString machine = db::text_or_empty(r.field(QStringLiteral("MachineName"))).trimmed();
    const QDateTime finished = datetime_of(r.field(QStringLiteral("BackupFinishDate")));
    // Names of servers and databases are compared as the server does, without regard to
    // case; the set's name is this run's own text.
    const bool this_server =
        !here.isEmpty() &&
        (made_by.isEmpty()
             ? machine.compare(here.section(QLatin1Char('\\'), 0, 0), Qt::CaseInsensitive) == 0
             : made_by.compare(here, Qt::CaseInsensitive) == 0);
    if (name == set_name && held.compare(database, Qt::CaseInsensitive) == 0 && this_server)
        return std::nullopt;
    return QStringLiteral("il file %1 non contiene il backup di %2 appena eseguito da questa "
                          "riapertura sul server %3 (\"%4\"): contiene il backup \"%5\" di %6 "
                          "fatto sul server %7 il %8. Un altro programma, o un altro server che "
                          "usa la stessa cartella, lo ha scritto nel frattempo: nessun database "
                          "è stato ripristinato; riprovare, con una cartella temporanea che "
                          "nessun altro server usa")
        .arg(backup_path, database, here, set_name, name, held,
             made_by.isEmpty() ? machine : made_by,
             finished.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

} // namespace server
