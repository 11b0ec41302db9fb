#include "tests/db/standin_fixture.h"

#include <QStringList>

namespace {

class RecordSets : public StandinSuite {
protected:
    // A table of `rows` numbered rows, inserted a thousand at a time.
    static QString numbered(db::Connection& c, int rows) {
        const QString t = table("rows");
        c.execute("CREATE TABLE " + t + " (n int, label nvarchar(20))");
        for (int first = 1; first <= rows; first += 1000) {
            QStringList values;
            for (int n = first; n < first + 1000 && n <= rows; ++n)
                values << QStringLiteral("(%1, N'row %1')").arg(n);
            c.execute("INSERT INTO " + t + " (n, label) VALUES " + values.join(','));
        }
        return t;
    }
};

TEST_F(RecordSets, StaticSetMovesFirstAndNextUpToTheEnd) {
    db::Connection c = connect();
    const QString t = numbered(c, 3);
    db::RecordSet rs = c.query("SELECT n FROM " + t + " WHERE n > ? ORDER BY n", {std::int64_t{0}});
    EXPECT_EQ(rs.row_count(), 3);
    std::vector<std::int64_t> seen;
    for (; !rs.eof(); rs.move_next())
        seen.push_back(std::get<std::int64_t>(rs.field("n")));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_THROW(rs.field("n"), db::Error); // no current row at the end
    EXPECT_THROW(rs.move_next(), db::Error);
    rs.move_first();
    EXPECT_EQ(std::get<std::int64_t>(rs.field("n")), 1);
}

TEST_F(RecordSets, AnEmptyResultIsAtItsEndAtOnce) {
    db::Connection c = connect();
    const QString t = numbered(c, 1);
    for (bool streaming : {false, true}) {
        const QString sql = "SELECT n FROM " + t + " WHERE n < 0";
        db::RecordSet rs = streaming ? c.stream(sql) : c.query(sql);
        EXPECT_TRUE(rs.eof());
        EXPECT_EQ(rs.row_count(), 0);
        EXPECT_EQ(rs.field_count(), 1);
        EXPECT_THROW(rs.field("n"), db::Error);
    }
}

TEST_F(RecordSets, StreamingReadsEveryRowInOrderAndFreesTheConnection) {
    db::Connection c = connect();
    const int rows = 5000;
    const QString t = numbered(c, rows);
    db::RecordSet rs = c.stream("SELECT n, label FROM " + t + " ORDER BY n");
    rs.move_first(); // allowed before the first move
    std::int64_t expected = 1;
    for (; !rs.eof(); rs.move_next(), ++expected) {
        ASSERT_EQ(std::get<std::int64_t>(rs.field("N")), expected);
        ASSERT_EQ(rs.row_count(), expected); // rows fetched so far
    }
    EXPECT_EQ(expected - 1, rows);
    EXPECT_EQ(rs.row_count(), rows);
    EXPECT_THROW(rs.move_first(), db::Error); // forward only
    // At its end the set has let the statement go: the connection takes the next one.
    EXPECT_EQ(std::get<std::int64_t>(c.query("SELECT COUNT(*) AS k FROM " + t).field("k")), rows);
}

TEST_F(RecordSets, AStreamLeftHalfReadEndsWhenDestroyedOrWhenItsConnectionCloses) {
    db::Connection c = connect();
    const QString t = numbered(c, 2000);
    {
        db::RecordSet rs = c.stream("SELECT n FROM " + t + " ORDER BY n");
        rs.move_next();
        EXPECT_EQ(std::get<std::int64_t>(rs.field("n")), 2);
    } // destroyed half read
    EXPECT_NO_THROW(c.execute("SELECT 1"));

    db::RecordSet rs = c.stream("SELECT n FROM " + t + " ORDER BY n");
    c.close();
    EXPECT_THROW(rs.move_next(), db::Error); // reports, does not crash
    EXPECT_TRUE(rs.eof());
}

TEST_F(RecordSets, AFailureAfterTheRowsIsReported) {
    db::Connection c = connect();
    const QString t = numbered(c, 2);
    const QString sql = "SELECT n FROM " + t + "; SELECT * FROM NoSuchTable";
    EXPECT_THROW(c.query(sql), db::Error);
    db::RecordSet rs = c.stream(sql);
    auto drain = [&] {
        while (!rs.eof())
            rs.move_next();
    };
    EXPECT_THROW(drain(), db::Error);
}

} // namespace
