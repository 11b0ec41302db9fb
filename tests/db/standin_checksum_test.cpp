// BINARY_CHECKSUM and CHECKSUM_AGG on the stand-in, through ODBC, against the values and
// properties SQL Server's documentation and its users' published results show.
#include "tests/db/standin_fixture.h"

namespace {

class Checksum : public StandinSuite {};

db::Value scalar(db::Connection& c, const QString& sql) {
    db::RecordSet rs = c.query(sql);
    return rs.field(0);
}

TEST_F(Checksum, IntListsGiveSqlServersValues) {
    db::Connection c = connect();
    const struct {
        const char* expression;
        std::int64_t value;
    } cases[] = {
        {"BINARY_CHECKSUM(1, 100)", 116},
        {"BINARY_CHECKSUM(3, 4)", 52},
        {"BINARY_CHECKSUM(1, 2)", 18},
        {"BINARY_CHECKSUM(CAST(NULL AS int), 100)", -109},
        {"BINARY_CHECKSUM(CAST(NULL AS int), CAST(NULL AS int))", -2147483640},
        {"BINARY_CHECKSUM(CAST(NULL AS int))", 2147483647},
        {"BINARY_CHECKSUM(2147483647)", 2147483647},
        {"BINARY_CHECKSUM('A')", 65},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.expression);
        EXPECT_EQ(scalar(c, QStringLiteral("SELECT ") + k.expression), db::Value(k.value));
    }
}

TEST_F(Checksum, AggregateIsOrderFreeCancelsPairsAndIgnoresNull) {
    db::Connection c = connect();
    const QString t = table("g");
    c.execute("CREATE TABLE " + t + " (k int, v int NULL)");
    EXPECT_TRUE(db::is_null(scalar(c, "SELECT CHECKSUM_AGG(v) FROM " + t))); // no rows
    c.execute("INSERT INTO " + t +
              " VALUES (1,100),(1,100),(1,100),(1,99),(1,99),(1,98),(1,98),(1,95),(1,95),(1,95),"
              "(2,2),(2,3),(2,4),(2,5),(3,NULL),(3,7)");
    db::RecordSet rs = c.query("SELECT k, CHECKSUM_AGG(v) AS s, CHECKSUM_AGG(DISTINCT v) AS d, "
                               "CHECKSUM_AGG(ALL v) AS a FROM " + t + " GROUP BY k ORDER BY k");
    const std::int64_t expected[][2] = {{59, 100 ^ 99 ^ 98 ^ 95}, {0, 0}, {7, 7}};
    for (const auto& e : expected) {
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.field("s"), db::Value(e[0]));
        EXPECT_EQ(rs.field("d"), db::Value(e[1]));
        EXPECT_EQ(rs.field("a"), db::Value(e[0]));
        rs.move_next();
    }
}

// The checksum of a table's rows stays while they stay, and moves with a change of any
// compared column: letter case, a number, a date, a Null; text columns are not compared,
// trailing blanks are not a change, and the order of the rows does not count.
TEST_F(Checksum, TableChecksumFollowsEveryComparedChange) {
    db::Connection c = connect();
    const QString t = table("r");
    c.execute("CREATE TABLE " + t +
              " (id int, name varchar(30) NULL, wide nvarchar(30) NULL, qty float NULL, "
              "amount decimal(12,2) NULL, day datetime NULL, memo text NULL, big bigint NULL)");
    c.execute("INSERT INTO " + t +
              " VALUES (1, 'McCavity', N'Caffè', 1.5, 10.25, '2023-12-31T10:00:00', 'x', 5),"
              " (2, 'test', NULL, -2, 0, NULL, NULL, 9000000000)");
    const QString sum = "SELECT CHECKSUM_AGG(BINARY_CHECKSUM(*)) FROM " + t;
    const db::Value before = scalar(c, sum);
    ASSERT_FALSE(db::is_null(before));
    EXPECT_EQ(scalar(c, "SELECT CHECKSUM_AGG(BINARY_CHECKSUM(*)) FROM " + t + " AS x"), before);
    const struct {
        const char* change;
        const char* undo;
        bool changes;
    } cases[] = {
        {"name='Mccavity' WHERE id=1", "name='McCavity' WHERE id=1", true},
        {"name='TEST' WHERE id=2", "name='test' WHERE id=2", true},
        {"wide=N'Caffe' WHERE id=1", "wide=N'Caffè' WHERE id=1", true},
        {"qty=1.25 WHERE id=1", "qty=1.5 WHERE id=1", true},
        {"amount=10.26 WHERE id=1", "amount=10.25 WHERE id=1", true},
        {"day='2023-12-30T10:00:00' WHERE id=1", "day='2023-12-31T10:00:00' WHERE id=1", true},
        {"wide=N'' WHERE id=2", "wide=NULL WHERE id=2", true},
        {"big=9000000001 WHERE id=2", "big=9000000000 WHERE id=2", true},
        {"memo='another text' WHERE id=1", "memo='x' WHERE id=1", false},
        {"name='test  ' WHERE id=2", "name='test' WHERE id=2", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.change);
        c.execute("UPDATE " + t + " SET " + k.change);
        EXPECT_EQ(scalar(c, sum) != before, k.changes);
        c.execute("UPDATE " + t + " SET " + k.undo);
        EXPECT_EQ(scalar(c, sum), before);
    }
    // The same rows in another order, in a table of another database.
    c.execute("CREATE DATABASE ChecksumCopy");
    c.execute("CREATE TABLE ChecksumCopy.dbo.R (id int, name varchar(30) NULL, wide nvarchar(30) "
              "NULL, qty float NULL, amount decimal(12,2) NULL, day datetime NULL, memo text NULL, "
              "big bigint NULL)");
    c.execute("INSERT INTO ChecksumCopy.dbo.R SELECT * FROM " + t + " ORDER BY id DESC");
    EXPECT_EQ(scalar(c, "SELECT CHECKSUM_AGG(BINARY_CHECKSUM(*)) FROM ChecksumCopy.dbo.R"), before);
    // Each branch of a UNION takes the columns of its own table.
    db::RecordSet both = c.query("SELECT CHECKSUM_AGG(BINARY_CHECKSUM(*)) FROM " + t +
                                 " UNION ALL SELECT CHECKSUM_AGG(BINARY_CHECKSUM(*)) FROM "
                                 "ChecksumCopy.dbo.R");
    EXPECT_EQ(both.field(0), before);
    both.move_next();
    EXPECT_EQ(both.field(0), before);
    // The order of the columns counts.
    EXPECT_NE(scalar(c, "SELECT BINARY_CHECKSUM(id, big) FROM " + t + " WHERE id=1"),
              scalar(c, "SELECT BINARY_CHECKSUM(big, id) FROM " + t + " WHERE id=1"));
}

} // namespace
