// The server operations as the year opening meets them: through ODBC and the protocol
// layer, on a stand-in of their own.
#include "db/db.h"
#include "tests/support/standin.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

const QString kTemp = QStringLiteral(R"(C:\WIndows\Temp\)");
const QString kData =
    QStringLiteral(R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");

QString text(const db::Value& v) {
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d, 'f', 4);
    if (const auto* t = std::get_if<QDateTime>(&v))
        return t->toString(Qt::ISODateWithMs);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? "1" : "0";
    return db::is_null(v) ? QStringLiteral("NULL") : QStringLiteral("?");
}

std::vector<std::int32_t> natives(const db::Error& e) {
    std::vector<std::int32_t> out;
    for (const db::Diagnostic& d : e.records())
        out.push_back(d.native);
    return out;
}

class OdbcOps : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<test_support::Standin>();
        server->run_script(QStringLiteral("CREATE DATABASE [ACME#2023]"));
        server->run_script(
            QStringLiteral(
                "CREATE TABLE ARTICOLI (CODICE nvarchar(20) NOT NULL PRIMARY KEY, DESCRIZIONE "
                "nvarchar(60) NULL, PREZZO decimal(12,2) NOT NULL, AGGIORNATO datetime NULL)\nGO\n"
                "INSERT INTO ARTICOLI VALUES (N'A1', N'Caffè d''orzo', 2.50, '2023-12-31 "
                "10:00:00'), "
                "(N'B2', NULL, 0, NULL), (N'C3', N'Perché sì', 1234.56, '2023-01-02 03:04:05')\n"),
            QStringLiteral("ACME#2023"));
    }
    static void TearDownTestSuite() { server.reset(); }

    static db::Connection connect(const QString& database = QStringLiteral("master")) {
        db::Connection c;
        c.open(server->odbc_connection_string(database));
        return c;
    }

    static std::vector<QString> rows(db::Connection& c, const QString& database) {
        db::RecordSet rs = c.query("SELECT * FROM [" + database + "].dbo.ARTICOLI ORDER BY CODICE");
        std::vector<QString> out;
        for (; !rs.eof(); rs.move_next()) {
            QString line;
            for (int i = 0; i < rs.field_count(); ++i)
                line += text(rs.field(i)) + "|";
            out.push_back(line);
        }
        return out;
    }

    static QString restore(const QString& to, const QString& data_logical) {
        return "RESTORE DATABASE [" + to + "] FROM DISK = N'" + kTemp +
               "RIAPERTURA.bak' WITH FILE = 1, MOVE N'" + data_logical + "' TO N'" + kData + to +
               "', MOVE N'ACME#2023_Log' TO N'" + kData + to + "_log.ldf', NOUNLOAD, STATS = 10";
    }

    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(OdbcOps, BackupFileListAndRestoreGiveTheSameRowsUnderTheNewName) {
    db::Connection master = connect();
    master.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp +
                   "RIAPERTURA.bak' WITH NOFORMAT, INIT, NAME = N'ACME#2023-Completo Database "
                   "Backup', SKIP, NOREWIND, NOUNLOAD, STATS = 10");

    db::Connection old_year = connect("ACME#2023");
    db::RecordSet list =
        old_year.query("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "riapertura.bak'");
    ASSERT_EQ(list.row_count(), 2);
    const QString logical = text(list.field(0));
    EXPECT_EQ(logical, "ACME#2023");
    EXPECT_EQ(text(list.field("PhysicalName")), kData + "ACME#2023.mdf");
    db::RecordSet files = old_year.query("select * from sys.database_files");
    ASSERT_EQ(files.row_count(), 2);
    EXPECT_EQ(text(files.field("type_desc")), "ROWS");
    files.move_next();
    EXPECT_EQ(text(files.field("type_desc")), "LOG");
    EXPECT_EQ(text(files.field("physical_name")), kData + "ACME#2023_log.ldf");
    old_year.close();

    master.execute(restore("ACME#2024", logical));
    EXPECT_EQ(rows(master, "ACME#2024"), rows(master, "ACME#2023"));
    EXPECT_EQ(rows(master, "ACME#2024").size(), 3u);

    // Once more: the database exists now, and the restore carries no REPLACE.
    try {
        master.execute(restore("ACME#2024", logical));
        ADD_FAILURE() << "restored over an existing database";
    } catch (const db::Error& e) {
        EXPECT_EQ(natives(e), (std::vector<std::int32_t>{3154, 3013}));
        // The operator reads the first record; the closing notice is among the records.
        EXPECT_TRUE(e.description().startsWith("The backup set holds a backup of a database"))
            << e.description().toStdString();
        EXPECT_EQ(e.records().back().message,
                  QString("RESTORE DATABASE is terminating abnormally."));
    }
}

