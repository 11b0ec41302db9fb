// What SQL Server leaves to its configuration and the stand-in takes the unkind way, each
// on its own through ODBC: a login whose default language is Italiano gets its messages in
// Italian, a login without VIEW SERVER STATE sees only its own session, a database may have
// several data and log files, and msdb keeps the history of every backup.
#include "db/db.h"
#include "odbc_text.h"
#include "tests/support/standin.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Secret-1:x");
const QString kTemp = QStringLiteral(R"(C:\WIndows\Temp\)");
const QString kData =
    QStringLiteral(R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");

using odbc_test::text;

db::Connection open_as(const test_support::Standin& server, const QString& login,
                       const QString& database = QStringLiteral("master")) {
    db::Connection c;
    c.open(server.odbc_connection_string(database, login,
                                         login == "sa" ? server.password() : kPassword));
    return c;
}

QString scalar(db::Connection& c, const QString& sql) {
    db::RecordSet rs = c.query(sql);
    return text(rs.field(0));
}

// The error record of a statement that must fail: the one numbered `native`, else the
// first.
db::Diagnostic failure_of(db::Connection& c, const QString& sql, std::int32_t native = 0) {
    try {
        c.execute(sql);
    } catch (const db::Error& e) {
        for (const db::Diagnostic& d : e.records())
            if (d.native == native)
                return d;
        for (const db::Diagnostic& d : e.records())
            if (!d.sqlstate.startsWith(QLatin1String("01")))
                return d;
        return e.records().empty() ? db::Diagnostic{} : e.records().front();
    }
    ADD_FAILURE() << "did not fail: " << sql.toStdString();
    return {};
}

class OdbcItalianServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--language"), QStringLiteral("Italiano")};
        options.logins = {"limitato:" + kPassword + ":"};
        server = std::make_unique<test_support::Standin>(options);
        server->run_script(QStringLiteral("CREATE DATABASE [ACME#2023]"));
    }
    static void TearDownTestSuite() { server.reset(); }
    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(OdbcItalianServer, TheSessionSpeaksItsLoginsLanguageUntilSetLanguage) {
    db::Connection c = open_as(*server, "sa");
    EXPECT_EQ(scalar(c, "SELECT @@LANGUAGE"), "Italiano");
    EXPECT_EQ(scalar(c, "SELECT language + '/' + date_format FROM sys.dm_exec_sessions "
                        "WHERE session_id = @@SPID"),
              "Italiano/dmy");
    // The Italian date order: day first.
    EXPECT_EQ(scalar(c, "SELECT MONTH(CAST('02/03/2024' AS datetime))"), "3");

    const struct {
        QString sql;
        std::int32_t native;
        QString italian;
    } cases[] = {
        {"SELECT * FROM NON_ESISTE", 208, "Il nome di oggetto 'NON_ESISTE' non è valido."},
        {"CREATE DATABASE [ACME#2023]", 1801,
         "Il database 'ACME#2023' esiste già. Scegliere un nome di database diverso."},
        {"ALTER DATABASE [NESSUNO#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE", 5011,
         "L'utente non dispone dell'autorizzazione per modificare il database 'NESSUNO#2023', "
         "il database non esiste oppure non è in uno stato che consente i controlli di "
         "accesso."},
    };
    for (const auto& k : cases) {
        const db::Diagnostic d = failure_of(c, k.sql, k.native);
        EXPECT_EQ(d.native, k.native) << k.sql.toStdString();
        EXPECT_EQ(d.message.toStdString(), k.italian.toStdString());
    }

    c.execute(QStringLiteral("SET LANGUAGE us_english"));
    EXPECT_EQ(scalar(c, "SELECT @@LANGUAGE"), "us_english");
    EXPECT_EQ(scalar(c, "SELECT MONTH(CAST('02/03/2024' AS datetime))"), "2");
    EXPECT_EQ(failure_of(c, "SELECT * FROM NON_ESISTE").message.toStdString(),
              "Invalid object name 'NON_ESISTE'.");
    c.execute(QStringLiteral("SET LANGUAGE Italian")); // the alias
    EXPECT_EQ(scalar(c, "SELECT @@LANGUAGE"), "Italiano");
}

