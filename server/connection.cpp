#include "server/connection.h"

#include "db/odbc_string.h"

#include <QFileInfo>
#include <algorithm>
#include <QStringList>

namespace server {

namespace {

const QString kInstance = QStringLiteral("SQLEXPRESS");

bool is_port(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// A connection string that cannot be made, said as a failed login.
db::Error refusal(const QString& message) {
    return db::Error({db::Diagnostic{QStringLiteral("HY000"), 0, message}}, db::Error::Stage::Login);
}

// An OLE DB value as it is when plain; in double quotes (inner ones doubled) when it holds
// what would end or re-open the item, so that a ";" in a password or an address cannot add
// items of its own.
QString oledb_value(const QString& value) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) &&
                       !value.startsWith(QLatin1Char('\'')) && value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The Driver attribute: always braced, the usual form for names with spaces.
QString driver_attribute(const QString& driver) {
    QString braced = driver;
    braced.replace(QLatin1String("}"), QLatin1String("}}"));
    return QStringLiteral("Driver={") + braced + QLatin1Char('}');
}

// FreeTDS (1.3, as Debian ships it) reads a plain value up to the next ";" and a braced one
// up to the first "}" that a ";" or the end follows, without undoing "}}". So a value is
// braced only when it must be, and as it is; one holding "};" cannot be said at all, and is
// refused rather than let it end early and read its rest as attributes of its own.
QString freetds_attribute(const QString& key, const QString& value, const char* what) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')) &&
                       value.trimmed() == value;
    if (plain)
        return key + QLatin1Char('=') + value;
    if (value.contains(QLatin1String("};")))
        throw refusal(QStringLiteral("Il campo %1 contiene \"};\", che il driver FreeTDS non può "
                                     "ricevere.")
                          .arg(QLatin1String(what)));
    return key + QStringLiteral("={") + value + QLatin1Char('}');
}

} // namespace

namespace {

// What a driver knows of the connection string, by the family it belongs to.
enum class DriverFamily {
    FreeTds,
    Current, // ODBC Driver 18 for SQL Server, and any driver of Microsoft's it does not know
    Older,   // ODBC Driver 17, 13 (11), SQL Server Native Client 11.0 (10.0): no Encrypt=strict
    Legacy,  // "SQL Server" (sqlsrv32.dll): no tcp: prefix, no TrustServerCertificate
};

DriverFamily family_of(const QString& driver) {
    if (is_freetds_driver(driver))
        return DriverFamily::FreeTds;
    const QString name = driver.trimmed();
    if (name.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0 ||
        QFileInfo(name).fileName().compare(QLatin1String("sqlsrv32.dll"), Qt::CaseInsensitive) == 0)
        return DriverFamily::Legacy;
    if (name.startsWith(QLatin1String("SQL Server Native Client"), Qt::CaseInsensitive))
        return DriverFamily::Older;
    const QString odbc_driver = QStringLiteral("ODBC Driver ");
    if (name.startsWith(odbc_driver, Qt::CaseInsensitive)) {
        bool number = false;
        const int version = name.mid(odbc_driver.size()).section(QLatin1Char(' '), 0, 0).toInt(&number);
        if (number && version < 18)
            return DriverFamily::Older;
    }
    return DriverFamily::Current;
}

} // namespace

const QStringList& known_sql_server_drivers() {
    static const QStringList drivers{
        QStringLiteral("ODBC Driver 18 for SQL Server"), QStringLiteral("ODBC Driver 17 for SQL Server"),
        QStringLiteral("ODBC Driver 13 for SQL Server"), QStringLiteral("SQL Server Native Client 11.0"),
        QStringLiteral("SQL Server")};
    return drivers;
}

QStringList sql_server_drivers_newest_first(const QStringList& installed) {
    QStringList out;
    for (const QString& known : known_sql_server_drivers())
        if (installed.contains(known, Qt::CaseInsensitive))
            out << known;
    for (const QString& other : installed)
        if (!out.contains(other, Qt::CaseInsensitive))
            out << other;
    return out;
}

QString newest_sql_server_driver(const QStringList& installed) {
    for (const QString& known : known_sql_server_drivers())
        if (installed.contains(known, Qt::CaseInsensitive))
            return known;
    return known_sql_server_drivers().back();
}

