#include "db/odbc_string.h"
#include "server/connection.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(server::connection_string(s, QString::fromUtf8(c.database)),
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
                  "User ID=sa;Initial Catalog=\"X';Y\";Data Source=127.0.0.1\\SQLEXPRESS,1433"}));

struct OdbcCase {
    const char* driver;
    const char* port;
    const char* expected;
};

class OdbcTranslation : public testing::TestWithParam<OdbcCase> {};

TEST_P(OdbcTranslation, NamesTheDriverServerAndLogin) {
    const OdbcCase& c = GetParam();
    const ConnectionSettings s{"127.0.0.1", c.port, "pw", c.driver};
    const QString oledb = server::connection_string(s, "ACME#2024");
    EXPECT_EQ(server::odbc_connection_string(oledb, c.driver), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcTranslation,
    testing::Values(
        OdbcCase{"FreeTDS", "1433",
                 "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Port=1433;Database=ACME#2024;"
                 "UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8"},
        OdbcCase{"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "50000",
                 "Driver={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};"
                 "Server=127.0.0.1\\SQLEXPRESS;Port=50000;Database=ACME#2024;UID=sa;PWD=pw;"
                 "TDS_Version=7.4;ClientCharset=UTF-8"},
        // No port: no Port attribute; what the driver then does is the opener's to report.
        OdbcCase{"FreeTDS", "",
                 "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Database=ACME#2024;UID=sa;PWD=pw;"
                 "TDS_Version=7.4;ClientCharset=UTF-8"},
        OdbcCase{"ODBC Driver 17 for SQL Server", "1433",
                 "Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1\\SQLEXPRESS,1433;"
                 "Database=ACME#2024;UID=sa;PWD=pw"},
        OdbcCase{"ODBC Driver 18 for SQL Server", "1433",
                 "Driver={ODBC Driver 18 for SQL Server};Server=127.0.0.1\\SQLEXPRESS,1433;"
                 "Database=ACME#2024;UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes"},
        OdbcCase{"SQL Server", "",
                 "Driver={SQL Server};Server=127.0.0.1\\SQLEXPRESS,;Database=ACME#2024;UID=sa;"
                 "PWD=pw"}));

TEST(OdbcTranslation, HostileValuesStayInsideTheirAttributes) {
    const struct {
        const char* password;
        const char* database;
        const char* address;
    } cases[] = {
        {"p;UID=other", "db", "127.0.0.1"},
        {"}{;}", "A}B;C", "127.0.0.1"},
        {"\"quoted\"", "X'Y", "host;Database=master"},
        {" spaced ", "Società#2024", "127.0.0.1"},
    };
    for (const char* driver : {"FreeTDS", "ODBC Driver 18 for SQL Server"}) {
        for (const auto& c : cases) {
            const ConnectionSettings s{QString::fromUtf8(c.address), "1433",
                                       QString::fromUtf8(c.password), driver};
            const QString odbc = server::odbc_connection_string(
                server::connection_string(s, QString::fromUtf8(c.database)), driver);
            SCOPED_TRACE(odbc.toStdString());
            EXPECT_EQ(db::odbc_lookup(odbc, "PWD"), QString::fromUtf8(c.password));
            EXPECT_EQ(db::odbc_lookup(odbc, "Database"), QString::fromUtf8(c.database));
            EXPECT_EQ(db::odbc_lookup(odbc, "UID"), QString("sa"));
            EXPECT_EQ(db::odbc_lookup(odbc, "Driver"), QString(driver));
            EXPECT_TRUE(db::odbc_lookup(odbc, "Server")->startsWith(QString::fromUtf8(c.address)));
        }
    }
}

} // namespace