TEST_F(OdbcItalianServer, PermissionRefusalsAndTheFailedLoginAreInItalianToo) {
    db::Connection c = open_as(*server, "limitato");
    const db::Diagnostic refused = failure_of(c, "CREATE DATABASE [ALTRA#2023]");
    EXPECT_EQ(refused.native, 262);
    EXPECT_EQ(refused.message.toStdString(), "Autorizzazione CREATE DATABASE negata nel "
                                             "database 'master'.");
    db::Connection wrong;
    try {
        wrong.open(server->odbc_connection_string("master", "limitato", "sbagliata"));
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.description().contains("Accesso non riuscito per l'utente 'limitato'."))
            << e.description().toStdString();
    }
}

class OdbcSessionVisibility : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.logins = {
            // ending sessions, but not seeing them: KILL alone
            "killer:" + kPassword + ":dbcreator,ALTER ANY CONNECTION",
            "watcher:" + kPassword + ":VIEW SERVER STATE",
            "process:" + kPassword + ":processadmin",
            "state:" + kPassword + ":alter server state",
        };
        server = std::make_unique<test_support::Standin>(options);
        server->run_script(QStringLiteral("CREATE DATABASE [ACME#2023]"));
    }
    static void TearDownTestSuite() { server.reset(); }
    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(OdbcSessionVisibility, WithoutViewServerStateALoginSeesOnlyItsOwnSession) {
    db::Connection other = open_as(*server, "sa", "ACME#2023");
    const QString count = QStringLiteral(
        "SELECT COUNT(*) FROM sys.dm_exec_sessions s JOIN sys.databases d ON d.database_id = "
        "s.database_id WHERE d.name = N'ACME#2023'");
    const struct {
        QString login;
        QString sees_other;
        QString view_server_state;
    } cases[] = {
        {"sa", "1", "1"},
        {"killer", "0", "0"},
        {"watcher", "1", "1"},
        {"process", "1", "1"}, // processadmin has ALTER SERVER STATE, which covers it
        {"state", "1", "1"},
    };
    for (const auto& k : cases) {
        db::Connection c = open_as(*server, k.login);
        EXPECT_EQ(scalar(c, count), k.sees_other) << k.login.toStdString();
        EXPECT_EQ(scalar(c, "SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE')"),
                  k.view_server_state)
            << k.login.toStdString();
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE session_id = @@SPID"),
                  "1");
    }
    // A permission granted by name is one of the login's: ALTER ANY CONNECTION lets KILL run.
    db::Connection killer = open_as(*server, "killer");
    EXPECT_EQ(scalar(killer, "SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY CONNECTION')"), "1");
}

// The error numbers of a statement that must fail, in the order the driver gives them.
std::vector<std::int32_t> error_numbers(db::Connection& c, const QString& sql) {
    try {
        c.execute(sql);
    } catch (const db::Error& e) {
        std::vector<std::int32_t> out;
        for (const db::Diagnostic& d : e.records())
            out.push_back(d.native);
        std::sort(out.begin(), out.end());
        return out;
    }
    return {};
}

std::vector<QString> column_of(db::Connection& c, const QString& sql) {
    std::vector<QString> out;
    for (db::RecordSet rs = c.query(sql); !rs.eof(); rs.move_next()) {
        QStringList fields;
        for (int i = 0; i < rs.field_count(); ++i)
            fields << text(rs.field(i)).trimmed();
        out.push_back(fields.join(QLatin1Char('|')));
    }
    return out;
}

class OdbcServerFiles : public testing::Test {
protected:
    void SetUp() override { server = std::make_unique<test_support::Standin>(); }
    std::unique_ptr<test_support::Standin> server;
};

