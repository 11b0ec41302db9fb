#include "server/permissions.h"

#include "server/sql_quote.h"

#include <QStringList>

namespace server {
namespace {

using sql::identifier;
using sql::literal;

QString server_role(const QString& role, const QString& login) {
    return QStringLiteral("ALTER SERVER ROLE ") + identifier(role) +
           QStringLiteral(" ADD MEMBER ") + identifier(login) + QLatin1Char(';');
}

// A database role for the login, with the user it needs there made first when missing.
QString database_role(const QString& database, const QString& role, const QString& login) {
    return QStringLiteral("USE ") + identifier(database) +
           QStringLiteral("; IF DATABASE_PRINCIPAL_ID(") + literal(login) +
           QStringLiteral(") IS NULL CREATE USER ") + identifier(login) +
           QStringLiteral(" FOR LOGIN ") + identifier(login) + QStringLiteral("; ALTER ROLE ") +
           identifier(role) + QStringLiteral(" ADD MEMBER ") + identifier(login) +
           QLatin1Char(';');
}

MissingRight dbcreator(const QString& login) {
    return {QStringLiteral("dbcreator"),
            QStringLiteral("ripristinare il nuovo anno (RESTORE) e metterne in uso esclusivo "
                           "l'anno in chiusura (ALTER DATABASE)"),
            server_role(QStringLiteral("dbcreator"), login)};
}
MissingRight diskadmin(const QString& login) {
    return {QStringLiteral("diskadmin"),
            QStringLiteral("registrare il file di backup (sp_addumpdevice)"),
            server_role(QStringLiteral("diskadmin"), login)};
}
MissingRight processadmin(const QString& login) {
    return {QStringLiteral("processadmin"),
            QStringLiteral("chiudere le sessioni che tengono aperto l'anno in chiusura (KILL)"),
            server_role(QStringLiteral("processadmin"), login)};
}
MissingRight view_server_state(const QString& login) {
    return {QStringLiteral("VIEW SERVER STATE"),
            QStringLiteral("vedere le sessioni che tengono aperto l'anno in chiusura "
                           "(sys.dm_exec_sessions)"),
            QStringLiteral("USE master; GRANT VIEW SERVER STATE TO ") + identifier(login) +
                QLatin1Char(';')};
}
// Reading and writing the company tables: the error does not say which was refused without
// its text, and the run needs both.
MissingRight reader_and_writer(const QString& database, const QString& login) {
    return {QStringLiteral("db_datareader e db_datawriter in ") + identifier(database),
            QStringLiteral("leggere e scrivere le tabelle dell'anno"),
            database_role(database, QStringLiteral("db_datareader"), login) +
                QStringLiteral(" ALTER ROLE [db_datawriter] ADD MEMBER ") + identifier(login) +
                QLatin1Char(';')};
}
MissingRight backup_operator(const QString& database, const QString& login) {
    return {QStringLiteral("db_backupoperator in ") + identifier(database),
            QStringLiteral("copiare l'anno in chiusura (BACKUP DATABASE)"),
            database_role(database, QStringLiteral("db_backupoperator"), login)};
}
MissingRight reader(const QString& database, const QString& login) {
    return {QStringLiteral("db_datareader in ") + identifier(database),
            QStringLiteral("leggere l'anno in chiusura e il nuovo anno, che ne è la copia"),
            database_role(database, QStringLiteral("db_datareader"), login)};
}
MissingRight writer(const QString& database, const QString& login) {
    return {QStringLiteral("db_datawriter in ") + identifier(database),
            QStringLiteral("scrivere il nuovo anno, che eredita i diritti dell'anno in chiusura"),
            database_role(database, QStringLiteral("db_datawriter"), login)};
}
MissingRight alter(const QString& database, const QString& login) {
    return {QStringLiteral("ALTER su ") + identifier(database),
            QStringLiteral("mettere l'anno in chiusura in uso esclusivo (ALTER DATABASE ... "
                           "SET SINGLE_USER)"),
            server_role(QStringLiteral("dbcreator"), login)};
}
MissingRight user_in(const QString& database, const QString& login) {
    return {QStringLiteral("accesso a ") + identifier(database),
            QStringLiteral("aprire il database"),
            QStringLiteral("USE ") + identifier(database) + QStringLiteral("; CREATE USER ") +
                identifier(login) + QStringLiteral(" FOR LOGIN ") + identifier(login) +
                QLatin1Char(';')};
}

bool granted(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i == 1;
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    return false; // NULL: a right the server cannot confirm is not there
}

QString login_or(const db::Value& v, const QString& fallback) {
    const auto* s = std::get_if<QString>(&v);
    return s && !s->isEmpty() ? *s : fallback;
}

} // namespace

QString server_login(db::Connection& connection, const QString& fallback) {
    try {
        db::RecordSet rs = connection.query(QStringLiteral("SELECT SUSER_SNAME()"));
        if (!rs.eof())
            return login_or(rs.field(0), fallback);
    } catch (const db::Error&) {
    }
    return fallback;
}

namespace {

// The database's state_desc ("ONLINE", "RESTORING", ...); nullopt when the server has no
// database of that name (or does not show it to the login).
std::optional<QString> database_state(db::Connection& connection, const QString& database) {
    db::RecordSet rs = connection.query(
        QStringLiteral("SELECT state_desc FROM sys.databases WHERE name = ?"), {database});
    if (rs.eof())
        return std::nullopt;
    return db::text_or_empty(rs.field(0));
}

} // namespace

RightsCheck missing_server_rights(db::Connection& connection, const QString& user) {
    db::RecordSet rs = connection.query(QStringLiteral(
        "SELECT SUSER_SNAME() AS login_name, IS_SRVROLEMEMBER('sysadmin') AS sysadmin, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'CREATE ANY DATABASE') AS create_any_database, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY DATABASE') AS alter_any_database, "
        "IS_SRVROLEMEMBER('diskadmin') AS diskadmin, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY CONNECTION') AS alter_any_connection, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE') AS view_server_state"));
    RightsCheck check{user, {}};
    if (rs.eof())
        return check;
    check.login = login_or(rs.field(QStringLiteral("login_name")), user);
    if (granted(rs.field(QStringLiteral("sysadmin"))))
        return check;
    if (!granted(rs.field(QStringLiteral("create_any_database"))) ||
        !granted(rs.field(QStringLiteral("alter_any_database"))))
        check.missing.push_back(dbcreator(check.login));
    // sp_addumpdevice asks for the role itself, not for a permission.
    if (!granted(rs.field(QStringLiteral("diskadmin"))))
        check.missing.push_back(diskadmin(check.login));
    if (!granted(rs.field(QStringLiteral("alter_any_connection"))))
        check.missing.push_back(processadmin(check.login));
    // processadmin carries it (through ALTER SERVER STATE); asked for on its own where the
    // role is there, or the right to end sessions came otherwise.
    else if (!granted(rs.field(QStringLiteral("view_server_state"))))
        check.missing.push_back(view_server_state(check.login));
    return check;
}

RightsCheck missing_database_rights(db::Connection& connection, const QString& closing_database,
                                    const QString& user) {
    const db::Value name{closing_database};
    db::RecordSet rs = connection.query(
        QStringLiteral("SELECT SUSER_SNAME() AS login_name, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'BACKUP DATABASE') AS can_backup, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'ALTER') AS can_alter, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'SELECT') AS can_select, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'INSERT') AS can_insert, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'UPDATE') AS can_update, "
                       "HAS_PERMS_BY_NAME(?, 'DATABASE', 'DELETE') AS can_delete"),
        {name, name, name, name, name, name});
    RightsCheck check{user, {}};
    if (rs.eof())
        return check;
    check.login = login_or(rs.field(QStringLiteral("login_name")), user);
    if (db::is_null(rs.field(QStringLiteral("can_backup")))) {
        check.database_missing = !database_state(connection, closing_database).has_value();
        return check;
    }
    const QString& login = check.login;
    if (!granted(rs.field(QStringLiteral("can_backup"))))
        check.missing.push_back(backup_operator(closing_database, login));
    if (!granted(rs.field(QStringLiteral("can_alter"))))
        check.missing.push_back(alter(closing_database, login));
    if (!granted(rs.field(QStringLiteral("can_select"))))
        check.missing.push_back(reader(closing_database, login));
    if (!granted(rs.field(QStringLiteral("can_insert"))) ||
        !granted(rs.field(QStringLiteral("can_update"))) ||
        !granted(rs.field(QStringLiteral("can_delete"))))
        check.missing.push_back(writer(closing_database, login));
    return check;
}

QString missing_rights_message(const QString& login, const std::vector<MissingRight>& missing) {
    QStringList lines{
        QStringLiteral("Il login %1 non ha i diritti che la riapertura richiede; non è stato "
                       "modificato nulla.")
            .arg(login)};
    for (const MissingRight& m : missing)
        lines << QStringLiteral("Manca %1, per %2. Un amministratore lo concede con:")
                     .arg(m.right, m.purpose)
              << m.grant;
    return lines.join(QStringLiteral("\r\n"));
}

QString missing_database_message(const QString& database) {
    return QStringLiteral("Il database %1 non esiste sul server; non è stato modificato nulla.")
        .arg(database);
}

std::optional<MissingRight> refused_right(const db::Error& error, const Sent& sent,
                                          const QString& login) {
    const QString& database = sent.database;
    for (const db::Diagnostic& d : error.records()) {
        switch (d.native) {
        case 262: // "<permission> permission denied in database ..."
            if (sent.request == Request::Backup)
                return backup_operator(database, login);
            // CREATE DATABASE: a restore, and reading a backup's file list
            if (sent.request == Request::Restore || sent.request == Request::FileList)
                return dbcreator(login);
            break;
        case 3110: // RESTORE over a database the login does not own
            return dbcreator(login);
        case 5011: // ALTER DATABASE (the database may also not be there: see describe_refusal)
            if (sent.request == Request::UserAccess)
                return alter(database, login);
            break;
        case 15247: // a system procedure: the run calls sp_addumpdevice alone
            if (sent.request == Request::RegisterDevice)
                return diskadmin(login);
            break;
        case 6102: // KILL
            return processadmin(login);
        case 300: // a server-state view
            if (sent.request == Request::EndSessions)
                return view_server_state(login);
            break;
        case 229: // a table's permission
            if (!database.isEmpty())
                return reader_and_writer(database, login);
            break;
        case 916: // no user in the database
            if (!database.isEmpty())
                return user_in(database, login);
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

QString describe_refusal(db::Connection& connection, const db::Error& error, const Sent& sent) {
    const auto numbered = [&](std::int32_t number) {
        for (const db::Diagnostic& d : error.records())
            if (d.native == number)
                return true;
        return false;
    };
    // 5011 also means the database is not there, or not in a state to be checked.
    if (numbered(5011) && !sent.database.isEmpty()) {
        try {
            const std::optional<QString> state = database_state(connection, sent.database);
            if (!state)
                return missing_database_message(sent.database);
            if (*state != QLatin1String("ONLINE"))
                return QStringLiteral("Il database %1 non è disponibile (stato %2); non è stato "
                                      "modificato nulla.\r\n(%3)")
                    .arg(sent.database, *state, error.description());
        } catch (const db::Error&) {
            // The server cannot be asked: the right is named below.
        }
    }
    if (!refused_right(error, sent, QString())) // not a refusal: the server is not asked again
        return error.description();
    const QString login = server_login(connection, QStringLiteral("<login>"));
    const MissingRight right = *refused_right(error, sent, login);
    return QStringLiteral("Il server ha rifiutato l'operazione: al login %1 manca %2, per %3. "
                          "Un amministratore lo concede con:\r\n%4\r\n(%5)")
        .arg(login, right.right, right.purpose, right.grant, error.description());
}

} // namespace server
