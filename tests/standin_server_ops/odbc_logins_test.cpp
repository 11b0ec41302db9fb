// Logins other than sa, through ODBC: who may log in, what IS_SRVROLEMEMBER and
// HAS_PERMS_BY_NAME answer, and SQL Server's refusals of the server statements a login
// lacks the rights for, with nothing changed on the server.
#include "db/db.h"
#include "odbc_text.h"
#include "tests/support/standin.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {

const QString kTemp = QStringLiteral(R"(C:\WIndows\Temp\)");
const QString kData =
    QStringLiteral(R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");
const QString kPassword = QStringLiteral("Secret-1:x");

std::vector<std::int32_t> natives(const db::Error& e) {
    std::vector<std::int32_t> out;
    for (const db::Diagnostic& d : e.records())
        out.push_back(d.native);
    return out;
}

using odbc_test::text;

class OdbcLogins : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.logins = {
            "# the run's least-privilege login, and logins each short of one right",
            "riapertura:" + kPassword + ":dbcreator,diskadmin,processadmin,db_backupoperator,"
                                        "db_datareader,db_datawriter",
            "nocreator:" + kPassword + ":diskadmin,processadmin,db_backupoperator",
            "nodisk:" + kPassword + ":dbcreator,processadmin,db_backupoperator",
            "nobackup:" + kPassword + ":dbcreator,diskadmin,processadmin",
            "admin:" + kPassword + ":sysadmin",
            "nobody:" + kPassword + ":",
        };
        server = std::make_unique<test_support::Standin>(options);
        server->run_script(QStringLiteral("CREATE DATABASE [ACME#2023]"));
        server->run_script(QStringLiteral("CREATE TABLE T (K int)\nGO\nINSERT INTO T VALUES (1)"),
                           QStringLiteral("ACME#2023"));
        server->run_script("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp +
                           "RIAPERTURA.bak' WITH INIT");
    }
    static void TearDownTestSuite() { server.reset(); }

    static db::Connection as(const QString& login, const QString& database = "master") {
        db::Connection c;
        c.open(server->odbc_connection_string(database, login,
                                              login == "sa" ? server->password() : kPassword));
        return c;
    }
    static QString scalar(db::Connection& c, const QString& sql) {
        db::RecordSet rs = c.query(sql);
        return text(rs.field(0));
    }
    static std::vector<QString> databases() {
        db::Connection sa = as("sa");
        std::vector<QString> out;
        for (db::RecordSet rs = sa.query("SELECT name FROM sys.databases ORDER BY name");
             !rs.eof(); rs.move_next())
            out.push_back(text(rs.field(0)));
        return out;
    }
    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(OdbcLogins, OnlyAKnownLoginWithItsOwnPasswordLogsIn) {
    EXPECT_EQ(scalar(*std::make_unique<db::Connection>(as("riapertura")), "SELECT SUSER_SNAME()"),
              "riapertura");
    EXPECT_EQ(scalar(*std::make_unique<db::Connection>(as("sa")), "SELECT SUSER_SNAME()"), "sa");
    // The login name is matched without regard to case, the password exactly.
    EXPECT_NO_THROW(as("RIAPERTURA"));
    for (const auto& [user, password] :
         std::vector<std::pair<QString, QString>>{{"riapertura", "secret-1:x"},
                                                  {"riapertura", server->password()},
                                                  {"sa", kPassword},
                                                  {"stranger", kPassword}}) {
        db::Connection c;
        try {
            c.open(server->odbc_connection_string("master", user, password));
            ADD_FAILURE() << user.toStdString() << " logged in with a wrong password";
        } catch (const db::Error& e) {
            const std::vector<std::int32_t> n = natives(e);
            EXPECT_NE(std::find(n.begin(), n.end(), 18456), n.end()) << user.toStdString();
            EXPECT_TRUE(e.description().contains("Login failed for user '" + user + "'."));
        }
    }
}

TEST_F(OdbcLogins, IsSrvRoleMemberTellsMembershipNotPermissions) {
    struct Case {
        QString login, expression, expected;
    };
    const std::vector<Case> cases = {
        {"sa", "IS_SRVROLEMEMBER('sysadmin')", "1"},
        {"sa", "IS_SRVROLEMEMBER('dbcreator')", "0"}, // membership, not what sysadmin may do
        {"admin", "IS_SRVROLEMEMBER('SysAdmin')", "1"},
        {"riapertura", "IS_SRVROLEMEMBER('sysadmin')", "0"},
        {"riapertura", "IS_SRVROLEMEMBER('dbcreator')", "1"},
        {"riapertura", "IS_SRVROLEMEMBER(N'diskadmin')", "1"},
        {"riapertura", "IS_SRVROLEMEMBER('processadmin')", "1"},
        {"riapertura", "IS_SRVROLEMEMBER('public')", "1"},
        {"riapertura", "IS_SRVROLEMEMBER('db_backupoperator')", "NULL"}, // not a server role
        {"riapertura", "IS_SRVROLEMEMBER('no such role')", "NULL"},
        {"nodisk", "IS_SRVROLEMEMBER('diskadmin')", "0"},
        {"sa", "IS_SRVROLEMEMBER('diskadmin', 'riapertura')", "1"},
        {"sa", "IS_SRVROLEMEMBER('diskadmin', 'nodisk')", "0"},
        {"sa", "IS_SRVROLEMEMBER('diskadmin', 'stranger')", "NULL"},
    };
    for (const Case& c : cases) {
        db::Connection cn = as(c.login);
        EXPECT_EQ(scalar(cn, "SELECT " + c.expression), c.expected)
            << c.login.toStdString() << ": " << c.expression.toStdString();
    }
}

