#include "tests/db/standin_fixture.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

class Connection : public StandinSuite {};

TEST_F(Connection, OpensClosesAndOpensAgain) {
    db::Connection c = connect();
    EXPECT_TRUE(c.is_open());
    db::RecordSet rs = c.query("SELECT 1 AS one");
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(std::get<std::int64_t>(rs.field("one")), 1);
    c.close();
    EXPECT_FALSE(c.is_open());
    EXPECT_THROW(c.execute("SELECT 1"), db::Error);
    c.open(server->odbc_connection_string());
    EXPECT_TRUE(c.is_open());
}

TEST_F(Connection, OpeningAnOpenConnectionFails) {
    db::Connection c = connect();
    try {
        c.open(server->odbc_connection_string());
        FAIL() << "an open connection was opened again";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.has_sqlstate(u"08002"));
        EXPECT_FALSE(e.at_login());
        EXPECT_EQ(e.description(), QString("Operation is not allowed when the object is open."));
    }
    EXPECT_TRUE(c.is_open()); // and it is still usable
    EXPECT_NO_THROW(c.execute("SELECT 1"));
}

TEST_F(Connection, RefusedLoginsAreConnectionFailuresThatHideThePassword) {
    const QString good = server->odbc_connection_string();
    const QString wrong = QStringLiteral("Wr0ng;Pass}word");
    const struct {
        QString connection_string;
        QString says;
        std::int32_t native;
    } cases[] = {
        {QString(good).replace("PWD=" + server->password(), "PWD={Wr0ng;Pass}}word}"),
         "Login failed for user 'sa'.", 18456},
        {QString(good).replace("UID=sa", "UID=intruder"), "Login failed for user 'intruder'.",
         18456},
        {QString(good).replace("Database=master", "Database=NoSuchDb"), "NoSuchDb", 4060},
    };
    for (const auto& c : cases) {
        db::Connection conn;
        try {
            conn.open(c.connection_string);
            ADD_FAILURE() << "opened: " << c.says.toStdString();
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.at_login());
            // The description is the first record, as the data layer gives it (FreeTDS puts
            // the login's refusal before the database's); the others are kept.
            ASSERT_FALSE(e.records().empty());
            EXPECT_EQ(e.description(), e.records().front().message);
            EXPECT_TRUE(std::any_of(e.records().begin(), e.records().end(),
                                    [&](const db::Diagnostic& d) { return d.message.contains(c.says); }))
                << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(server->password()));
            EXPECT_FALSE(e.description().contains(wrong));
            EXPECT_FALSE(e.description().contains('[')) << "driver prefixes left in";
            // The server's own record and the driver's are all kept.
            EXPECT_GE(e.records().size(), 2u);
            EXPECT_TRUE(std::any_of(e.records().begin(), e.records().end(),
                                    [&](const db::Diagnostic& d) { return d.native == c.native; }));
        }
        EXPECT_FALSE(conn.is_open());
    }
}

TEST_F(Connection, ErrorsCarryTheOperatorsNumberAndEveryRecord) {
    db::Connection c = connect();
    const QString t = table("k");
    c.execute("CREATE TABLE " + t + " (k int PRIMARY KEY)");
    c.execute("INSERT INTO " + t + " (k) VALUES (1)");
    const struct {
        QString sql;
        bool table_missing;
        std::int32_t native;
    } cases[] = {
        {"SELECT * FROM NoSuchTable", true, 208},
        {"SELECT 1; SELECT * FROM NoSuchTable", true, 208},
        {"SELEC 1", false, 102},
        {"INSERT INTO " + t + " (k) VALUES (1)", false, 2627},
    };
    for (const auto& k : cases) {
        for (bool as_query : {false, true}) {
            SCOPED_TRACE(k.sql.toStdString());
            try {
                if (as_query)
                    c.query(k.sql);
                else
                    c.execute(k.sql);
                ADD_FAILURE() << "no error";
            } catch (const db::Error& e) {
                EXPECT_EQ(e.table_missing(), k.table_missing);
                EXPECT_FALSE(e.connection_failed());
                EXPECT_TRUE(
                    std::any_of(e.records().begin(), e.records().end(),
                                [&](const db::Diagnostic& d) { return d.native == k.native; }));
                EXPECT_FALSE(e.description().isEmpty());
                EXPECT_FALSE(e.description().startsWith('['));
            }
        }
    }
    EXPECT_NO_THROW(c.execute("SELECT 1")); // the connection survives its errors
}