bool is_freetds_driver(const QString& driver) {
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
           QFileInfo(driver).fileName().contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

QString windows_authentication_refusal(const QString& driver) {
    return QStringLiteral("[connection] authentication=windows vuole un driver ODBC di "
                          "Microsoft per SQL Server: il driver %1 (FreeTDS) qui non ha "
                          "l'autenticazione di Windows. Impostare authentication=sql con "
                          "l'utente e la password di un login di SQL Server, oppure installare "
                          "il driver di Microsoft e indicarlo in driver nella sezione "
                          "[connection].")
        .arg(driver);
}

QString oledb_connection_string(const ConnectionSettings& settings, const QString& database) {
    QStringList parts{QStringLiteral("Provider=SQLNCLI11.0")};
    if (settings.authentication == Authentication::Windows)
        parts << QStringLiteral("Integrated Security=SSPI")
              << QStringLiteral("Persist Security Info=False");
    else
        parts << QStringLiteral("Password=") + oledb_value(settings.password)
              << QStringLiteral("Persist Security Info=True")
              << QStringLiteral("User ID=") + oledb_value(settings.user);
    parts << QStringLiteral("Initial Catalog=") + oledb_value(database)
          << QStringLiteral("Data Source=") + oledb_value(settings.address + QLatin1Char('\\') +
                                                          kInstance + QLatin1Char(',') +
                                                          settings.port);
    return parts.join(QLatin1Char(';'));
}

QString odbc_connection_string(const ConnectionSettings& settings, const QString& database) {
    const QString& driver = settings.driver;
    const bool freetds = is_freetds_driver(driver);
    const auto attribute = [freetds](const QString& key, const QString& value, const char* what) {
        return freetds ? freetds_attribute(key, value, what) : db::odbc_attribute(key, value);
    };
    const DriverFamily family = family_of(driver);
    QStringList out{driver_attribute(driver)};

    // The port box holds a port, or the name of an instance the SQL Browser finds.
    const QString port_or_instance = settings.port.trimmed();
    const bool numbered = is_port(port_or_instance);
    const QString port = numbered ? port_or_instance : QString();
    const QString instance =
        settings.address + QLatin1Char('\\') +
        (numbered || port_or_instance.isEmpty() ? kInstance : port_or_instance);
    if (freetds) {
        // FreeTDS reads "host\instance,port" as an instance named "instance,port": the port
        // goes in its own attribute. With a port given it connects there and asks no SQL
        // Browser (UDP 1434); without one it asks the browser for the instance's port.
        out << attribute(QStringLiteral("Server"), instance, "indirizzo del server");
        if (!port.isEmpty())
            out << attribute(QStringLiteral("Port"), port, "porta");
    } else if (port.isEmpty()) {
        // The instance's port from the SQL Browser, as every driver of Microsoft's does it.
        out << attribute(QStringLiteral("Server"), instance, "indirizzo del server");
    } else if (family == DriverFamily::Legacy) {
        // The old driver's TCP/IP network library, which takes "address,port".
        out << attribute(QStringLiteral("Server"), settings.address + QLatin1Char(',') + port,
                         "indirizzo del server")
            << QStringLiteral("Network=DBMSSOCN");
    } else {
        // A port names the instance by itself: straight there over TCP, no SQL Browser.
        out << attribute(QStringLiteral("Server"),
                         QStringLiteral("tcp:") + settings.address + QLatin1Char(',') + port,
                         "indirizzo del server");
    }
    out << attribute(QStringLiteral("Database"), database, "nome del database");
    if (settings.authentication == Authentication::Windows) {
        if (freetds)
            throw refusal(windows_authentication_refusal(driver));
        out << QStringLiteral("Trusted_Connection=yes");
    } else {
        out << attribute(QStringLiteral("UID"), settings.user, "nome utente")
            << attribute(QStringLiteral("PWD"), settings.password, "password");
    }

    const Encryption& encryption = settings.encryption;
    const Encrypt e = encryption.encrypt;
    if (freetds) {
        // "request" still encrypts the login when the server offers TLS, as every SQL
        // Server does; "off" would send the password in the clear.
        out << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8")
            << QStringLiteral("Encryption=") + QLatin1String(e == Encrypt::No    ? "request"
                                                             : e == Encrypt::Yes ? "require"
                                                                                 : "strict");
    } else {
        if (e == Encrypt::Strict && family != DriverFamily::Current)
            throw refusal(QStringLiteral(
                              "Il driver ODBC \"%1\" non conosce encrypt=strict (TDS 8.0): "
                              "serve \"ODBC Driver 18 for SQL Server\", oppure encrypt=yes "
                              "nelle impostazioni di collegamento.")
                              .arg(driver));
        out << QStringLiteral("Encrypt=") + QLatin1String(e == Encrypt::No    ? "no"
                                                          : e == Encrypt::Yes ? "yes"
                                                                              : "strict");
        if (family != DriverFamily::Legacy)
            out << QStringLiteral("TrustServerCertificate=") +
                       QLatin1String(encryption.trust_server_certificate ? "yes" : "no");
    }
    return out.join(QLatin1Char(';'));
}

void open_connection(db::Connection& connection, const ConnectionSettings& settings,
                     const QString& database) {
    connection.open(odbc_connection_string(settings, database), kLoginTimeoutSeconds);
    connection.set_command_timeout(settings.statement_timeout_s);
    try {
        connection.execute(QStringLiteral("SET DATEFORMAT dmy"));
    } catch (...) {
        connection.close();
        throw;
    }
}

} // namespace server