// Every field of a result reads through the data layer; the row's fields by name.
std::map<QString, db::Value> read_row(db::RecordSet& rs) {
    std::map<QString, db::Value> out;
    for (int i = 0; i < rs.field_count(); ++i)
        out.emplace(rs.field_name(i), rs.field(i));
    return out;
}

bool is_guid_text(const db::Value& v) {
    const auto* s = std::get_if<QString>(&v);
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return s && form.match(*s).hasMatch();
}

// The catalogues the program reads, with SQL Server 2022's columns and types
// (uniqueidentifier, varbinary, numeric(25,0)), read as the program reads them.
TEST_F(OdbcOps, TheCataloguesTheProgramReadsComeWithTheirRealColumnsAndTypes) {
    db::Connection master = connect();
    db::RecordSet databases =
        master.query("SELECT * FROM sys.databases WHERE name = N'ACME#2023'");
    ASSERT_EQ(databases.row_count(), 1);
    EXPECT_EQ(databases.field_count(), 89);
    EXPECT_EQ(databases.field_name(88), QString("is_change_feed_enabled"));
    std::map<QString, db::Value> d = read_row(databases);
    EXPECT_EQ(text(d["user_access_desc"]), "MULTI_USER");
    EXPECT_EQ(text(d["owner_sid"]), "01"); // varbinary(85): sa's SID
    EXPECT_TRUE(is_guid_text(d["service_broker_guid"])) << text(d["service_broker_guid"]).toStdString();
    EXPECT_TRUE(db::is_null(d["replica_id"]));
    EXPECT_EQ(d["compatibility_level"], db::Value(std::int64_t{160}));
    EXPECT_EQ(d["is_read_only"], db::Value(false));
    EXPECT_EQ(d["catalog_collation_type_desc"], db::Value(QString("DATABASE_DEFAULT")));
    // The join the program uses to find the other sessions of a database.
    db::RecordSet sessions = master.query(
        "SELECT s.session_id, s.host_name, s.program_name, s.login_name FROM "
        "sys.dm_exec_sessions s JOIN sys.databases d ON d.database_id = s.database_id "
        "WHERE d.name = N'master' AND s.session_id = @@SPID");
    EXPECT_EQ(sessions.row_count(), 1);

    master.execute("BACKUP DATABASE [ACME#2023] TO DISK = N'" + kTemp +
                   "CATALOGUES.bak' WITH INIT, NAME = N'ACME#2023-Completo Database Backup'");
    db::RecordSet header =
        master.query("RESTORE HEADERONLY FROM DISK = N'" + kTemp + "CATALOGUES.bak' WITH FILE = 1");
    ASSERT_EQ(header.row_count(), 1);
    std::map<QString, db::Value> h = read_row(header);
    EXPECT_EQ(text(h["DatabaseName"]), "ACME#2023");
    EXPECT_TRUE(std::holds_alternative<QDateTime>(h["BackupFinishDate"]));
    EXPECT_TRUE(std::holds_alternative<double>(h["FirstLSN"])); // numeric(25,0)
    EXPECT_LT(std::get<double>(h["FirstLSN"]), std::get<double>(h["LastLSN"]));
    EXPECT_TRUE(is_guid_text(h["BackupSetGUID"]));
    EXPECT_TRUE(db::is_null(h["EncryptorThumbprint"]));

    db::RecordSet list =
        master.query("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "CATALOGUES.bak'");
    ASSERT_EQ(list.row_count(), 2);
    std::map<QString, db::Value> f = read_row(list);
    EXPECT_EQ(text(f["Type"]), "D");
    EXPECT_TRUE(is_guid_text(f["UniqueId"]));
    EXPECT_TRUE(std::holds_alternative<double>(f["CreateLSN"]));
    EXPECT_GT(std::get<std::int64_t>(f["FileId"]), 0);

    db::Connection old_year = connect("ACME#2023");
    db::RecordSet files = old_year.query("select * from sys.database_files");
    ASSERT_EQ(files.row_count(), 2);
    std::map<QString, db::Value> own = read_row(files);
    EXPECT_EQ(text(own["type_desc"]), "ROWS");
    EXPECT_TRUE(is_guid_text(own["file_guid"]));
    EXPECT_TRUE(db::is_null(own["create_lsn"]));
}

TEST_F(OdbcOps, SingleUserDropsASecondSessionAndRollsBackItsTransaction) {
    db::Connection master = connect();
    db::Connection other = connect("ACME#2023");
    other.begin();
    other.execute("INSERT INTO ARTICOLI (CODICE, PREZZO) VALUES (N'ZZ', 1)");

    master.execute("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    EXPECT_THROW(other.execute("SELECT 1"), db::Error);

    {
        db::Connection only = connect("ACME#2023");
        try {
            connect("ACME#2023");
            ADD_FAILURE() << "a second user got into a single-user database";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.description().contains(
                "Database 'ACME#2023' is already open and can only have one user at a time."))
                << e.description().toStdString();
        }
        EXPECT_EQ(only.query("SELECT * FROM ARTICOLI WHERE CODICE = N'ZZ'").row_count(), 0);
    }
    master.execute("ALTER DATABASE [ACME#2023] SET MULTI_USER WITH ROLLBACK IMMEDIATE");
    db::Connection a = connect("ACME#2023");
    db::Connection b = connect("ACME#2023");
    EXPECT_TRUE(a.is_open() && b.is_open());
}

// READ_ONLY as SQL Server has it: exclusive access to change it, every write refused with
// 3906 (through a three-part name too), reads allowed, and a backup of a read-only database
// restoring read-only.
TEST_F(OdbcOps, AReadOnlyDatabaseRefusesWritesAndItsBackupRestoresReadOnly) {
    server->run_script(QStringLiteral("CREATE DATABASE [RO#2023]"));
    server->run_script(QStringLiteral("CREATE TABLE T (K int NOT NULL PRIMARY KEY, V int NULL)\nGO\n"
                                      "INSERT INTO T VALUES (1, 10), (2, 20)\n"),
                       QStringLiteral("RO#2023"));
    db::Connection master = connect();
    const auto is_read_only = [&](const QString& name) {
        db::RecordSet r = master.query(
            "SELECT is_read_only FROM sys.databases WHERE name = N'" + name + "'");
        return text(r.field(0));
    };
    const auto refusal = [](db::Connection& c, const QString& sql) -> std::vector<std::int32_t> {
        try {
            c.execute(sql);
        } catch (const db::Error& e) {
            return natives(e);
        }
        return {};
    };
    db::Connection user = connect("RO#2023");
    user.query("SELECT * FROM T");
    EXPECT_EQ(refusal(master, "ALTER DATABASE [RO#2023] SET READ_ONLY WITH NO_WAIT"),
              (std::vector<std::int32_t>{5061, 5069}))
        << "another user is in it";
    master.execute("ALTER DATABASE [RO#2023] SET READ_ONLY WITH ROLLBACK IMMEDIATE");
    EXPECT_THROW(user.execute("SELECT 1"), db::Error) << "its user was sent away";
    EXPECT_EQ(is_read_only("RO#2023"), "1");

    db::Connection reader = connect("RO#2023");
    EXPECT_EQ(reader.query("SELECT * FROM T").row_count(), 2);
    const std::vector<std::int32_t> read_only{3906};
    EXPECT_EQ(refusal(reader, "UPDATE T SET V = 11 WHERE K = 1"), read_only);
    EXPECT_EQ(refusal(reader, "INSERT INTO T VALUES (3, 30)"), read_only);
    EXPECT_EQ(refusal(reader, "DELETE FROM T"), read_only);
    EXPECT_EQ(refusal(reader, "CREATE TABLE U (K int)"), read_only);
    EXPECT_EQ(refusal(master, "UPDATE [RO#2023].dbo.T SET V = 0"), read_only);
    EXPECT_EQ(refusal(master, "EXEC [RO#2023].sys.sp_addextendedproperty @name = N'x', "
                              "@value = N'y'"),
              read_only);
    try {
        reader.execute("UPDATE T SET V = 11 WHERE K = 1");
    } catch (const db::Error& e) {
        EXPECT_EQ(e.description(),
                  "Failed to update database \"RO#2023\" because the database is read-only.");
    }
    reader.execute("CREATE TABLE #scratch (K int)"); // tempdb stays writable
    reader.execute("INSERT INTO #scratch VALUES (1)");
    reader.close();

    master.execute("BACKUP DATABASE [RO#2023] TO DISK = N'" + kTemp + "ro.bak' WITH INIT");
    db::RecordSet header = master.query("RESTORE HEADERONLY FROM DISK = N'" + kTemp + "ro.bak'");
    EXPECT_EQ(text(header.field("IsReadOnly")), "1");
    master.execute("RESTORE DATABASE [RO#2024] FROM DISK = N'" + kTemp +
                   "ro.bak' WITH MOVE N'RO#2023' TO N'" + kData + "RO#2024', MOVE N'RO#2023_Log' TO N'" +
                   kData + "RO#2024_log.ldf'");
    EXPECT_EQ(is_read_only("RO#2024"), "1");
    EXPECT_EQ(refusal(master, "DELETE FROM [RO#2024].dbo.T"), read_only);

    master.execute("ALTER DATABASE [RO#2023] SET READ_WRITE WITH ROLLBACK IMMEDIATE");
    EXPECT_EQ(is_read_only("RO#2023"), "0");
    db::Connection writer = connect("RO#2023");
    writer.execute("UPDATE T SET V = 11 WHERE K = 1");
    EXPECT_EQ(text(writer.query("SELECT V FROM T WHERE K = 1").field(0)), "11");
    writer.close();
    master.execute("ALTER DATABASE [RO#2023] SET READ_ONLY WITH ROLLBACK IMMEDIATE");
    master.execute("ALTER DATABASE [RO#2023] SET READ_WRITE");
}

TEST_F(OdbcOps, DropDeviceForgetsARegisteredDeviceAndRefusesAnUnknownOne) {
    db::Connection master = connect();
    const QString path = kTemp + "DROPME.bak";
    master.execute("EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = N'" + path +
                   "', @physicalname = N'" + path + "'");
    const auto devices = [&] {
        return master.query("SELECT * FROM sys.backup_devices WHERE physical_name = N'" + path + "'")
            .row_count();
    };
    EXPECT_EQ(devices(), 1);
    master.execute("EXEC master.dbo.sp_dropdevice @logicalname = N'" + path.toLower() + "'");
    EXPECT_EQ(devices(), 0);
    try {
        master.execute("EXEC master.dbo.sp_dropdevice N'" + path + "'");
        ADD_FAILURE() << "dropped a device that is not there";
    } catch (const db::Error& e) {
        EXPECT_EQ(natives(e), std::vector<std::int32_t>{15012});
    }
}

} // namespace