TEST_F(Connection, ExecuteReportsTheRowsAffected) {
    db::Connection c = connect();
    const QString t = table("n");
    c.execute("CREATE TABLE " + t + " (n int)");
    EXPECT_EQ(c.execute("INSERT INTO " + t + " (n) VALUES (1), (2), (3)"), 3);
    EXPECT_EQ(c.execute("UPDATE " + t + " SET n = n + 10 WHERE n >= ?", {std::int64_t{2}}), 2);
    EXPECT_EQ(c.execute("DELETE FROM " + t + " WHERE n = 99"), 0);
}

TEST_F(Connection, RollbackIsInvisibleAndCommitVisibleFromASecondConnection) {
    db::Connection writer = connect();
    db::Connection reader = connect();
    const QString t = table("tx");
    writer.execute("CREATE TABLE " + t + " (n int)");
    const QString count = "SELECT COUNT(*) AS n FROM " + t;

    writer.begin();
    EXPECT_TRUE(writer.in_transaction());
    writer.execute("INSERT INTO " + t + " (n) VALUES (1)");
    EXPECT_EQ(std::get<std::int64_t>(writer.query(count).field("n")), 1);
    writer.rollback();
    EXPECT_FALSE(writer.in_transaction());
    EXPECT_EQ(std::get<std::int64_t>(reader.query(count).field("n")), 0);

    writer.begin();
    writer.execute("INSERT INTO " + t + " (n) VALUES (2)");
    writer.commit();
    EXPECT_EQ(std::get<std::int64_t>(reader.query(count).field("n")), 1);

    // Back in autocommit: a lone statement is visible at once.
    writer.execute("INSERT INTO " + t + " (n) VALUES (3)");
    EXPECT_EQ(std::get<std::int64_t>(reader.query(count).field("n")), 2);
}

