// The server operations through the engine's boundary: what the protocol layer sees.
#include "../../standin/engine/engine.h"
#include "fake_host.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace standin {
namespace {

namespace fs = std::filesystem;
using server_ops::testing::RecordingSink;
using Numbers = std::vector<std::int32_t>;

const std::string kTemp = R"(C:\WIndows\Temp\)";
const std::string kData = R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)";

std::string text_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v))
        return std::to_string(*d);
    if (std::holds_alternative<Null>(v))
        return "NULL";
    return "<blob>";
}

// A connection that, when the engine drops it, ends its session as the protocol layer's
// session thread does: on another thread, by destroying it.
class DroppablePeer : public Peer {
public:
    std::unique_ptr<Session> session;
    void disconnect() override {
        m_reaper = std::thread([this] { session.reset(); });
    }
    ~DroppablePeer() override {
        if (m_reaper.joinable())
            m_reaper.join();
    }

private:
    std::thread m_reaper;
};

class EngineOpsTest : public ::testing::Test {
protected:
    EngineOpsTest()
        : m_dir(fs::temp_directory_path() /
                ("server_ops_engine_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_engine = Engine::create(m_dir);
        m_master = open("");
        run("CREATE DATABASE [ACME#2023]");
        std::unique_ptr<Session> acme = open("ACME#2023");
        run(*acme,
            "CREATE TABLE ARTICOLI (CODICE nvarchar(20) PRIMARY KEY, DESCRIZIONE "
            "nvarchar(60) NULL, PREZZO decimal(12,2) NOT NULL DEFAULT 0, DATA datetime NULL)");
        run(*acme, "INSERT INTO ARTICOLI VALUES (N'A1', N'Caffè d''orzo', 2.50, '2023-12-31 "
                   "10:00:00'), (N'B2', NULL, 0, NULL)");
        run(*acme, "CREATE TABLE AZIENDE (ID int PRIMARY KEY, NOME nvarchar(50) NOT NULL)");
        run(*acme, "INSERT INTO AZIENDE VALUES (1, N'ACME S.p.A.')");
        // The backup folder the product writes into.
        fs::create_directories(m_dir / "volumes" / "c" / "WIndows" / "Temp");
    }
    ~EngineOpsTest() override {
        m_master.reset();
        m_engine.reset();
        fs::remove_all(m_dir);
    }

    std::unique_ptr<Session> open(const std::string& db, Peer* peer = nullptr,
                                  Message* error = nullptr) {
        Message ignored;
        return m_engine->open_session(db, "sa", peer, error ? error : &ignored);
    }
    RecordingSink run(Session& s, const std::string& sql) {
        RecordingSink sink;
        s.execute(sql, {}, sink);
        return sink;
    }
    RecordingSink run(const std::string& sql) { return run(*m_master, sql); }

    // Every row of a table, as text.
    std::vector<std::string> rows(const std::string& db, const std::string& table) {
        RecordingSink s = run("SELECT * FROM [" + db + "].dbo.[" + table + "]");
        std::vector<std::string> out;
        for (const auto& row : s.rows) {
            std::string line;
            for (const Value& v : row)
                line += text_of(v) + "|";
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string backup(const std::string& db, const std::string& options = "NOINIT") {
        return "BACKUP DATABASE [" + db + "] TO  DISK = N'" + kTemp +
               "RIAPERTURA.bak' WITH NOFORMAT, " + options + ",  NAME = N'" + db +
               "-Completo Database Backup', SKIP, NOREWIND, NOUNLOAD,  STATS = 10";
    }
    std::string restore(const std::string& to, int file = 1,
                        const std::string& logical = "ACME#2023") {
        return "RESTORE DATABASE [" + to + "] FROM  DISK = N'" + kTemp +
               "RIAPERTURA.bak' WITH  FILE = " + std::to_string(file) + ",  MOVE N'" + logical +
               "' TO N'" + kData + to + "',  MOVE N'ACME#2023_log' TO N'" + kData + to +
               "_log.ldf',  NOUNLOAD,  STATS = 10";
    }

    fs::path m_dir;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<Session> m_master;
};

TEST_F(EngineOpsTest, BackupAndRestoreUnderANewNameGiveAnIdenticalDatabase) {
    const RecordingSink b = run(backup("ACME#2023"));
    EXPECT_TRUE(b.error_numbers().empty()) << b.messages.at(0).text;
    EXPECT_EQ(b.messages.back().number, 3014);

    const RecordingSink list =
        run("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "riapertura.bak'");
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(text_of(list.rows[0][0]), "ACME#2023");
    EXPECT_EQ(text_of(list.rows[0][1]), kData + "ACME#2023.mdf");
    EXPECT_EQ(text_of(list.rows[1][0]), "ACME#2023_log");
    EXPECT_EQ(list.cols.at(0).name, "LogicalName");
    EXPECT_EQ(list.cols.size(), 22u);

    const RecordingSink r = run(restore("ACME#2024"));
    ASSERT_TRUE(r.error_numbers().empty()) << r.messages.at(0).text;
    for (const char* table : {"ARTICOLI", "AZIENDE"})
        EXPECT_EQ(rows("ACME#2024", table), rows("ACME#2023", table)) << table;
    EXPECT_EQ(rows("ACME#2024", "ARTICOLI").size(), 2u);

    // The new database lists its files where MOVE put them, without an added extension.
    std::unique_ptr<Session> nuovo = open("ACME#2024");
    ASSERT_TRUE(nuovo);
    const RecordingSink files = run(*nuovo, "select * from sys.database_files");
    ASSERT_EQ(files.rows.size(), 2u);
    std::map<std::string, std::string> by_type;
    for (std::size_t i = 0; i < files.cols.size(); ++i)
        if (files.cols[i].name == "type_desc" || files.cols[i].name == "physical_name" ||
            files.cols[i].name == "name")
            for (const auto& row : files.rows)
                by_type[text_of(row[3]) + "." + files.cols[i].name] = text_of(row[i]);
    EXPECT_EQ(by_type["ROWS.physical_name"], kData + "ACME#2024");
    EXPECT_EQ(by_type["LOG.physical_name"], kData + "ACME#2024_log.ldf");
    EXPECT_EQ(by_type["ROWS.name"], "ACME#2023");
    EXPECT_EQ(by_type["LOG.name"], "ACME#2023_log");
    EXPECT_EQ(run("SELECT name FROM sys.databases WHERE name = N'ACME#2024'").rows.size(), 1u);
}

TEST_F(EngineOpsTest, NoinitAppendsAndFileTwoRestoresTheSecondSet) {
    run(backup("ACME#2023"));
    run("INSERT INTO [ACME#2023].dbo.AZIENDE VALUES (2, N'Seconda')");
    const RecordingSink second = run(backup("ACME#2023"));
    EXPECT_NE(second.messages.at(second.messages.size() - 2).text.find("on file 2."),
              std::string::npos);
    ASSERT_TRUE(run(restore("UNO", 1)).error_numbers().empty());
    ASSERT_TRUE(run(restore("DUE", 2)).error_numbers().empty());
    EXPECT_EQ(rows("UNO", "AZIENDE").size(), 1u);
    EXPECT_EQ(rows("DUE", "AZIENDE"), rows("ACME#2023", "AZIENDE"));
    EXPECT_EQ(rows("DUE", "AZIENDE").size(), 2u);
}

TEST_F(EngineOpsTest, RefusalsCarryTheirNumbers) {
    run(backup("ACME#2023"));
    run("CREATE DATABASE [ACME#2024]");
    struct Case {
        std::string sql;
        Numbers errors;
    };
    const Case cases[] = {
        {backup("NOSUCH"), {911, 3013}},
        {R"(BACKUP DATABASE [ACME#2023] TO DISK = N'C:\Nessuna\RIAPERTURA.bak')", {3201, 3013}},
        {restore("ACME#2024"), {3154, 3013}},
        {restore("NUOVO", 1, "ACME#2023_Data"), {3234, 3013}},
        {"RESTORE DATABASE [NUOVO] FROM DISK = N'" + kTemp + "manca.bak'", {3201, 3013}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.sql).error_numbers(), c.errors) << c.sql;
    EXPECT_EQ(run("SELECT name FROM sys.databases WHERE name = N'NUOVO'").rows.size(), 0u);
    EXPECT_FALSE(open("NUOVO"));
}

TEST_F(EngineOpsTest, DevicesSurviveARestart) {
    const std::string path = kTemp + "RIAPERTURA.Bak";
    const std::string guarded =
        "IF NOT EXISTS (select * from sys.backup_devices where physical_name = N'" + path +
        "') EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = N'" + path +
        "', @physicalname = N'" + path + "'";
    EXPECT_TRUE(run(guarded).error_numbers().empty());
    EXPECT_TRUE(run(guarded).error_numbers().empty());
    EXPECT_EQ(run("EXEC master.dbo.sp_addumpdevice 'disk', N'" + path + "', N'/x'").error_numbers(),
              (Numbers{15026}));

    m_master.reset();
    m_engine = Engine::create(m_dir);
    m_master = open("");
    const RecordingSink d =
        run("SELECT name, type, type_desc, physical_name FROM sys.backup_devices");
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(text_of(d.rows[0][0]), path);
    EXPECT_EQ(text_of(d.rows[0][1]), "2");
    EXPECT_EQ(text_of(d.rows[0][2]), "DISK");
    EXPECT_EQ(text_of(d.rows[0][3]), path);
    EXPECT_TRUE(run(guarded).error_numbers().empty()); // still registered: nothing to do
}

TEST_F(EngineOpsTest, SingleUserDropsOtherSessionsAndRollsTheirWorkBack) {
    DroppablePeer other;
    other.session = open("ACME#2023", &other);
    ASSERT_TRUE(other.session);
    run(*other.session, "BEGIN TRANSACTION");
    run(*other.session, "INSERT INTO AZIENDE VALUES (9, N'non confermata')");

    const RecordingSink single =
        run("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    EXPECT_TRUE(single.error_numbers().empty());
    EXPECT_FALSE(other.session); // ended before the statement returned

    std::unique_ptr<Session> first = open("ACME#2023");
    ASSERT_TRUE(first);
    Message refused;
    EXPECT_FALSE(open("ACME#2023", nullptr, &refused));
    EXPECT_EQ(refused.number, 924);
    EXPECT_EQ(refused.text,
              "Database 'ACME#2023' is already open and can only have one user at a time.");
    EXPECT_EQ(run(*first, "SELECT * FROM AZIENDE WHERE ID = 9").rows.size(), 0u);
    first.reset();

    EXPECT_TRUE(run("ALTER DATABASE [ACME#2023] SET MULTI_USER WITH ROLLBACK IMMEDIATE")
                    .error_numbers()
                    .empty());
    std::unique_ptr<Session> a = open("ACME#2023");
    std::unique_ptr<Session> b = open("ACME#2023");
    EXPECT_TRUE(a && b);
}

} // namespace
} // namespace standin
