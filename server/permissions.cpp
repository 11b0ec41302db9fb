#include "server/permissions.h"

#include "server/sql_quote.h"

#include <QRegularExpression>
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

// The database a message names after "database '", if any.
QString quoted_after(const QString& text, const QString& before) {
    const QRegularExpression re(QRegularExpression::escape(before) + QStringLiteral("'(.*?)'"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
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

RightsCheck missing_server_rights(db::Connection& connection, const QString& user) {
    db::RecordSet rs = connection.query(QStringLiteral(
        "SELECT SUSER_SNAME() AS login_name, IS_SRVROLEMEMBER('sysadmin') AS sysadmin, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'CREATE ANY DATABASE') AS create_any_database, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY DATABASE') AS alter_any_database, "
        "IS_SRVROLEMEMBER('diskadmin') AS diskadmin, "
        "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY CONNECTION') AS alter_any_connection"));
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
    if (db::is_null(rs.field(QStringLiteral("can_backup"))))
        return check;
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

std::optional<MissingRight> refused_right(const db::Error& error, const QString& login) {
    for (const db::Diagnostic& d : error.records()) {
        switch (d.native) {
        case 262: {
            const QString database = quoted_after(d.message, QStringLiteral("database "));
            if (d.message.startsWith(QLatin1String("CREATE DATABASE")))
                return dbcreator(login);
            if (d.message.startsWith(QLatin1String("BACKUP DATABASE")))
                return backup_operator(database, login);
            const QString permission = d.message.section(QStringLiteral(" permission"), 0, 0);
            return MissingRight{permission + QStringLiteral(" in ") + identifier(database),
                                QStringLiteral("eseguire l'istruzione rifiutata"),
                                QStringLiteral("USE ") + identifier(database) +
                                    QStringLiteral("; GRANT ") + permission +
                                    QStringLiteral(" TO ") + identifier(login) + QLatin1Char(';')};
        }
        case 3110: // RESTORE over a database the login does not own
        case 5011: // ALTER DATABASE
            return d.native == 3110 ? dbcreator(login)
                                    : alter(quoted_after(d.message, QStringLiteral("database ")),
                                            login);
        case 15247: // the only system procedure the run calls is sp_addumpdevice
            return diskadmin(login);
        case 6102: // KILL
        case 300:  // VIEW SERVER STATE, for the sessions list
            return processadmin(login);
        case 229: { // a table permission in a company database
            const QString database = quoted_after(d.message, QStringLiteral("database "));
            return d.message.contains(QLatin1String("The SELECT permission"))
                       ? reader(database, login)
                       : writer(database, login);
        }
        case 916: {
            const QRegularExpression re(QStringLiteral("access the database \"(.*?)\""));
            return user_in(re.match(d.message).captured(1), login);
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

QString describe_refusal(db::Connection& connection, const db::Error& error) {
    if (!refused_right(error, QString())) // not a refusal: the server is not asked again
        return error.description();
    const QString login = server_login(connection, QStringLiteral("<login>"));
    const MissingRight right = *refused_right(error, login);
    return QStringLiteral("Il server ha rifiutato l'operazione: al login %1 manca %2, per %3. "
                          "Un amministratore lo concede con:\r\n%4\r\n(%5)")
        .arg(login, right.right, right.purpose, right.grant, error.description());
}

} // namespace server
