#include "backup_file.h"
#include "db_image.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class Db {
public:
    explicit Db(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            throw std::runtime_error("open");
    }
    ~Db() { sqlite3_close(m_db); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }
    long long scalar(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
        long long v = -1;
        if (st && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }

private:
    sqlite3* m_db = nullptr;
};

class BackupFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("server_ops_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path make_image(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        spit(p, bytes);
        return p;
    }
    static BackupSetInfo header(const std::string& db, const std::string& set_name) {
        BackupSetInfo info;
        info.database_name = db;
        info.set_name = set_name;
        info.start_date = "2024-01-02 10:11:12.000";
        info.finish_date = "2024-01-02 10:11:13.000";
        info.set_guid = new_guid();
        info.files = {
            {db, R"(C:\DATA\)" + db + ".mdf", 'D', 1, 4096, -1, "PRIMARY", "G1"},
            {db + "_log", R"(C:\DATA\)" + db + "_log.ldf", 'L', 2, 0, 2199023255552, "", "G2"},
        };
        return info;
    }
    void write(const fs::path& file, bool overwrite, const BackupSetInfo& info,
               const fs::path& image) {
        BackupWriter w(file, overwrite);
        w.write(info, image);
        w.commit();
    }

    fs::path m_dir;
};

TEST_F(BackupFileTest, SetsAppendOverwriteAndReadBack) {
    const fs::path file = m_dir / "R.bak";
    const std::string first(70000, 'a');
    const std::string second = "second image \xff\x00 bytes" + std::string(3 * (1 << 20), 'b');
    write(file, false, header("ACME#2023", "one"), make_image("1.img", first));
    {
        BackupWriter w(file, false);
        EXPECT_EQ(w.position(), 2);
        w.write(header("Caffè#2023", "two"), make_image("2.img", second));
        w.commit();
    }

    const std::vector<BackupSetInfo> sets = list_backup_sets(file);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].position, 1);
    EXPECT_EQ(sets[0].database_name, "ACME#2023");
    EXPECT_EQ(sets[0].set_name, "one");
    EXPECT_EQ(sets[0].files, header("ACME#2023", "").files);
    EXPECT_EQ(sets[0].content_size, first.size());
    EXPECT_EQ(sets[1].position, 2);
    EXPECT_EQ(sets[1].database_name, "Caffè#2023");

    extract_backup_set(file, 2, m_dir / "out2");
    EXPECT_EQ(slurp(m_dir / "out2"), second);
    const BackupSetInfo one = extract_backup_set(file, 1, m_dir / "out1");
    EXPECT_EQ(one.set_name, "one");
    EXPECT_EQ(slurp(m_dir / "out1"), first);

    write(file, true, header("BETA#2023", "three"), make_image("3.img", "x"));
    const std::vector<BackupSetInfo> after = list_backup_sets(file);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].database_name, "BETA#2023");
}

TEST_F(BackupFileTest, MissingFilesAndFoldersAreReportedAsSuch) {
    struct Case {
        fs::path path;
        const char* os_error;
    };
    for (const Case& c : {
             Case{m_dir / "none.bak", "2(The system cannot find the file specified.)"},
             Case{m_dir / "no" / "none.bak", "3(The system cannot find the path specified.)"},
         }) {
        try {
            list_backup_sets(c.path);
            ADD_FAILURE() << c.path;
        } catch (const BackupFileError& e) {
            EXPECT_EQ(e.kind(), BackupFileError::Kind::CannotOpen);
            EXPECT_EQ(e.os_error(), c.os_error);
        }
    }
    try {
        BackupWriter w(m_dir / "no" / "R.bak", false);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const BackupFileError& e) {
        EXPECT_EQ(e.kind(), BackupFileError::Kind::CannotOpen);
        EXPECT_EQ(e.os_error(), "3(The system cannot find the path specified.)");
    }
    EXPECT_FALSE(fs::exists(m_dir / "no"));
    try {
        BackupWriter w(m_dir, false);
        ADD_FAILURE() << "wrote into a folder";
    } catch (const BackupFileError& e) {
        EXPECT_EQ(e.os_error(), "5(Access is denied.)");
    }
}

TEST_F(BackupFileTest, DamagedFilesAreCorruptAndLeaveNothingBehind) {
    const fs::path good = m_dir / "good.bak";
    write(good, false, header("A#2023", "s"), make_image("a.img", std::string(5000, 'z')));
    const std::string bytes = slurp(good);

    std::string flipped = bytes;
    flipped[bytes.size() - 100] ^= 0x55; // inside the content: the header still reads
    std::string bad_header = bytes;
    bad_header[16 + 8 + 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string bytes;
        bool lists;
    };
    for (const Case& c : {
             Case{"text", "this is not a backup", false},
             Case{"cut", bytes.substr(0, bytes.size() - 1), false},
             Case{"tail", bytes + "junk", false},
             Case{"header", bad_header, false},
             Case{"content", flipped, true},
         }) {
        const fs::path file = make_image(std::string(c.name) + ".bak", c.bytes);
        const fs::path target = m_dir / (std::string(c.name) + ".mdf");
        if (c.lists) {
            EXPECT_EQ(list_backup_sets(file).size(), 1u) << c.name;
        } else {
            try {
                list_backup_sets(file);
                ADD_FAILURE() << c.name;
            } catch (const BackupFileError& e) {
                EXPECT_EQ(e.kind(), BackupFileError::Kind::Corrupt) << c.name;
            }
        }
        try {
            extract_backup_set(file, 1, target);
            ADD_FAILURE() << c.name;
        } catch (const BackupFileError& e) {
            EXPECT_EQ(e.kind(), BackupFileError::Kind::Corrupt) << c.name;
        }
        EXPECT_FALSE(fs::exists(target)) << c.name;
        // Nothing is appended to a file whose sets cannot be walked.
        if (!c.lists) {
            EXPECT_THROW(BackupWriter(file, false), BackupFileError) << c.name;
        }
    }
    EXPECT_THROW(extract_backup_set(good, 2, m_dir / "two.mdf"), BackupFileError);
    EXPECT_FALSE(fs::exists(m_dir / "two.mdf"));
}

