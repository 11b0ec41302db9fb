#include "db/odbc_string.h"
#include "server/connection.h"
#include "tests/support/case_name.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

namespace {

using server::ConnectionSettings;

struct OledbCase {
    const char* address;
    const char* port;
    const char* password;
    const char* database;
    const char* expected;
};

class ConnectionString : public testing::TestWithParam<OledbCase> {};

TEST_P(ConnectionString, HasTheSixItemsInOrder) {
    const OledbCase& c = GetParam();
    const ConnectionSettings s{c.address, c.port, QString::fromUtf8(c.password), "FreeTDS"};
    EXPECT_EQ(server::oledb_connection_string(s, QString::fromUtf8(c.database)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionString,
    testing::Values(
        OledbCase{"127.0.0.1", "1433", "pw", "MASTER",
                  "Provider=SQLNCLI11.0;Password=pw;Persist Security Info=True;User ID=sa;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433"},
        OledbCase{"192.168.1.20", "50123", "S3cret!", "ACME#2024",
                  "Provider=SQLNCLI11.0;Password=S3cret!;Persist Security Info=True;User ID=sa;"
                  "Initial Catalog=ACME#2024;Data Source=192.168.1.20\\SQLEXPRESS,50123"},
        // An empty port box leaves the data source ending in the comma.
        OledbCase{"127.0.0.1", "", "pw", "MASTER",
                  "Provider=SQLNCLI11.0;Password=pw;Persist Security Info=True;User ID=sa;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,"},
        OledbCase{"server", "1433", "", "Caffè Rossi#2023",
                  "Provider=SQLNCLI11.0;Password=;Persist Security Info=True;User ID=sa;"
                  "Initial Catalog=Caffè Rossi#2023;Data Source=server\\SQLEXPRESS,1433"},
        // A ";" in a value is quoted, so that it cannot add an item of its own.
        OledbCase{"127.0.0.1", "1433", "a;User ID=x", "MASTER",
                  "Provider=SQLNCLI11.0;Password=\"a;User ID=x\";Persist Security Info=True;"
                  "User ID=sa;Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433"},
        OledbCase{"127.0.0.1", "1433", "say \"hi\"", "X';Y",
                  "Provider=SQLNCLI11.0;Password=\"say \"\"hi\"\"\";Persist Security Info=True;"
                  "User ID=sa;Initial Catalog=\"X';Y\";Data Source=127.0.0.1\\SQLEXPRESS,1433"}),
    [](const testing::TestParamInfo<OledbCase>& info) {
        const OledbCase& c = info.param;
        return test_support::case_name({c.address, c.port, c.password, c.database});
    });

struct OdbcCase {
    const char* driver;
    const char* port;
    const char* expected;
};

class OdbcTranslation : public testing::TestWithParam<OdbcCase> {};

TEST_P(OdbcTranslation, NamesTheDriverServerAndLogin) {
    const OdbcCase& c = GetParam();
    const ConnectionSettings s{"127.0.0.1", c.port, "pw", c.driver};
    EXPECT_EQ(server::odbc_connection_string(s, "ACME#2024"), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcTranslation,
    testing::Values(
        OdbcCase{"FreeTDS", "1433",
                 "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Port=1433;Database=ACME#2024;"
                 "UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require"},
        OdbcCase{"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "50000",
                 "Driver={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};"
                 "Server=127.0.0.1\\SQLEXPRESS;Port=50000;Database=ACME#2024;UID=sa;PWD=pw;"
                 "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require"},
        // No port: no Port attribute; what the driver then does is the opener's to report.
        OdbcCase{"FreeTDS", "",
                 "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Database=ACME#2024;UID=sa;PWD=pw;"
                 "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require"},
        // Microsoft's drivers: a port is reached over TCP straight; without one the SQL
        // Browser finds the instance. The old "SQL Server" driver takes the port through its
        // TCP/IP library and knows no TrustServerCertificate.
        OdbcCase{"ODBC Driver 18 for SQL Server", "1433",
                 "Driver={ODBC Driver 18 for SQL Server};Server=tcp:127.0.0.1,1433;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"ODBC Driver 18 for SQL Server", "",
                 "Driver={ODBC Driver 18 for SQL Server};Server=127.0.0.1\\SQLEXPRESS;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"ODBC Driver 17 for SQL Server", "1433",
                 "Driver={ODBC Driver 17 for SQL Server};Server=tcp:127.0.0.1,1433;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"ODBC Driver 13 for SQL Server", "50123",
                 "Driver={ODBC Driver 13 for SQL Server};Server=tcp:127.0.0.1,50123;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"SQL Server Native Client 11.0", "1433",
                 "Driver={SQL Server Native Client 11.0};Server=tcp:127.0.0.1,1433;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"SQL Server Native Client 11.0", "",
                 "Driver={SQL Server Native Client 11.0};Server=127.0.0.1\\SQLEXPRESS;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        // The port box may name an instance instead, which the SQL Browser finds.
        OdbcCase{"ODBC Driver 17 for SQL Server", "CONTABILITA",
                 "Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1\\CONTABILITA;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"FreeTDS", "CONTABILITA",
                 "Driver={FreeTDS};Server=127.0.0.1\\CONTABILITA;Database=ACME#2024;UID=sa;"
                 "PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require"},
        OdbcCase{"SQL Server", "1433",
                 "Driver={SQL Server};Server=127.0.0.1,1433;Network=DBMSSOCN;Database=ACME#2024;"
                 "UID=sa;PWD=pw;Encrypt=yes"},
        OdbcCase{"SQL Server", "",
                 "Driver={SQL Server};Server=127.0.0.1\\SQLEXPRESS;Database=ACME#2024;UID=sa;"
                 "PWD=pw;Encrypt=yes"}),
    [](const testing::TestParamInfo<OdbcCase>& info) {
        return test_support::case_name({info.param.driver, info.param.port});
    });

// [connection] encrypt and trust_server_certificate, each in the driver's own keyword.
TEST(OdbcTranslation, EncryptionReachesEachDriverInItsKeyword) {
    using server::Encrypt;
    const struct {
        const char* driver;
        Encrypt encrypt;
        bool trust;
        const char* expected_tail;
    } cases[] = {
        {"FreeTDS", Encrypt::No, true, ";Encryption=request"},
        {"FreeTDS", Encrypt::Yes, true, ";Encryption=require"},
        {"FreeTDS", Encrypt::Strict, false, ";Encryption=strict"},
        {"ODBC Driver 18 for SQL Server", Encrypt::No, true,
         ";Encrypt=no;TrustServerCertificate=yes"},
        {"ODBC Driver 18 for SQL Server", Encrypt::Yes, false,
         ";Encrypt=yes;TrustServerCertificate=no"},
        {"ODBC Driver 18 for SQL Server", Encrypt::Strict, true,
         ";Encrypt=strict;TrustServerCertificate=yes"},
        {"ODBC Driver 17 for SQL Server", Encrypt::No, false,
         ";Encrypt=no;TrustServerCertificate=no"},
        {"SQL Server Native Client 11.0", Encrypt::Yes, true,
         ";Encrypt=yes;TrustServerCertificate=yes"},
        {"SQL Server", Encrypt::No, true, ";Encrypt=no"},
        {"SQL Server", Encrypt::Yes, false, ";Encrypt=yes"},
    };
    for (const auto& c : cases) {
        ConnectionSettings s{"127.0.0.1", "1433", "pw", c.driver};
        s.encryption = {c.encrypt, c.trust};
        const QString odbc = server::odbc_connection_string(s, "MASTER");
        EXPECT_TRUE(odbc.endsWith(QString::fromUtf8(c.expected_tail))) << odbc.toStdString();
        EXPECT_EQ(odbc.count(QStringLiteral("ncrypt")), 1) << odbc.toStdString();
    }
}

// Strict (TDS 8.0) belongs to Driver 18: an older driver would quietly connect otherwise.
TEST(OdbcTranslation, StrictEncryptionIsRefusedToADriverThatDoesNotKnowIt) {
    for (const char* driver : {"ODBC Driver 17 for SQL Server", "ODBC Driver 13 for SQL Server",
                               "SQL Server Native Client 11.0", "SQL Server"}) {
        ConnectionSettings s{"127.0.0.1", "1433", "pw", driver};
        s.encryption = {server::Encrypt::Strict, true};
        try {
            server::odbc_connection_string(s, "MASTER");
            ADD_FAILURE() << "strict given to " << driver;
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.at_login());
            EXPECT_TRUE(e.description().contains(driver)) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains("ODBC Driver 18 for SQL Server"));
        }
    }
}

// What an office has installed decides the driver: the newest the program knows.
TEST(DriverChoice, TheNewestInstalledOfMicrosoftsDriversIsTaken) {
    const struct {
        QStringList installed;
        const char* chosen;
        QStringList listed;
    } cases[] = {
        {{"SQL Server", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
         "ODBC Driver 18 for SQL Server",
         {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", "SQL Server"}},
        {{"SQL Server", "ODBC Driver 13 for SQL Server", "Microsoft Access Driver (*.mdb)"},
         "ODBC Driver 13 for SQL Server",
         {"ODBC Driver 13 for SQL Server", "SQL Server", "Microsoft Access Driver (*.mdb)"}},
        {{"SQL Server Native Client 11.0", "SQL Server"},
         "SQL Server Native Client 11.0",
         {"SQL Server Native Client 11.0", "SQL Server"}},
        {{"sql server"}, "SQL Server", {"SQL Server"}},
        {{}, "SQL Server", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.join(", ").toStdString());
        EXPECT_EQ(server::newest_sql_server_driver(c.installed), QString(c.chosen));
        EXPECT_EQ(server::sql_server_drivers_newest_first(c.installed), c.listed);
    }
}

// An attribute as FreeTDS 1.3 reads it: a plain value runs to the next ";", a braced one to
// the first "}" that a ";" or the end follows, with nothing undone inside.
std::optional<QString> freetds_lookup(const QString& s, const QString& key) {
    std::optional<QString> found;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype eq = s.indexOf('=', i);
        if (eq < 0)
            break;
        const QString name = s.mid(i, eq - i);
        qsizetype end;
        QString value;
        if (eq + 1 < s.size() && s[eq + 1] == '{') {
            end = eq + 2;
            while (end < s.size() && !(s[end] == '}' && (end + 1 == s.size() || s[end + 1] == ';')))
                ++end;
            value = s.mid(eq + 2, end - eq - 2);
            ++end;
        } else {
            end = s.indexOf(';', eq + 1);
            if (end < 0)
                end = s.size();
            value = s.mid(eq + 1, end - eq - 1);
        }
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            found = value;
        i = end + 1;
    }
    return found;
}

TEST(OdbcTranslation, HostileValuesStayInsideTheirAttributes) {
    const struct {
        const char* password;
        const char* database;
        const char* address;
    } cases[] = {
        {"p;UID=other", "db", "127.0.0.1"},       {"}{x}", "A}B", "127.0.0.1"},
        {"{lead", "X'Y", "host;Database=master"}, {" spaced ", "Società#2024", "127.0.0.1"},
        {"\"quoted\"", "a=b", "127.0.0.1"},
    };
    const struct {
        const char* driver;
        std::optional<QString> (*lookup)(const QString&, const QString&);
    } drivers[] = {{"FreeTDS", freetds_lookup}, {"ODBC Driver 18 for SQL Server", db::odbc_lookup}};
    for (const auto& d : drivers) {
        for (const auto& c : cases) {
            const ConnectionSettings s{QString::fromUtf8(c.address), "1433",
                                       QString::fromUtf8(c.password), d.driver};
            const QString odbc = server::odbc_connection_string(s, QString::fromUtf8(c.database));
            SCOPED_TRACE(odbc.toStdString());
            EXPECT_EQ(d.lookup(odbc, "PWD"), QString::fromUtf8(c.password));
            EXPECT_EQ(d.lookup(odbc, "Database"), QString::fromUtf8(c.database));
            EXPECT_EQ(d.lookup(odbc, "UID"), QString("sa"));
            EXPECT_EQ(d.lookup(odbc, "Driver"), QString(d.driver));
            QString server_value = *d.lookup(odbc, "Server");
            server_value.remove(QRegularExpression("^tcp:"));
            EXPECT_TRUE(server_value.startsWith(QString::fromUtf8(c.address)));
        }
    }
}

TEST(OdbcTranslation, AValueFreeTdsCannotReadIntactIsRefused) {
    for (const char* password : {"x};UID=other", "pre};post"}) {
        const ConnectionSettings s{"127.0.0.1", "1433", password, "FreeTDS"};
        try {
            server::odbc_connection_string(s, "MASTER");
            ADD_FAILURE() << "a string was made for " << password;
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.at_login());
            EXPECT_TRUE(e.description().contains("password"));
            EXPECT_FALSE(e.description().contains(password));
        }
    }
    // The SQL Server drivers undo "}}", so there the same value goes through.
    const ConnectionSettings s{"127.0.0.1", "1433", "x};UID=other", "SQL Server"};
    const QString odbc = server::odbc_connection_string(s, "MASTER");
    EXPECT_EQ(db::odbc_lookup(odbc, "PWD"), QString("x};UID=other"));
}

} // namespace

namespace {

// The login follows [connection] user and authentication, in both forms of the string.
struct LoginCase {
    const char* driver;
    server::Authentication authentication;
    const char* user;
    const char* oledb;
    const char* odbc; // nullptr: refused
};

class LoginForms : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginForms, TheUserOrTheWindowsAccountIsWhatLogsIn) {
    const LoginCase& c = GetParam();
    ConnectionSettings s{"127.0.0.1", "1433", "pw", c.driver};
    s.user = QString::fromUtf8(c.user);
    s.authentication = c.authentication;
    EXPECT_EQ(server::oledb_connection_string(s, "MASTER"), QString::fromUtf8(c.oledb));
    if (c.odbc) {
        EXPECT_EQ(server::odbc_connection_string(s, "MASTER"), QString::fromUtf8(c.odbc));
        return;
    }
    try {
        server::odbc_connection_string(s, "MASTER");
        ADD_FAILURE() << "Windows authentication given to " << c.driver;
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.at_login());
        EXPECT_TRUE(e.description().contains("non ha l'autenticazione di Windows"))
            << e.description().toStdString();
        EXPECT_FALSE(e.description().contains("pw"));
    }
}

using server::Authentication;
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginForms,
    testing::Values(
        LoginCase{"FreeTDS", Authentication::Sql, "riapertura",
                  "Provider=SQLNCLI11.0;Password=pw;Persist Security Info=True;User ID=riapertura;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Port=1433;Database=MASTER;"
                  "UID=riapertura;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require"},
        // A user name that would add an item of its own is quoted like any value.
        LoginCase{"ODBC Driver 17 for SQL Server", Authentication::Sql,
                  "a;Integrated Security=SSPI",
                  "Provider=SQLNCLI11.0;Password=pw;Persist Security Info=True;"
                  "User ID=\"a;Integrated Security=SSPI\";Initial Catalog=MASTER;"
                  "Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  "Driver={ODBC Driver 17 for SQL Server};Server=tcp:127.0.0.1,1433;"
                  "Database=MASTER;UID={a;Integrated Security=SSPI};PWD=pw;Encrypt=yes;"
                  "TrustServerCertificate=yes"},
        LoginCase{"ODBC Driver 17 for SQL Server", Authentication::Windows, "ignored",
                  "Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  "Driver={ODBC Driver 17 for SQL Server};Server=tcp:127.0.0.1,1433;"
                  "Database=MASTER;Trusted_Connection=yes;Encrypt=yes;TrustServerCertificate=yes"},
        LoginCase{"ODBC Driver 18 for SQL Server", Authentication::Windows, "sa",
                  "Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  "Driver={ODBC Driver 18 for SQL Server};Server=tcp:127.0.0.1,1433;"
                  "Database=MASTER;Trusted_Connection=yes;Encrypt=yes;"
                  "TrustServerCertificate=yes"},
        LoginCase{"SQL Server", Authentication::Windows, "sa",
                  "Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  "Driver={SQL Server};Server=127.0.0.1,1433;Network=DBMSSOCN;Database=MASTER;"
                  "Trusted_Connection=yes;Encrypt=yes"},
        LoginCase{"FreeTDS", Authentication::Windows, "sa",
                  "Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  nullptr},
        LoginCase{"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", Authentication::Windows, "sa",
                  "Provider=SQLNCLI11.0;Integrated Security=SSPI;Persist Security Info=False;"
                  "Initial Catalog=MASTER;Data Source=127.0.0.1\\SQLEXPRESS,1433",
                  nullptr}),
    [](const testing::TestParamInfo<LoginCase>& info) {
        const LoginCase& c = info.param;
        return test_support::case_name(
            {c.driver, c.authentication == Authentication::Windows ? "windows" : "sql", c.user});
    });

} // namespace