TEST_F(OdbcLogins, HasPermsByNameAnswersForTheServerAndForADatabase) {
    struct Case {
        QString login, arguments, expected;
    };
    const std::vector<Case> cases = {
        {"sa", "NULL, NULL, 'CREATE ANY DATABASE'", "1"},
        {"sa", "N'ACME#2023', 'DATABASE', 'BACKUP DATABASE'", "1"},
        {"riapertura", "NULL, NULL, 'CREATE ANY DATABASE'", "1"},
        {"riapertura", "NULL, NULL, 'ALTER ANY CONNECTION'", "1"},
        {"riapertura", "NULL, NULL, 'ALTER RESOURCES'", "1"},
        {"riapertura", "NULL, NULL, 'VIEW SERVER STATE'", "1"},
        {"riapertura", "NULL, NULL, 'CONTROL SERVER'", "0"},
        {"riapertura", "N'ACME#2023', 'DATABASE', 'BACKUP DATABASE'", "1"},
        {"riapertura", "N'ACME#2023', 'DATABASE', 'ALTER'", "1"}, // ALTER ANY DATABASE
        {"riapertura", "N'acme#2023', N'database', N'select'", "1"},
        {"riapertura", "NULL, 'DATABASE', 'BACKUP DATABASE'", "1"}, // the current one
        {"riapertura", "N'NOPE#2023', 'DATABASE', 'BACKUP DATABASE'", "NULL"},
        {"riapertura", "NULL, NULL, 'NOT A PERMISSION'", "NULL"},
        {"nocreator", "NULL, NULL, 'CREATE ANY DATABASE'", "0"},
        {"nocreator", "N'ACME#2023', 'DATABASE', 'ALTER'", "0"},
        {"nobackup", "N'ACME#2023', 'DATABASE', 'BACKUP DATABASE'", "0"},
        {"nobody", "NULL, NULL, 'ALTER ANY CONNECTION'", "0"},
        {"nobody", "NULL, NULL, 'VIEW ANY DATABASE'", "1"}, // public's
    };
    for (const Case& c : cases) {
        db::Connection cn = as(c.login);
        EXPECT_EQ(scalar(cn, "SELECT HAS_PERMS_BY_NAME(" + c.arguments + ")"), c.expected)
            << c.login.toStdString() << ": " << c.arguments.toStdString();
    }
}

