// Several sessions: isolation, rollback when a session ends, and the catalogue of databases.
#include "recorder.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace standin::test {
namespace {

using Sessions = EngineTest;

TEST_F(Sessions, UncommittedWorkIsInvisibleAndRolledBackWhenTheSessionEnds) {
    auto a = open();
    ok(*a, "CREATE DATABASE S; USE S; CREATE TABLE T (id int PRIMARY KEY, v varchar(10))");
    ok(*a, "INSERT INTO T VALUES (1, 'committed')");
    auto b = open("S");
    ok(*a,
       "BEGIN TRAN; INSERT INTO T VALUES (2, 'pending'); UPDATE T SET v = 'changed' WHERE id = 1");
    EXPECT_EQ(rows(*b, "SELECT id, v FROM T ORDER BY id"),
              (std::vector<std::string>{"1|committed"}));
    EXPECT_EQ(rows(*a, "SELECT COUNT(*) FROM T"), (std::vector<std::string>{"2"}));
    a.reset(); // the connection drops with its transaction open
    EXPECT_EQ(rows(*b, "SELECT id, v FROM T ORDER BY id"),
              (std::vector<std::string>{"1|committed"}));
    auto c = open("S");
    ok(*c, "BEGIN TRAN; INSERT INTO T VALUES (3, 'kept'); COMMIT");
    EXPECT_EQ(rows(*b, "SELECT COUNT(*) FROM T"), (std::vector<std::string>{"2"}));
}

TEST_F(Sessions, AWriterWaitsForAnotherSessionsCommit) {
    auto a = open();
    ok(*a, "CREATE DATABASE W; USE W; CREATE TABLE T (id int PRIMARY KEY)");
    auto b = open("W");
    ok(*a, "BEGIN TRAN; INSERT INTO T VALUES (1)");
    std::thread writer([&] {
        Recorder r;
        b->execute("INSERT INTO T VALUES (2)", {}, r);
        EXPECT_EQ(r.errors(), std::vector<std::int32_t>{});
    });
    ok(*a, "INSERT INTO T VALUES (3); COMMIT");
    writer.join();
    EXPECT_EQ(rows(*a, "SELECT id FROM T ORDER BY id"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(Sessions, ATransactionThatHasOnlyReadSeesAnotherSessionsCommitAndWrites) {
    auto a = open();
    ok(*a, "CREATE DATABASE RC; USE RC; CREATE TABLE T (id int PRIMARY KEY)");
    auto b = open("RC");
    ok(*a, "INSERT INTO T VALUES (1)");
    ok(*a, "BEGIN TRAN; SELECT COUNT(*) FROM T");
    ok(*b, "INSERT INTO T VALUES (2)");
    EXPECT_EQ(rows(*a, "SELECT COUNT(*) FROM T"), (std::vector<std::string>{"2"}));
    ok(*b, "INSERT INTO T VALUES (3)");
    ok(*a, "INSERT INTO T VALUES (4); COMMIT");
    EXPECT_EQ(rows(*b, "SELECT COUNT(*) FROM T"), (std::vector<std::string>{"4"}));
}

TEST_F(Sessions, SessionsRunOnSeveralThreadsAtOnce) {
    auto setup = open();
    ok(*setup, "CREATE DATABASE P; USE P; CREATE TABLE T (n int, who int)");
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&, w] {
            auto s = open("P");
            for (int i = 0; i < 25; ++i) {
                Recorder r;
                s->execute("INSERT INTO T VALUES (@n, @w)",
                           {int_param("@n", i), int_param("@w", w)}, r);
                EXPECT_EQ(r.errors(), std::vector<std::int32_t>{});
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(rows(*setup, "SELECT COUNT(*), COUNT(DISTINCT who) FROM T"),
              (std::vector<std::string>{"100|4"}));
}

TEST_F(Sessions, SessionVariablesAndVersion) {
    auto a = open();
    auto b = open();
    EXPECT_NE(a->spid(), b->spid());
    Recorder r = ok(*a, "SELECT @@SPID, @@VERSION, @@TRANCOUNT");
    EXPECT_EQ(text(r.results[0].rows[0][0]), std::to_string(a->spid()));
    EXPECT_EQ(text(r.results[0].rows[0][1]).rfind("Microsoft SQL Server 2022 (RTM) - 16.0", 0), 0u);
    EXPECT_EQ(r.results[0].columns[0].type.type, SqlType::SmallInt);
}

TEST_F(Sessions, CatalogueOfDatabases) {
    auto s = open();
    const std::vector<std::string> names = {"ACME#2023", "BETA-2023", "Ca'ffè]#2023"};
    for (const std::string& n : names) {
        std::string bracketed = "[";
        for (char c : n)
            bracketed += c == ']' ? std::string("]]") : std::string(1, c);
        bracketed += "]";
        ok(*s, "CREATE DATABASE " + bracketed + "; USE " + bracketed +
                   "; CREATE TABLE X (a int); USE master");
    }
    EXPECT_EQ(rows(*s, "Select * from sys.DataBases").size(), 7u);
    EXPECT_EQ(rows(*s,
                   "SELECT name, database_id, state_desc, user_access_desc, compatibility_level, "
                   "recovery_model_desc, collation_name FROM sys.databases"),
              (std::vector<std::string>{
                  "master|1|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "tempdb|2|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "model|3|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "msdb|4|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "ACME#2023|5|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "BETA-2023|6|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS",
                  "Ca'ffè]#2023|7|ONLINE|MULTI_USER|160|SIMPLE|SQL_Latin1_General_CP1_CI_AS"}));
    Recorder r = ok(*s, "SELECT name FROM sys.databases WHERE database_id = 5");
    EXPECT_EQ(r.results[0].columns[0].name, "name");
    EXPECT_EQ(r.results[0].columns[0].type.type, SqlType::NVarChar);
    // The data file is the SQLite file, where SQL Server keeps it.
    std::filesystem::path mdf = dir_ / "volumes" / "c" / "Program Files" / "Microsoft SQL Server" /
                                "MSSQL16.SQLEXPRESS" / "MSSQL" / "DATA" / "ACME#2023.mdf";
    EXPECT_TRUE(std::filesystem::exists(mdf));
    EXPECT_TRUE(std::filesystem::exists(mdf.parent_path() / "ACME#2023_log.ldf"));
    // Three-part names across databases in one statement.
    ok(*s, "INSERT INTO [ACME#2023].dbo.X VALUES (1); INSERT INTO [Ca'ffè]]#2023]..X SELECT a FROM "
           "[ACME#2023].dbo.X");
    EXPECT_EQ(rows(*s, "SELECT COUNT(*) FROM [Ca'ffè]]#2023].dbo.X"),
              (std::vector<std::string>{"1"}));
    // The catalogue survives a restart of the instance.
    s.reset();
    engine_ = Engine::create(dir_);
    s = open("beta-2023");
    EXPECT_EQ(s->database(), "BETA-2023");
    Recorder use = ok(*s, "USE [acme#2023]");
    EXPECT_EQ(use.databases, (std::vector<std::string>{"ACME#2023"}));
    EXPECT_EQ(use.messages.front().number, 5701);
    ok(*s, "USE master");
    auto other = open("BETA-2023");
    EXPECT_EQ(run(*s, "DROP DATABASE [BETA-2023]").errors(), (std::vector<std::int32_t>{3702}));
    other.reset();
    ok(*s, "DROP DATABASE [BETA-2023]");
    EXPECT_FALSE(std::filesystem::exists(mdf.parent_path() / "BETA-2023.mdf"));
    EXPECT_EQ(rows(*s, "SELECT name FROM sys.databases WHERE database_id > 4"),
              (std::vector<std::string>{"ACME#2023", "Ca'ffè]#2023"}));
    Message error;
    EXPECT_FALSE(engine_->open_session("BETA-2023", "sa", nullptr, &error));
    EXPECT_EQ(error.number, 4060);
    s.reset();
}

TEST_F(Sessions, AnUnusableDataFolderIsAStartUpError) {
    std::filesystem::path file = dir_ / "not-a-folder";
    std::ofstream(file) << "x";
    EXPECT_THROW(Engine::create(file / "data"), std::runtime_error);
}

TEST_F(Sessions, TablesCatalogueViews) {
    auto s = open();
    ok(*s,
       "CREATE DATABASE V; USE V; CREATE TABLE MOV_MAG (a int); CREATE TABLE CONTATORI (b int)");
    EXPECT_EQ(rows(*s, "SELECT name FROM sys.tables ORDER BY name"),
              (std::vector<std::string>{"CONTATORI", "MOV_MAG"}));
    Recorder ids = ok(*s, "SELECT object_id FROM sys.tables WHERE name = 'MOV_MAG'; "
                          "SELECT OBJECT_ID('dbo.MOV_MAG'), OBJECT_ID('[V].[dbo].[mov_mag]', 'U'), "
                          "OBJECT_ID('MOV_MAG', 'V'), OBJECT_ID('nothing')");
    ASSERT_EQ(ids.results.size(), 2u);
    EXPECT_EQ(text(ids.results[1].rows[0][0]), text(ids.results[0].rows[0][0]));
    EXPECT_EQ(text(ids.results[1].rows[0][1]), text(ids.results[0].rows[0][0]));
    EXPECT_EQ(text(ids.results[1].rows[0][2]), "NULL");
    EXPECT_EQ(text(ids.results[1].rows[0][3]), "NULL");
    ok(*s, "IF OBJECT_ID('dbo.CONTATORI') IS NOT NULL DROP TABLE dbo.CONTATORI");
    EXPECT_EQ(rows(*s, "SELECT name, type FROM sys.objects"),
              (std::vector<std::string>{"MOV_MAG|U "}));
    EXPECT_EQ(rows(*s, "SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_NAME = 'MOV_MAG'"),
              (std::vector<std::string>{"a|int|YES"}));
    EXPECT_EQ(rows(*s, "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM "
                       "INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'mov_mag'"),
              (std::vector<std::string>{"V|dbo|MOV_MAG|BASE TABLE"}));
    // A bracket in a name is written twice inside brackets.
    ok(*s, "CREATE TABLE [T_X]]; DROP TABLE MOV_MAG; --] (c int)");
    EXPECT_NE(text(ok(*s, "SELECT OBJECT_ID(N'[dbo].[t_x]]; DROP TABLE MOV_MAG; --]', N'U')")
                       .results[0]
                       .rows[0][0]),
              "NULL");
    EXPECT_EQ(text(ok(*s, "SELECT OBJECT_ID(N'[T_X]; DROP TABLE MOV_MAG; --]')").results[0].rows[0][0]),
              "NULL");
}

} // namespace
} // namespace standin::test