TEST_F(OdbcServerFiles, ADatabaseOfSeveralFilesIsListedBackedUpAndRestoredFileByFile) {
    db::Connection c = open_as(*server, "sa");
    c.execute("CREATE DATABASE [ACME#2023] ON PRIMARY (NAME = N'ACME2023', FILENAME = N'" +
              kData + "ACME2023.mdf', SIZE = 8MB, FILEGROWTH = 10%), (NAME = N'ACME2023_2', "
              "FILENAME = N'" + kData + "ACME2023_2.ndf') LOG ON (NAME = N'ACME2023_log', "
              "FILENAME = N'" + kData + "ACME2023_log.ldf', MAXSIZE = UNLIMITED), "
              "(NAME = N'ACME2023_log2', FILENAME = N'" + kData + "ACME2023_log2.ldf')");
    {
        db::Connection year = open_as(*server, "sa", "ACME#2023");
        year.execute(QStringLiteral("CREATE TABLE T (K int)"));
        year.execute(QStringLiteral("INSERT INTO T VALUES (7)"));
        EXPECT_EQ(column_of(year, "SELECT file_id, type_desc, name, physical_name FROM "
                                  "sys.database_files ORDER BY file_id"),
                  (std::vector<QString>{"1|ROWS|ACME2023|" + kData + "ACME2023.mdf",
                                        "2|LOG|ACME2023_log|" + kData + "ACME2023_log.ldf",
                                        "3|ROWS|ACME2023_2|" + kData + "ACME2023_2.ndf",
                                        "4|LOG|ACME2023_log2|" + kData + "ACME2023_log2.ldf"}));
    }
    c.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp + "R.bak' WITH INIT");
    EXPECT_EQ(column_of(c, "RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "R.bak'").size(), 4u);
    std::vector<QString> listed;
    for (db::RecordSet rs = c.query("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "R.bak'");
         !rs.eof(); rs.move_next())
        listed.push_back(text(rs.field(QStringLiteral("LogicalName"))) + "|" +
                         text(rs.field(QStringLiteral("Type"))));
    EXPECT_EQ(listed, (std::vector<QString>{"ACME2023|D", "ACME2023_log|L", "ACME2023_2|D",
                                            "ACME2023_log2|L"}));

    // Moving the first two files only would write the other two over the closing year's.
    const QString restore = "RESTORE DATABASE [ACME#2024] FROM DISK = N'" + kTemp +
                            "R.bak' WITH FILE = 1, MOVE N'ACME2023' TO N'" + kData +
                            "ACME#2024', MOVE N'ACME2023_log' TO N'" + kData + "ACME#2024_log.ldf'";
    EXPECT_EQ(error_numbers(c, restore), (std::vector<std::int32_t>{1834, 1834, 3013, 3119, 3156,
                                                                    3156}));
    EXPECT_TRUE(column_of(c, "SELECT name FROM sys.databases WHERE name = N'ACME#2024'").empty());
    c.execute(restore + ", MOVE N'ACME2023_2' TO N'" + kData + "ACME#2024_2', MOVE N'ACME2023_log2' TO N'" +
              kData + "ACME#2024_log_2.ldf'");
    db::Connection next = open_as(*server, "sa", "ACME#2024");
    EXPECT_EQ(column_of(next, "SELECT K FROM T"), (std::vector<QString>{"7"}));
    EXPECT_EQ(column_of(next, "SELECT name + '|' + physical_name FROM sys.database_files "
                              "ORDER BY file_id"),
              (std::vector<QString>{"ACME2023|" + kData + "ACME#2024",
                                    "ACME2023_log|" + kData + "ACME#2024_log.ldf",
                                    "ACME2023_2|" + kData + "ACME#2024_2",
                                    "ACME2023_log2|" + kData + "ACME#2024_log_2.ldf"}));
}

TEST_F(OdbcServerFiles, MsdbKeepsEveryBackupAndWhetherItWasCopyOnly) {
    db::Connection c = open_as(*server, "sa");
    c.execute(QStringLiteral("CREATE DATABASE [ACME#2023]"));
    c.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp + "A.bak' WITH INIT, NAME = N'sito'");
    c.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp +
              "B.bak' WITH COPY_ONLY, INIT, NAME = N'ACME#2023-Completo Database Backup'");
    const QString history = QStringLiteral(
        "SELECT b.database_name, b.type, b.is_copy_only, b.name, m.physical_device_name, "
        "CASE WHEN b.backup_finish_date >= b.backup_start_date THEN 'ok' END FROM "
        "msdb.dbo.backupset b JOIN msdb.dbo.backupmediafamily m ON m.media_set_id = "
        "b.media_set_id ORDER BY b.backup_set_id");
    EXPECT_EQ(column_of(c, history),
              (std::vector<QString>{"ACME#2023|D|0|sito|" + kTemp + "A.bak|ok",
                                    "ACME#2023|D|1|ACME#2023-Completo Database Backup|" + kTemp +
                                        "B.bak|ok"}));
    // The set itself says so too.
    for (const auto& [file, copy_only] : {std::pair{"A.bak", "0"}, std::pair{"B.bak", "1"}}) {
        db::RecordSet header = c.query("RESTORE HEADERONLY FROM DISK = N'" + kTemp + file + "'");
        EXPECT_EQ(text(header.field(QStringLiteral("IsCopyOnly"))), copy_only) << file;
    }
    // Only msdb has it; a company database may have a table of that name of its own.
    EXPECT_EQ(error_numbers(c, "SELECT * FROM dbo.backupset"), (std::vector<std::int32_t>{208}));
}

} // namespace
