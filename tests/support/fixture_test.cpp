#include "db/db.h"
#include "tests/support/standin.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

TEST(StandinFixture, RunsScriptsBatchByBatchAndStopsWithItsCounters) {
    test_support::Standin server;
    EXPECT_GT(server.port(), 0);
    EXPECT_FALSE(server.password().isEmpty());

    // GO ends a batch: CREATE TABLE must run before the batch that uses it is compiled.
    server.run_script("CREATE TABLE Fixture (n int)\n  go  \nINSERT INTO Fixture VALUES (1)\n"
                      "INSERT INTO Fixture VALUES (2)\nGO\n");
    QTemporaryFile script;
    ASSERT_TRUE(script.open());
    script.write("INSERT INTO Fixture VALUES (3)\nGO\n");
    script.close();
    server.run_script_file(script.fileName());

    db::Connection c;
    c.open(server.odbc_connection_string());
    EXPECT_EQ(std::get<std::int64_t>(c.query("SELECT COUNT(*) AS n FROM Fixture").field("n")), 3);
    c.close();

    EXPECT_THROW(server.run_script("SELECT * FROM NoSuchTable"), db::Error);

    server.stop();
    EXPECT_FALSE(server.running());
    QFile stats(server.stats_file());
    ASSERT_TRUE(stats.open(QIODevice::ReadOnly)) << "SIGTERM left no stats file";
    const QJsonObject total = QJsonDocument::fromJson(stats.readAll()).object()["total"].toObject();
    EXPECT_GE(total["sql_batches"].toInt(), 4);
}

} // namespace
