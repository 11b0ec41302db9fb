// The server operations over a host without an engine: helpers and the fixture.
#pragma once

#include "../../standin/engine/catalogue/paths.h"
#include "fake_host.h"
#include "ops.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace standin::server_ops::testing {

namespace fs = std::filesystem;
using Numbers = std::vector<std::int32_t>;

inline const std::string kData(kDefaultDataFolder);
inline const std::string kTemp = R"(C:\WIndows\Temp\)";

inline void sql(const fs::path& file, const std::string& text) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(msg);
}

// Every table's definition and every row, values with their storage classes.
inline std::string dump(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const auto* def = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        out += std::string(name) + ": " + (def ? def : "") + "\n";
        if (def && std::string(def).starts_with("CREATE TABLE"))
            tables.push_back(name);
    }
    sqlite3_finalize(st);
    for (const std::string& t : tables) {
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\" ORDER BY rowid").c_str(), -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const int type = sqlite3_column_type(st, i);
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, i));
                out += std::to_string(type) + ":" +
                       std::string(bytes ? bytes : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, i))) +
                       "|";
            }
            out += "\n";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

inline std::string text_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    return "NULL";
}

class OpsTest : public ::testing::Test {
protected:
    OpsTest()
        : m_dir(fs::temp_directory_path() /
                ("server_ops_ops_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          m_host(m_dir), m_ops(m_host) {}

    void SetUp() override {
        fs::remove_all(m_dir);
        fs::create_directories(local(kData + "x").parent_path());
        fs::create_directories(local(kTemp + "x").parent_path());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path local(const std::string& server_path) { return *map_server_path(m_dir, server_path); }

    // A company database as CREATE DATABASE makes it, with a few rows.
    DatabaseEntry make_db(const std::string& name) {
        DatabaseEntry e;
        e.name = name;
        e.files = {
            {1, 'D', name, kData + name + ".mdf", local(kData + name + ".mdf")},
            {2, 'L', name + "_log", kData + name + "_log.ldf", local(kData + name + "_log.ldf")}};
        sql(e.files[0].local_path, "PRAGMA journal_mode=WAL;"
                                   "CREATE TABLE ARTICOLI(CODICE TEXT PRIMARY KEY, DESCRIZIONE "
                                   "TEXT, PREZZO REAL, FOTO BLOB);"
                                   "CREATE INDEX IX_DESC ON ARTICOLI(DESCRIZIONE);"
                                   "INSERT INTO ARTICOLI VALUES('A1', 'Caffè d''orzo', 2.5, "
                                   "x'00FF10'), ('B2', NULL, 0, NULL);"
                                   "CREATE TABLE AZIENDE(ID INTEGER PRIMARY KEY, NOME TEXT);"
                                   "INSERT INTO AZIENDE VALUES(1, '" +
                                       name + "');");
        std::ofstream(e.files[1].local_path).put('\0');
        m_host.add_database(e);
        return *m_host.find_database(name);
    }

    RecordingSink exec(const std::string& text, SessionState session = {51, "master", false},
                       const std::vector<Param>& params = {}) {
        RecordingSink sink;
        std::optional<ParsedStatement> p = parse_server_statement(text);
        if (!p) {
            ADD_FAILURE() << "not a server statement: " << text;
            return sink;
        }
        m_ops.run(p->statement, params, session, sink);
        return sink;
    }

    std::string backup_statement(const std::string& db, const std::string& options = "NOINIT") {
        return "BACKUP DATABASE [" + db + "] TO DISK = N'" + kTemp +
               "RIAPERTURA.bak' WITH NOFORMAT, " + options + ", NAME = N'" + db +
               "-Completo Database Backup', SKIP, NOREWIND, NOUNLOAD, STATS = 10";
    }
    std::string restore_statement(const std::string& from, const std::string& to, int file = 1,
                                  const std::string& extra = "") {
        return "RESTORE DATABASE [" + to + "] FROM DISK = N'" + kTemp +
               "RIAPERTURA.bak' WITH FILE = " + std::to_string(file) + ", MOVE N'" + from +
               "' TO N'" + kData + to + "', MOVE N'" + from + "_log' TO N'" + kData + to +
               "_log.ldf', NOUNLOAD" + extra + ", STATS = 10";
    }
    std::vector<std::string> data_folder() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(local(kData + "x").parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
    FakeHost m_host;
    ServerOps m_ops;
};

} // namespace standin::server_ops::testing