TEST_F(OdbcLogins, AStatementWithoutItsRightIsRefusedAsSqlServerRefusesItAndChangesNothing) {
    const QString restore_new = "RESTORE DATABASE [ACME#2024] FROM DISK = N'" + kTemp +
                                "RIAPERTURA.bak' WITH FILE = 1, MOVE N'ACME#2023' TO N'" + kData +
                                "ACME#2024', MOVE N'ACME#2023_log' TO N'" + kData +
                                "ACME#2024_log.ldf', NOUNLOAD, STATS = 10";
    const QString device = kTemp + "OTHER.Bak";
    db::Connection bystander = as("sa");
    const QString bystander_spid = scalar(bystander, "SELECT @@SPID");
    struct Case {
        QString login, statement;
        std::vector<std::int32_t> numbers;
        QString first_text;
    };
    const std::vector<Case> cases = {
        {"nobackup", "BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp + "NOBACKUP.bak' WITH INIT",
         {262, 3013}, "BACKUP DATABASE permission denied in database 'ACME#2023'."},
        {"nocreator", "RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "RIAPERTURA.bak'",
         {262, 3013}, "CREATE DATABASE permission denied in database 'master'."},
        {"nocreator", restore_new, {262, 3013},
         "CREATE DATABASE permission denied in database 'master'."},
        {"nobody",
         "RESTORE DATABASE [ACME#2023] FROM DISK = N'" + kTemp + "RIAPERTURA.bak' WITH REPLACE",
         {3110, 3013}, "User does not have permission to RESTORE database 'ACME#2023'."},
        {"nocreator", "ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE",
         {5011, 5069},
         "User does not have permission to alter database 'ACME#2023', the database does not "
         "exist, or the database is not in a state that allows access checks."},
        {"nodisk",
         "EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = N'" + device +
             "', @physicalname = N'" + device + "'",
         {15247}, "User does not have permission to perform this action."},
        {"nocreator", "CREATE DATABASE [NEW#2024]", {262},
         "CREATE DATABASE permission denied in database 'master'."},
        {"nobody", "KILL " + bystander_spid, {6102},
         "User does not have permission to use the KILL statement."},
        {"nobody", "DROP DATABASE [ACME#2023]", {3701},
         "Cannot drop the database 'ACME#2023', because it does not exist or you do not have "
         "permission."},
    };
    const std::vector<QString> before = databases();
    for (const Case& c : cases) {
        db::Connection cn = as(c.login);
        try {
            cn.execute(c.statement);
            ADD_FAILURE() << c.login.toStdString() << " ran " << c.statement.toStdString();
        } catch (const db::Error& e) {
            // The driver may list a statement's messages by severity rather than in order.
            std::vector<std::int32_t> got = natives(e), wanted = c.numbers;
            std::sort(got.begin(), got.end());
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(got, wanted) << c.statement.toStdString();
            QString first;
            for (const db::Diagnostic& d : e.records())
                if (d.native == c.numbers.front())
                    first = d.message;
            EXPECT_EQ(first.toStdString(), c.first_text.toStdString());
        }
    }
    EXPECT_EQ(scalar(bystander, "SELECT @@SPID"), bystander_spid); // not killed
    db::Connection sa = as("sa");
    EXPECT_EQ(databases(), before);
    EXPECT_EQ(sa.query("SELECT * FROM sys.backup_devices").row_count(), 0);
    EXPECT_EQ(scalar(sa, "SELECT user_access_desc FROM sys.databases WHERE name = N'ACME#2023'"),
              "MULTI_USER");
    try { // the refused backup wrote no file
        sa.query("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "NOBACKUP.bak'");
        ADD_FAILURE() << "a refused backup left a file";
    } catch (const db::Error& e) {
        EXPECT_EQ(natives(e), (std::vector<std::int32_t>{3201, 3013}));
    }
}

TEST_F(OdbcLogins, TheLeastPrivilegeLoginRunsEveryServerStatementOfTheYearOpening) {
    db::Connection master = as("riapertura");
    master.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp +
                   "LEAST.bak' WITH NOFORMAT, INIT, NAME = N'ACME#2023-Completo Database Backup', "
                   "SKIP, NOREWIND, NOUNLOAD, STATS = 10");
    {
        db::Connection old_year = as("riapertura", "ACME#2023");
        EXPECT_EQ(old_year.query("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "LEAST.bak'")
                      .row_count(),
                  2);
    }
    const QString device = kTemp + "LEAST.Bak";
    master.execute("IF NOT EXISTS (SELECT * FROM sys.backup_devices WHERE physical_name = N'" +
                   device + "') EXEC master.dbo.sp_addumpdevice @devtype = N'disk', "
                            "@logicalname = N'" + device + "', @physicalname = N'" + device + "'");
    master.execute("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    {
        // Another client takes the single session: the run ends it.
        db::Connection other = as("sa", "ACME#2023");
        master.execute("KILL " + scalar(other, "SELECT @@SPID"));
        EXPECT_THROW(other.query("SELECT 1"), db::Error);
    }
    master.execute("ALTER DATABASE [ACME#2023] SET MULTI_USER WITH ROLLBACK IMMEDIATE");
    master.execute("RESTORE DATABASE [LEAST#2024] FROM DISK = N'" + kTemp +
                   "LEAST.bak' WITH FILE = 1, MOVE N'ACME#2023' TO N'" + kData +
                   "LEAST#2024', MOVE N'ACME#2023_log' TO N'" + kData +
                   "LEAST#2024_log.ldf', NOUNLOAD, STATS = 10");
    {
        db::Connection new_year = as("riapertura", "LEAST#2024");
        EXPECT_EQ(scalar(new_year, "SELECT COUNT(*) FROM T"), "1");
    }
    as("sa").execute("DROP DATABASE [LEAST#2024]");
}

} // namespace

namespace {

TEST(LoginsFile, AFaultyLineStopsTheServerNamingTheLine) {
    for (const QString& line : {QStringLiteral("riapertura:Secret-1:dbcreator,superuser"),
                                QStringLiteral("riapertura-without-password"),
                                QStringLiteral("riapertura::dbcreator"),
                                QStringLiteral("sa:Another-1:sysadmin")}) {
        test_support::StandinOptions options;
        options.logins = {"# comment", line};
        try {
            test_support::Standin server(options);
            ADD_FAILURE() << "started with " << line.toStdString();
        } catch (const test_support::StandinError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains("logins.txt:2: "))
                << e.what();
        }
    }
}

} // namespace
