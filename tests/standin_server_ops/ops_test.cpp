#include "ops_fixture.h"

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST_F(OpsTest, BackupThenRestoreUnderANewNameGivesAnIdenticalDatabase) {
    const DatabaseEntry acme = make_db("ACME#2023");
    const RecordingSink b = exec(backup_statement("ACME#2023"));
    EXPECT_EQ(b.numbers(), (Numbers{3211, 3211, 3211, 3211, 3211, 3211, 3211, 3211, 3211, 4035,
                                    3211, 4035, 3014}));
    EXPECT_EQ(b.messages.at(0).text, "10 percent processed.");
    const std::int64_t pages = pages_of(fs::file_size(acme.files[0].local_path));
    EXPECT_EQ(b.messages.at(9).text, "Processed " + std::to_string(pages) +
                                         " pages for database 'ACME#2023', file 'ACME#2023' on "
                                         "file 1.");
    EXPECT_EQ(b.messages.at(10).text, "100 percent processed.");
    EXPECT_EQ(b.messages.at(11).text,
              "Processed 2 pages for database 'ACME#2023', file 'ACME#2023_log' on file 1.");
    EXPECT_TRUE(b.messages.back().text.starts_with("BACKUP DATABASE successfully processed " +
                                                   std::to_string(pages + 2) + " pages in "));
    EXPECT_EQ(b.dones, (std::vector<std::pair<std::int64_t, bool>>{{-1, false}}));

    const RecordingSink r = exec(restore_statement("ACME#2023", "ACME#2024"));
    ASSERT_TRUE(r.error_numbers().empty()) << r.messages.at(0).text;
    EXPECT_EQ(r.messages.at(9).text, "Processed " + std::to_string(pages) +
                                         " pages for database 'ACME#2024', file 'ACME#2023' on "
                                         "file 1.");
    EXPECT_TRUE(r.messages.back().text.starts_with("RESTORE DATABASE successfully processed " +
                                                   std::to_string(pages + 2) + " pages in "));
    EXPECT_EQ(data_folder(), (std::vector<std::string>{"ACME#2023.mdf", "ACME#2023_log.ldf",
                                                       "ACME#2024", "ACME#2024_log.ldf"}));

    const std::optional<DatabaseEntry> copy = m_host.find_database("ACME#2024");
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->files.size(), 2u);
    EXPECT_EQ(copy->files[0].logical_name, "ACME#2023");
    EXPECT_EQ(copy->files[0].physical_name, kData + "ACME#2024"); // no extension added
    EXPECT_EQ(copy->files[1].logical_name, "ACME#2023_log");
    EXPECT_EQ(copy->files[1].physical_name, kData + "ACME#2024_log.ldf");
    EXPECT_EQ(copy->files[0].local_path, local(kData + "ACME#2024"));
    EXPECT_TRUE(fs::exists(copy->files[1].local_path));
    EXPECT_EQ(dump(copy->files[0].local_path), dump(acme.files[0].local_path));
    EXPECT_NE(dump(acme.files[0].local_path).find("Caffè d'orzo"), std::string::npos);
}

TEST_F(OpsTest, FileListOnlyHasSqlServersColumnsAndOneRowPerFile) {
    make_db("ACME#2023");
    exec(backup_statement("ACME#2023"));
    // The listing spells the file in lower case: the server's file names ignore case.
    const RecordingSink f = exec("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "riapertura.bak'");
    std::vector<std::string> names;
    for (const Column& c : f.cols)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LogicalName",
                                               "PhysicalName",
                                               "Type",
                                               "FileGroupName",
                                               "Size",
                                               "MaxSize",
                                               "FileId",
                                               "CreateLSN",
                                               "DropLSN",
                                               "UniqueId",
                                               "ReadOnlyLSN",
                                               "ReadWriteLSN",
                                               "BackupSizeInBytes",
                                               "SourceBlockSize",
                                               "FileGroupId",
                                               "LogGroupGUID",
                                               "DifferentialBaseLSN",
                                               "DifferentialBaseGUID",
                                               "IsReadOnly",
                                               "IsPresent",
                                               "TDEThumbprint",
                                               "SnapshotUrl"}));
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(text_of(f.rows[0][0]), "ACME#2023");
    EXPECT_EQ(text_of(f.rows[0][1]), kData + "ACME#2023.mdf");
    EXPECT_EQ(text_of(f.rows[0][2]), "D");
    EXPECT_EQ(text_of(f.rows[0][3]), "PRIMARY");
    EXPECT_EQ(text_of(f.rows[0][6]), "1");
    EXPECT_EQ(text_of(f.rows[1][0]), "ACME#2023_log");
    EXPECT_EQ(text_of(f.rows[1][2]), "L");
    EXPECT_EQ(text_of(f.rows[1][3]), "NULL");
    EXPECT_EQ(text_of(f.rows[1][6]), "2");
    EXPECT_EQ(f.dones, (std::vector<std::pair<std::int64_t, bool>>{{2, false}}));
}

TEST_F(OpsTest, NoinitAppendsAndFileTwoRestoresTheSecondSet) {
    const DatabaseEntry acme = make_db("ACME#2023");
    exec(backup_statement("ACME#2023"));
    sql(acme.files[0].local_path, "INSERT INTO AZIENDE VALUES(2, 'second')");
    const RecordingSink second = exec(backup_statement("ACME#2023"));
    EXPECT_NE(second.messages.at(9).text.find("on file 2."), std::string::npos);

    EXPECT_EQ(exec("RESTORE FILELISTONLY FROM DISK = N'" + kTemp + "RIAPERTURA.bak' WITH FILE = 2")
                  .rows.size(),
              2u);
    exec(restore_statement("ACME#2023", "TWO", 2));
    exec(restore_statement("ACME#2023", "ONE", 1));
    ASSERT_TRUE(m_host.find_database("TWO") && m_host.find_database("ONE"));
    const std::string two = dump(m_host.find_database("TWO")->files[0].local_path);
    EXPECT_NE(two.find("second"), std::string::npos);
    EXPECT_EQ(two, dump(acme.files[0].local_path));
    EXPECT_EQ(dump(m_host.find_database("ONE")->files[0].local_path).find("second"),
              std::string::npos);

    exec(backup_statement("ACME#2023", "INIT"));
    EXPECT_EQ(exec(restore_statement("ACME#2023", "THREE", 2)).error_numbers(),
              (Numbers{4038, 3013}));
}

} // namespace
} // namespace standin::server_ops
