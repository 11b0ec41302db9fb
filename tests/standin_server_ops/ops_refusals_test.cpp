#include "ops_fixture.h"

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Numbers = std::vector<std::int32_t>;
using Dones = std::vector<std::pair<std::int64_t, bool>>;

TEST_F(OpsTest, RefusalsCarrySqlServersNumbersAndLeaveNothingBehind) {
    const DatabaseEntry acme = make_db("ACME#2023");
    make_db("BETA#2024");
    exec(backup_statement("ACME#2023"));
    const std::string bak = "FROM DISK = N'" + kTemp + "RIAPERTURA.bak'";
    std::ofstream(local(kTemp + "junk.bak")) << "not a backup";
    std::ofstream(local(kData + "STRAY")) << "somebody's file";
    struct Case {
        std::string sql;
        Numbers errors;
    };
    const Case cases[] = {
        {backup_statement("NOSUCH#2023"), {911, 3013}},
        {R"(BACKUP DATABASE [ACME#2023] TO DISK = N'C:\No\Such\R.bak')", {3201, 3013}},
        {"BACKUP DATABASE [ACME#2023] TO NOSUCHDEVICE", {3206, 3013}},
        {"RESTORE DATABASE [BETA#2024] " + bak + " WITH FILE = 1", {3154, 3013}},
        {"RESTORE DATABASE [NEW] " + bak +
             R"( WITH MOVE N'ACME#2023_log' TO N'C:\x.ldf', MOVE N'ACME' TO N'C:\y')",
         {3234, 3013}},
        {"RESTORE DATABASE [NEW] FROM DISK = N'" + kTemp + "none.bak'", {3201, 3013}},
        {R"(RESTORE FILELISTONLY FROM DISK = N'C:\No\none.bak')", {3201, 3013}},
        {"RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "junk.bak'", {3241, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + " WITH FILE = 5", {4038, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + " WITH MOVE N'ACME#2023' TO N'" + kData +
             "BETA#2024.mdf', MOVE N'ACME#2023_log' TO N'" + kData + "NEW_log.ldf'",
         {1834, 3156, 3119, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + R"( WITH MOVE N'ACME#2023' TO N'C:\Nowhere\NEW', )" +
             "MOVE N'ACME#2023_log' TO N'" + kData + "NEW_log.ldf'",
         {5133, 3156, 3119, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + " WITH MOVE N'ACME#2023' TO N'" + kData +
             "NEW', MOVE N'ACME#2023_log' TO N'" + kData + "new'",
         {3176, 3119, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + " WITH MOVE N'ACME#2023' TO N'" + kData +
             "stray', MOVE N'ACME#2023_log' TO N'" + kData + "NEW_log.ldf'",
         {3142, 3119, 3013}},
        // Names NTFS refuses: the OS error 123 in SQL Server's messages.
        {R"(BACKUP DATABASE [ACME#2023] TO DISK = N'C:\Temp\bad|name.bak')", {3201, 3013}},
        {"RESTORE DATABASE [NEW] " + bak + " WITH MOVE N'ACME#2023' TO N'" + kData +
             "NE?W', MOVE N'ACME#2023_log' TO N'" + kData + "NEW_log.ldf'",
         {5133, 3156, 3119, 3013}},
        // Without MOVE the files would go back over ACME#2023's own.
        {"RESTORE DATABASE [NEW] " + bak, {1834, 3156, 1834, 3156, 3119, 3013}},
    };
    const std::string before = dump(acme.files[0].local_path);
    const std::vector<std::string> folder = data_folder();
    for (const Case& c : cases) {
        const RecordingSink s = exec(c.sql);
        EXPECT_EQ(s.error_numbers(), c.errors) << c.sql;
        EXPECT_EQ(s.dones, (Dones{{-1, true}})) << c.sql;
        EXPECT_EQ(m_host.dbs.size(), 2u) << c.sql;
        EXPECT_EQ(data_folder(), folder) << c.sql;
    }
    EXPECT_EQ(dump(acme.files[0].local_path), before);
    EXPECT_FALSE(fs::exists(m_dir / "volumes" / "c" / "No"));

    const RecordingSink path = exec(cases[1].sql);
    EXPECT_EQ(path.messages.at(0).text,
              R"(Cannot open backup device 'C:\No\Such\R.bak'. Operating system error )"
              "3(The system cannot find the path specified.).");
    EXPECT_EQ(path.messages.at(1).text, "BACKUP DATABASE is terminating abnormally.");
    EXPECT_EQ(exec(cases[3].sql).messages.at(0).text,
              "The backup set holds a backup of a database other than the existing 'BETA#2024' "
              "database.");
}

TEST_F(OpsTest, ReplaceAndSameNameRestoresOverwrite) {
    const DatabaseEntry acme = make_db("ACME#2023");
    make_db("BETA#2024");
    exec(backup_statement("ACME#2023"));
    const std::string over_beta = "RESTORE DATABASE [BETA#2024] FROM DISK = N'" + kTemp +
                                  "RIAPERTURA.bak' WITH MOVE N'ACME#2023' TO N'" + kData +
                                  "BETA#2024.mdf', MOVE N'ACME#2023_log' TO N'" + kData +
                                  "BETA#2024_log.ldf'";

    m_host.sessions[60] = "BETA#2024";
    EXPECT_EQ(exec(over_beta + ", REPLACE").error_numbers(), (Numbers{3101, 3013}));
    EXPECT_EQ(exec(over_beta + ", REPLACE", {60, "BETA#2024", false}).error_numbers(),
              (Numbers{3102, 3013}));
    m_host.sessions.clear();
    ASSERT_TRUE(exec(over_beta + ", REPLACE").error_numbers().empty());
    EXPECT_EQ(dump(m_host.find_database("BETA#2024")->files[0].local_path),
              dump(acme.files[0].local_path));

    // A backup of the database itself goes back over it without REPLACE.
    sql(acme.files[0].local_path, "DELETE FROM ARTICOLI");
    ASSERT_TRUE(exec("RESTORE DATABASE [acme#2023] FROM DISK = N'" + kTemp + "RIAPERTURA.bak'")
                    .error_numbers()
                    .empty());
    EXPECT_NE(dump(m_host.find_database("ACME#2023")->files[0].local_path).find("Caffè"),
              std::string::npos);
    EXPECT_EQ(m_host.dbs.size(), 2u);

    // Names compare as the server's collation does, accented capitals included.
    make_db("Caffè#2023");
    exec(backup_statement("Caffè#2023", "INIT"));
    EXPECT_EQ(exec("RESTORE DATABASE [CAFFÈ#2023] FROM DISK = N'" + kTemp + "RIAPERTURA.bak'")
                  .error_numbers(),
              Numbers{});
    EXPECT_EQ(m_host.dbs.size(), 3u);

    EXPECT_EQ(exec(backup_statement("ACME#2023"), {51, "master", true}).error_numbers(),
              (Numbers{3021, 3013}));
}

// @logicalname is a sysname: a longer name is cut to 128 characters, so two names alike in
// those clash.
TEST_F(OpsTest, ADumpDeviceNameIsCutTo128Characters) {
    const std::string long_name(130, 'L');
    EXPECT_TRUE(exec("EXEC sp_addumpdevice 'disk', N'" + long_name + "1', N'/l/1.bak'")
                    .numbers()
                    .empty());
    ASSERT_EQ(m_host.devices.size(), 1u);
    EXPECT_EQ(m_host.devices[0].name, std::string(128, 'L'));
    EXPECT_EQ(exec("EXEC sp_addumpdevice 'disk', N'" + long_name + "2', N'/l/2.bak'")
                  .error_numbers(),
              (Numbers{15026}));
}

TEST_F(OpsTest, DumpDevicesByPositionByNameGuardedAndByRpc) {
    const std::string path = kTemp + "RIAPERTURA.Bak";
    const std::string guarded =
        "IF NOT EXISTS (select * from sys.backup_devices where physical_name = N'" + path +
        "') EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = N'" + path +
        "', @physicalname = N'" + path + "'";
    EXPECT_TRUE(exec(guarded).numbers().empty());
    EXPECT_TRUE(exec(guarded).numbers().empty()); // registered once only
    EXPECT_EQ(m_host.devices, (std::vector<BackupDevice>{{path, path}}));

    const RecordingSink dup = exec("EXEC sp_addumpdevice 'disk', N'" + path + "', N'/elsewhere'");
    EXPECT_EQ(dup.error_numbers(), (Numbers{15026}));
    EXPECT_EQ(dup.messages.at(0).text, "Logical device '" + path + "' already exists.");
    EXPECT_EQ(exec("EXEC sp_addumpdevice 'cloud', 'x', 'y'").error_numbers(), (Numbers{15044}));
    EXPECT_EQ(exec("EXEC sp_addumpdevice 'disk', 'x'").error_numbers(), (Numbers{201}));

    RecordingSink rpc;
    const SessionState master{51, "master", false};
    const TypeInfo nv{SqlType::NVarChar, 128, 0, 0};
    auto p = [&](const char* name, const char* value) {
        return Param{name, nv, std::string(value)};
    };
    EXPECT_TRUE(
        m_ops.call_addumpdevice({p("", "disk"), p("", "second"), p("", "/b/2.bak")}, master, rpc));
    EXPECT_TRUE(m_ops.call_addumpdevice(
        {p("@physicalname", "/b/3.bak"), p("@logicalname", "third"), p("@devtype", "DISK")}, master,
        rpc));
    EXPECT_FALSE(m_ops.call_addumpdevice(
        {p("@devtype", "disk"), p("@logicalname", "SECOND"), p("@physicalname", "/b/4.bak")},
        master, rpc));
    EXPECT_EQ(rpc.statuses, (Numbers{0, 0, 1}));
    ASSERT_EQ(m_host.devices.size(), 3u);
    EXPECT_EQ(m_host.devices[2], (BackupDevice{"third", "/b/3.bak"}));

    // A registered device stands for its file in BACKUP.
    make_db("ACME#2023");
    exec("EXEC sp_addumpdevice 'disk', 'dev', '" + (m_dir / "dev.bak").string() + "'");
    EXPECT_TRUE(exec("BACKUP DATABASE [ACME#2023] TO dev").error_numbers().empty());
    EXPECT_EQ(exec("RESTORE FILELISTONLY FROM [DEV]").rows.size(), 2u);
}

TEST_F(OpsTest, SingleUserEndsTheOtherSessionsOfThatDatabase) {
    make_db("ACME#2023");
    make_db("BETA#2023");
    m_host.sessions = {{52, "ACME#2023"}, {53, "BETA#2023"}, {54, "acme#2023"}};

    const RecordingSink plain = exec("ALTER DATABASE [ACME#2023] SET SINGLE_USER");
    EXPECT_EQ(plain.error_numbers(), (Numbers{5061, 5069}));
    EXPECT_TRUE(m_host.ended.empty());

    m_host.stubborn = 52;
    EXPECT_EQ(
        exec("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE").error_numbers(),
        (Numbers{5061, 5069}));
    EXPECT_FALSE(m_host.find_database("ACME#2023")->single_user);
    m_host.stubborn = 0;

    const RecordingSink single =
        exec("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    EXPECT_EQ(single.numbers(), (Numbers{5060}));
    EXPECT_EQ(m_host.ended, (Numbers{52, 54}));
    EXPECT_TRUE(m_host.find_database("ACME#2023")->single_user);
    EXPECT_EQ(m_host.sessions.size(), 1u);

    // Somebody took the single-user database meanwhile: only a termination clause lets
    // MULTI_USER through.
    m_host.sessions[55] = "ACME#2023";
    EXPECT_EQ(exec("ALTER DATABASE [ACME#2023] SET MULTI_USER").error_numbers(),
              (Numbers{5064, 5069}));
    EXPECT_TRUE(exec("ALTER DATABASE [ACME#2023] SET MULTI_USER WITH ROLLBACK IMMEDIATE")
                    .error_numbers()
                    .empty());
    EXPECT_FALSE(m_host.find_database("ACME#2023")->single_user);
    EXPECT_EQ(m_host.ended, (Numbers{52, 54, 55}));

    // A multi-user database stays open to its users.
    m_host.sessions[56] = "BETA#2023";
    EXPECT_TRUE(exec("ALTER DATABASE [BETA#2023] SET MULTI_USER").numbers().empty());
    EXPECT_EQ(m_host.ended, (Numbers{52, 54, 55}));
    EXPECT_EQ(
        exec("ALTER DATABASE [NOSUCH] SET SINGLE_USER WITH ROLLBACK IMMEDIATE").error_numbers(),
        (Numbers{5011, 5069}));
}

} // namespace
} // namespace standin::server_ops