TEST_F(Connection, ATransactionGuardRollsBackUnlessCommittedAndNeverThrowsOnTheWayOut) {
    db::Connection writer = connect();
    db::Connection reader = connect();
    const QString t = table("guard");
    writer.execute("CREATE TABLE " + t + " (n int PRIMARY KEY)");
    const auto rows = [&] {
        return std::get<std::int64_t>(reader.query("SELECT COUNT(*) AS n FROM " + t).field("n"));
    };

    try {
        db::Transaction transaction(writer);
        writer.execute("INSERT INTO " + t + " (n) VALUES (1)");
        writer.execute("INSERT INTO " + t + " (n) VALUES (1)");
        transaction.commit();
        FAIL() << "a duplicate key was accepted";
    } catch (const db::Error&) {
    }
    EXPECT_FALSE(writer.in_transaction());
    EXPECT_EQ(rows(), 0);

    {
        db::Transaction transaction(writer);
        writer.execute("INSERT INTO " + t + " (n) VALUES (2)");
        transaction.commit();
    }
    EXPECT_EQ(rows(), 1);

    // A connection closed under the guard leaves it nothing to do.
    {
        db::Transaction transaction(writer);
        writer.execute("INSERT INTO " + t + " (n) VALUES (3)");
        writer.close();
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(Connection, TransactionMisuseIsRefused) {
    db::Connection c = connect();
    EXPECT_THROW(c.commit(), db::Error);
    EXPECT_THROW(c.rollback(), db::Error);
    c.begin();
    EXPECT_THROW(c.begin(), db::Error);
    EXPECT_TRUE(c.in_transaction());
    c.commit();
}

TEST_F(Connection, ClosingWithAnOpenTransactionRollsItBack) {
    const QString t = table("c");
    db::Connection reader = connect();
    reader.execute("CREATE TABLE " + t + " (n int)");
    {
        db::Connection c = connect();
        c.begin();
        c.execute("INSERT INTO " + t + " (n) VALUES (1)");
    } // destroyed while the transaction is open
    EXPECT_EQ(std::get<std::int64_t>(reader.query("SELECT COUNT(*) AS n FROM " + t).field("n")), 0);
}

// A transaction the server rolled back itself (here an error under XACT_ABORT ON) is not
// committed in silence: the commit fails, and the connection goes on in autocommit.
TEST_F(Connection, ACommitOfATransactionTheServerRolledBackFails) {
    db::Connection writer = connect();
    db::Connection reader = connect();
    const QString t = table("doomed");
    writer.execute("CREATE TABLE " + t + " (n int PRIMARY KEY)");
    const auto rows = [&] {
        return std::get<std::int64_t>(reader.query("SELECT COUNT(*) AS n FROM " + t).field("n"));
    };
    writer.execute("SET XACT_ABORT ON");
    writer.begin();
    writer.execute("INSERT INTO " + t + " (n) VALUES (1)");
    EXPECT_THROW(writer.execute("INSERT INTO " + t + " (n) VALUES (1)"), db::Error);
    writer.execute("INSERT INTO " + t + " (n) VALUES (2)"); // outside any transaction now
    try {
        writer.commit();
        FAIL() << "a transaction rolled back by the server was committed";
    } catch (const db::Error& e) {
        ASSERT_FALSE(e.records().empty());
        EXPECT_EQ(e.records().front().native, 3902) << e.description().toStdString();
    }
    EXPECT_FALSE(writer.in_transaction());
    EXPECT_TRUE(writer.is_open());
    EXPECT_EQ(rows(), 1);
    writer.execute("SET XACT_ABORT OFF");
    writer.execute("INSERT INTO " + t + " (n) VALUES (3)");
    EXPECT_EQ(rows(), 2);
}

// The server stops answering at each request of a transaction in turn: its begin, a
// statement inside, its commit, its rollback. Each fails within the command time-out
// (twice over: the statement, then its cancel), none waits for ever.
TEST(StalledTransaction, EveryRequestOfATransactionEndsWithinTheCommandTimeOut) {
    const struct {
        const char* what;
        int stall_after; // requests answered before the stall
        bool commit;     // the transaction ends with a commit, else with a rollback
    } cases[] = {
        {"its begin", 0, true},
        {"a statement inside it", 1, true},
        {"its commit", 2, true},
        {"its rollback", 2, false},
    };
    constexpr int kTimeout = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::Standin server(test_support::StandinOptions{
            {}, {"--stall-after-requests", QString::number(c.stall_after + 1)}, {}});
        db::Connection cn;
        cn.open(server.odbc_connection_string());
        cn.set_command_timeout(kTimeout);
        cn.execute("SELECT 1"); // the request the stall counts first
        QElapsedTimer clock;
        clock.start();
        try {
            db::Transaction transaction(cn);
            cn.execute("SELECT 2");
            if (c.commit)
                transaction.commit();
            else
                transaction.rollback();
            FAIL() << "a stalled server answered";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.timed_out()) << e.description().toStdString();
        }
        EXPECT_FALSE(cn.in_transaction());
        EXPECT_LT(clock.elapsed(), 10 * 1000);
        EXPECT_TRUE(server.output().contains("stalled after"));
    }
}

TEST_F(Connection, KeepsTheInformationalMessagesOfTheLastStatement) {
    db::Connection c = connect();
    c.set_command_timeout(30);
    c.execute("PRINT 'Processed 12 pages'");
    ASSERT_EQ(c.messages().size(), 1u);
    EXPECT_EQ(c.messages()[0].message, QString("Processed 12 pages"));
    c.execute("SELECT 1");
    EXPECT_TRUE(c.messages().empty());
}

TEST_F(Connection, ListsTheTablesOfTheConnectedDatabase) {
    db::Connection c = connect();
    const QString a = table("Alpha"), b = table("beta");
    c.execute("CREATE TABLE " + a + " (x int)");
    c.execute("CREATE TABLE " + b + " (y int)");
    const std::vector<QString> names = c.tables();
    EXPECT_NE(std::find(names.begin(), names.end(), a), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), b), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), QString("NoSuchTable")), names.end());
}

} // namespace
