#include "messages.h"
#include "statements.h"

#include <gtest/gtest.h>

namespace standin::server_ops {
namespace {

template <typename T> T parse_as(std::string_view sql) {
    std::optional<ParsedStatement> p = parse_server_statement(sql);
    EXPECT_TRUE(p.has_value()) << sql;
    if (!p)
        return T{};
    EXPECT_TRUE(std::holds_alternative<T>(p->statement)) << sql;
    if (!std::holds_alternative<T>(p->statement))
        return T{};
    return std::get<T>(p->statement);
}

Arg lit(std::string s) {
    return {std::move(s), false};
}
Arg var(std::string s) {
    return {std::move(s), true};
}

TEST(Statements, BackupAsTheYearOpeningSendsIt) {
    const auto b = parse_as<BackupDatabase>(
        R"(BACKUP DATABASE [ACME#2023] TO  DISK = N'C:\WIndows\Temp\RIAPERTURA.bak' WITH NOFORMAT, )"
        R"(NOINIT,  NAME = N'ACME#2023-Completo Database Backup', SKIP, NOREWIND, NOUNLOAD,  STATS = 10)");
    EXPECT_EQ(b.database, lit("ACME#2023"));
    EXPECT_EQ(b.device, (Device{true, lit(R"(C:\WIndows\Temp\RIAPERTURA.bak)")}));
    EXPECT_FALSE(b.init);
    EXPECT_FALSE(b.format);
    ASSERT_TRUE(b.name);
    EXPECT_EQ(*b.name, lit("ACME#2023-Completo Database Backup"));
    EXPECT_EQ(b.stats, 10);
}

TEST(Statements, EscapedNamesAndTextsComeBackAsWritten) {
    const auto b = parse_as<BackupDatabase>(
        R"(backup database [Caffè]]Bar's#2023] to disk = N'C:\l''ufficio\x.bak' with init, format, stats)");
    EXPECT_EQ(b.database.text, "Caffè]Bar's#2023");
    EXPECT_EQ(b.device.name.text, R"(C:\l'ufficio\x.bak)");
    EXPECT_TRUE(b.init);
    EXPECT_TRUE(b.format);
    EXPECT_EQ(b.stats, 10); // STATS alone reports every 10 percent
    EXPECT_FALSE(b.name);

    const auto p = parse_as<BackupDatabase>("BACKUP DATABASE @db TO DISK = @path");
    EXPECT_EQ(p.database, var("@db"));
    EXPECT_EQ(p.device.name, var("@path"));
    EXPECT_FALSE(p.stats);
}

TEST(Statements, RestoreFileListOnly) {
    const auto a = parse_as<RestoreFileListOnly>(
        R"(RESTORE FILELISTONLY FROM DISK = N'C:\WIndows\Temp\riapertura.bak')");
    EXPECT_EQ(a.device.name.text, R"(C:\WIndows\Temp\riapertura.bak)");
    EXPECT_EQ(a.file, 1);
    const auto b = parse_as<RestoreFileListOnly>(
        "restore filelistonly from disk = 'x.bak' with file = 2, nounload");
    EXPECT_EQ(b.file, 2);
}

TEST(Statements, RestoreDatabaseWithMoves) {
    const auto r = parse_as<RestoreDatabase>(
        R"(RESTORE DATABASE [ACME#2024] FROM DISK = N'C:\T\RIAPERTURA.bak' WITH FILE = 1, )"
        R"(MOVE N'ACME#2023' TO N'C:\DATA\ACME#2024', MOVE N'ACME#2023_Log' TO )"
        R"(N'C:\DATA\ACME#2024_log.ldf', NOUNLOAD, REPLACE, STATS = 5)");
    EXPECT_EQ(r.database.text, "ACME#2024");
    EXPECT_EQ(r.file, 1);
    ASSERT_EQ(r.moves.size(), 2u);
    EXPECT_EQ(r.moves[0], (Move{lit("ACME#2023"), lit(R"(C:\DATA\ACME#2024)")}));
    EXPECT_EQ(r.moves[1], (Move{lit("ACME#2023_Log"), lit(R"(C:\DATA\ACME#2024_log.ldf)")}));
    EXPECT_TRUE(r.replace);
    EXPECT_EQ(r.stats, 5);
}

TEST(Statements, UserAccessAndWhereTheStatementEnds) {
    const std::string batch =
        "ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;\n"
        "ALTER DATABASE [ACME#2023] SET MULTI_USER";
    const std::optional<ParsedStatement> first = parse_server_statement(batch);
    ASSERT_TRUE(first);
    const auto& a = std::get<AlterUserAccess>(first->statement);
    EXPECT_EQ(a.database.text, "ACME#2023");
    EXPECT_TRUE(a.single_user);
    EXPECT_TRUE(a.rollback_immediate);
    EXPECT_EQ(batch.substr(first->end, 5), "ALTER");

    const auto m = parse_as<AlterUserAccess>(batch.substr(first->end));
    EXPECT_FALSE(m.single_user);
    EXPECT_FALSE(m.rollback_immediate);
}

TEST(Statements, AddDumpDeviceByPositionByNameAndGuarded) {
    const auto pos = parse_as<AddDumpDevice>(
        R"(EXEC master.dbo.sp_addumpdevice 'disk', N'C:\T\RIAPERTURA.Bak', N'C:\T\RIAPERTURA.Bak')");
    EXPECT_EQ(pos.devtype, lit("disk"));
    EXPECT_EQ(pos.logicalname, lit(R"(C:\T\RIAPERTURA.Bak)"));
    EXPECT_EQ(pos.physicalname, lit(R"(C:\T\RIAPERTURA.Bak)"));
    EXPECT_FALSE(pos.unless_exists);

    const auto named = parse_as<AddDumpDevice>(
        "execute sp_addumpdevice @physicalname = N'/b/x.bak', @devtype = disk, "
        "@logicalname = [dev one]");
    EXPECT_EQ(named.devtype, lit("disk"));
    EXPECT_EQ(named.logicalname, lit("dev one"));
    EXPECT_EQ(named.physicalname, lit("/b/x.bak"));

    const auto guarded = parse_as<AddDumpDevice>(
        R"(IF NOT EXISTS (select * from sys.backup_devices where physical_name = N'C:\T\R.Bak') )"
        R"(EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = @p, @physicalname = @p)");
    ASSERT_TRUE(guarded.unless_exists);
    EXPECT_EQ(guarded.unless_exists->column, "physical_name");
    EXPECT_EQ(guarded.unless_exists->value, lit(R"(C:\T\R.Bak)"));
    EXPECT_EQ(guarded.logicalname, var("@p"));

    const auto block = parse_as<AddDumpDevice>(
        "IF NOT EXISTS (SELECT 1 FROM master.sys.backup_devices WHERE [name] = 'd') "
        "BEGIN EXEC sp_addumpdevice 'disk', 'd', '/x'; END");
    ASSERT_TRUE(block.unless_exists);
    EXPECT_EQ(block.unless_exists->column, "name");
}

TEST(Statements, OtherStatementsAreLeftToTheEngine) {
    for (const char* sql : {
             "SELECT * FROM sys.databases",
             "ALTER DATABASE [x] SET RECOVERY SIMPLE",
             "ALTER TABLE t ADD c int",
             "EXEC sp_tables",
             "BACKUP LOG [x] TO DISK = 'y'",
             "RESTORE LABELONLY FROM DISK = 'y'",
             "IF NOT EXISTS (SELECT * FROM sys.tables WHERE name = 't') EXEC sp_addumpdevice "
             "'disk', 'a', 'b'",
             "IF EXISTS (SELECT 1) SELECT 2",
         })
        EXPECT_FALSE(parse_server_statement(sql)) << sql;
}

TEST(Statements, MalformedStatementsAreSyntaxErrors) {
    struct Case {
        const char* sql;
        const char* near;
    };
    for (const Case& c : {
             Case{"BACKUP DATABASE [x] TO DISK N'a.bak'", "a.bak"},
             Case{"BACKUP DATABASE [x] TO DISK = N'a.bak' WITH NOSUCH", "NOSUCH"},
             Case{"BACKUP DATABASE [x] TO DISK = N'a.bak' WITH STATS = ten", "ten"},
             Case{"RESTORE DATABASE [x] FROM DISK = N'a' WITH MOVE N'x'", "x"},
             Case{"RESTORE DATABASE [x] FROM DISK = N'a' WITH FILE = ", "="},
             Case{"ALTER DATABASE [x] SET SINGLE_USER WITH ROLLBACK", "ROLLBACK"},
             Case{"BACKUP DATABASE TO DISK = 'a'", "DISK"},
         }) {
        try {
            parse_server_statement(c.sql);
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const OpError& e) {
            ASSERT_EQ(e.messages().size(), 1u);
            EXPECT_EQ(e.messages()[0].number, 102) << c.sql;
            EXPECT_EQ(e.messages()[0].text, std::string("Incorrect syntax near '") + c.near + "'.")
                << c.sql;
        }
    }
}

TEST(Statements, DumpDeviceArgumentErrors) {
    struct Case {
        const char* sql;
        std::int32_t number;
    };
    for (const Case& c : {
             Case{"EXEC sp_addumpdevice @devtype = 'disk', @nosuch = 'a'", 8145},
             Case{"EXEC sp_addumpdevice 'disk', 'a', 'b', 1, 'skip', 'extra'", 8144},
         }) {
        try {
            parse_server_statement(c.sql);
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const OpError& e) {
            EXPECT_EQ(e.messages().at(0).number, c.number) << c.sql;
        }
    }
}

} // namespace
} // namespace standin::server_ops
