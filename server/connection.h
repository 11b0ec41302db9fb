// The one connection string every connection of the program uses, differing only in the
// database it names: the ODBC form the driver is given, and the OLE DB form of the same
// settings.
#pragma once

#include "db/db.h"

#include <QString>
#include <QStringList>

namespace server {

inline constexpr int kLoginTimeoutSeconds = 15;

// [connection] encrypt. SQL Server encrypts the login whatever is asked (a server that
// has no certificate makes one); beyond the login:
enum class Encrypt {
    No,     // the rest travels clear, unless the server forces encryption
    Yes,    // the whole connection is encrypted, or it is not made
    Strict, // TLS before anything else (TDS 8.0); the driver must support it
};

struct Encryption {
    Encrypt encrypt = Encrypt::Yes;
    // [connection] trust_server_certificate: an Express instance's own certificate is
    // self-signed, so by default it is taken as it is.
    bool trust_server_certificate = true;
};
// How the program logs in: as a SQL Server login with its password, or as the Windows
// account it runs under (no password read or sent).
enum class Authentication { Sql, Windows };

inline const QString kDefaultUser = QStringLiteral("sa");

// What every opening needs besides the database: the window's address and port as they
// stand, and the installation's settings.
struct ConnectionSettings {
    QString address;
    QString port;
    QString password; // from the settings file; never shown, logged or traced
    QString driver;   // ODBC driver name or path ([connection] driver)
    int statement_timeout_s = 0; // every statement's command time-out; 0 for none
    Encryption encryption = {};
    QString user = kDefaultUser; // [connection] user
    Authentication authentication = Authentication::Sql;
};

// The ODBC connection string for the configured driver (settings.driver), naming
// `database`. Throws db::Error (a failed login) for a value that the driver cannot be
// given intact, or an encryption it does not know. The server: "tcp:<address>,<port>" with
// a port, "<address>\SQLEXPRESS" (found through the SQL Browser) without; the old
// "SQL Server" driver takes "<address>,<port>" over its TCP/IP library (Network=DBMSSOCN).
// The encryption goes in each driver's own keywords: FreeTDS's Encryption= (request,
// require, strict); Microsoft's drivers' Encrypt= (strict only from Driver 18 on) and
// TrustServerCertificate= (not the old "SQL Server" driver's, which checks the certificate
// whenever it encrypts). FreeTDS checks a certificate only against a CA file of its own
// configuration (freetds.conf).
QString odbc_connection_string(const ConnectionSettings& settings, const QString& database);

// The same settings in the OLE DB form the program has always shown:
// Provider=SQLNCLI11.0;Password=..;Persist Security Info=True;User ID=<user>;
// Initial Catalog=<database>;Data Source=<address>\SQLEXPRESS,<port>
// and with Windows authentication, in place of the password and the user:
// Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;
// Initial Catalog=<database>;Data Source=<address>\SQLEXPRESS,<port>
// A value holding ";" or a quote, or with blanks around it, is quoted.
QString oledb_connection_string(const ConnectionSettings& settings, const QString& database);

// True for the FreeTDS driver, by name or by the path of its library.
bool is_freetds_driver(const QString& driver);

// Microsoft's SQL Server drivers for Windows that the program knows, newest first:
// "ODBC Driver 18 for SQL Server", 17 and 13, "SQL Server Native Client 11.0", and
// "SQL Server", the one every Windows has.
const QStringList& known_sql_server_drivers();
// Of the installed drivers, the newest that known_sql_server_drivers() names; "SQL Server"
// when none is.
QString newest_sql_server_driver(const QStringList& installed);
// The installed drivers for a choice: the known ones newest first, then the others as given.
QStringList sql_server_drivers_newest_first(const QStringList& installed);

// What an operator is told when Windows authentication is asked of the FreeTDS driver.
QString windows_authentication_refusal(const QString& driver);

// Opens `connection` on `database` (login time-out kLoginTimeoutSeconds), gives it the
// settings' command time-out, then runs SET DATEFORMAT dmy. Throws db::Error; its texts never hold the password.
void open_connection(db::Connection& connection, const ConnectionSettings& settings,
                     const QString& database);

} // namespace server