TEST_F(BackupFileTest, AnUncommittedSetLeavesTheFileAsItWas) {
    const fs::path file = m_dir / "R.bak";
    write(file, false, header("A#2023", "kept"), make_image("a.img", "first"));
    const std::string before = slurp(file);
    {
        BackupWriter w(file, false);
        w.write(header("A#2023", "dropped"), make_image("b.img", std::string(9000, 'q')));
    }
    EXPECT_EQ(slurp(file), before);
    {
        BackupWriter w(m_dir / "new.bak", false);
        w.write(header("A#2023", "dropped"), make_image("c.img", "x"));
    }
    EXPECT_FALSE(fs::exists(m_dir / "new.bak"));
}

TEST_F(BackupFileTest, ImageIsOneCommittedStateWhileAnotherSessionWrites) {
    for (const char* mode : {"WAL", "DELETE"}) {
        const fs::path source = m_dir / (std::string("live_") + mode + ".mdf");
        Db writer(source);
        writer.exec(std::string("PRAGMA journal_mode=") + mode);
        writer.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
        writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                    "INSERT INTO t(v) SELECT printf('row %d', i) FROM n");
        writer.exec("BEGIN; INSERT INTO t(v) VALUES ('uncommitted'); DELETE FROM t WHERE id < 10");

        DatabaseImage image = DatabaseImage::capture(source, m_dir / "tmp");
        const fs::path copy = m_dir / (std::string("copy_") + mode + ".mdf");
        fs::copy_file(image.path(), copy);
        writer.exec("COMMIT");

        Db restored(copy);
        EXPECT_EQ(restored.scalar("SELECT count(*) FROM t"), 500) << mode;
        EXPECT_EQ(restored.scalar("SELECT count(*) FROM t WHERE v = 'uncommitted'"), 0) << mode;
        EXPECT_EQ(restored.scalar("SELECT count(*) FROM pragma_integrity_check WHERE "
                                  "integrity_check <> 'ok'"),
                  0)
            << mode;
        const fs::path kept = image.path();
        { DatabaseImage gone = std::move(image); }
        EXPECT_FALSE(fs::exists(kept)) << mode;
    }
}

// A database whose file holds all of it is imaged by holding that file still: no copy, and
// what other sessions commit meanwhile stays out of it (their writes go to the log, which
// may not be checkpointed into the file while the image lives).
TEST_F(BackupFileTest, QuietDatabaseIsImagedInPlaceAndHeldStill) {
    const fs::path source = m_dir / "quiet.mdf";
    Db writer(source);
    writer.exec("PRAGMA journal_mode=WAL");
    writer.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                "INSERT INTO t(v) SELECT printf('row %d', i) FROM n");
    {
        DatabaseImage image = DatabaseImage::capture(source, m_dir / "tmp");
        EXPECT_FALSE(image.is_copy());
        EXPECT_EQ(image.path(), source);
        EXPECT_FALSE(fs::exists(m_dir / "tmp"));
        // Enough pages for the writer's automatic checkpoint to try, and a checkpoint of
        // its own asked for outright.
        writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                    "20000) INSERT INTO t(v) SELECT printf('later %d %0500d', i, i) FROM n");
        writer.exec("PRAGMA wal_checkpoint(PASSIVE)");
        writer.exec("DELETE FROM t WHERE id <= 100");

        BackupSetInfo info = header("quiet", "");
        write(m_dir / "quiet.bak", true, info, image.path());
    }
    const fs::path restored_file = m_dir / "restored.mdf";
    extract_backup_set(m_dir / "quiet.bak", 1, restored_file);
    Db restored(restored_file);
    EXPECT_EQ(restored.scalar("SELECT count(*) FROM t"), 500);
    EXPECT_EQ(restored.scalar("SELECT min(id) FROM t"), 1);
    EXPECT_EQ(restored.scalar("SELECT count(*) FROM pragma_integrity_check WHERE "
                              "integrity_check <> 'ok'"),
              0);
    // The live database kept its file and everything written to it.
    EXPECT_EQ(writer.scalar("SELECT count(*) FROM t"), 20400);
}

TEST(BackupChecksum, IsTheStandardCrc32HoweverTheBytesAreSplit) {
    EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, "", 0), 0u);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 7919) & 0xff);
    const std::uint32_t whole = crc32_update(0, bytes.data(), bytes.size());
    for (std::size_t cut : {1u, 3u, 7u, 8u, 9u, 500u, 999u}) {
        const std::uint32_t first = crc32_update(0, bytes.data(), cut);
        EXPECT_EQ(crc32_update(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
    }
}

} // namespace
} // namespace standin::server_ops
