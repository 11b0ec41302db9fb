#include "tests/db/standin_fixture.h"

#include <set>

namespace {

class ParameterArrays : public StandinSuite {};

TEST_F(ParameterArrays, EveryRowOfEveryTypeArrivesAsSent) {
    db::Connection c = connect();
    const QString t = table("all");
    c.execute("CREATE TABLE " + t +
              " (k int, b bit NULL, i bigint NULL, f float NULL, s nvarchar(max) NULL,"
              " d date NULL, tm time NULL, dt datetime NULL)");
    const QString long_text = QString::fromUtf8("Società ").repeated(600); // > 4000
    const std::vector<std::vector<db::Value>> rows{
        {std::int64_t{1}, true, std::int64_t{-5}, 2.5, QString::fromUtf8("Caffè"),
         QDate(2024, 2, 29), QTime(10, 20, 30, 450),
         QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {std::int64_t{2}, db::Null{}, db::Null{}, db::Null{}, long_text, db::Null{}, db::Null{},
         db::Null{}},
        {std::int64_t{3}, false, std::int64_t{7}, std::int64_t{3}, QString(""), QDate(1900, 1, 1),
         QTime(0, 0), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)},
    };
    for (const auto& outcome :
         c.execute_many("INSERT INTO " + t + " VALUES (?,?,?,?,?,?,?,?)", rows))
        EXPECT_FALSE(outcome.has_value()) << outcome->description().toStdString();

    db::RecordSet rs = c.query("SELECT * FROM " + t + " ORDER BY k");
    ASSERT_EQ(rs.row_count(), 3);
    EXPECT_EQ(rs.field("b"), db::Value(true));
    EXPECT_EQ(std::get<QString>(rs.field("s")), QString::fromUtf8("Caffè"));
    EXPECT_EQ(rs.field("tm"), db::Value(QTime(10, 20, 30, 450)));
    EXPECT_EQ(rs.field("d"), db::Value(QDate(2024, 2, 29)));
    rs.move_next();
    EXPECT_TRUE(db::is_null(rs.field("b")));
    EXPECT_TRUE(db::is_null(rs.field("tm")));
    EXPECT_EQ(std::get<QString>(rs.field("s")).size(), long_text.size());
    rs.move_next();
    EXPECT_DOUBLE_EQ(std::get<double>(rs.field("f")), 3.0); // an integer among floats
    EXPECT_EQ(rs.field("s"), db::Value(QString("")));
}

TEST_F(ParameterArrays, ARefusedRowFailsAloneAndTheOthersAreWritten) {
    db::Connection c = connect();
    const QString t = table("pk");
    c.execute("CREATE TABLE " + t + " (k int PRIMARY KEY, v nvarchar(10))");
    c.execute("INSERT INTO " + t + " VALUES (2, N'old')");
    const std::vector<std::vector<db::Value>> rows{
        {std::int64_t{1}, QString("a")},
        {std::int64_t{2}, QString("clash")},
        {std::int64_t{3}, QString("c")},
    };
    const auto outcome = c.execute_many("INSERT INTO " + t + " (k, v) VALUES (?, ?)", rows);
    ASSERT_EQ(outcome.size(), 3u);
    EXPECT_FALSE(outcome[0].has_value());
    ASSERT_TRUE(outcome[1].has_value());
    EXPECT_FALSE(outcome[1]->connection_failed());
    EXPECT_FALSE(outcome[2].has_value());
    EXPECT_EQ(std::get<std::int64_t>(c.query("SELECT COUNT(*) AS n FROM " + t).field("n")), 3);
    EXPECT_TRUE(c.execute_many("INSERT INTO " + t + " (k) VALUES (?)", {}).empty());
}

// A conversion error dooms the transaction it happens in, even with XACT_ABORT OFF: the
// rows after it in the same array are refused with 3930 instead of being written outside
// any transaction, and nothing of the array stays once the program has rolled back.
TEST_F(ParameterArrays, AConversionErrorDoomsTheTransactionAndTheRestOfTheArray) {
    db::Connection c = connect();
    const QString t = table("doom");
    c.execute("CREATE TABLE " + t + " (k int PRIMARY KEY, n int)");
    const std::vector<std::vector<db::Value>> rows{
        {std::int64_t{1}, QString("10")},
        {std::int64_t{2}, QString("not a number")},
        {std::int64_t{3}, QString("30")},
        {std::int64_t{4}, QString("40")},
    };
    c.begin();
    const auto outcome = c.execute_many("INSERT INTO " + t + " (k, n) VALUES (?, ?)", rows);
    ASSERT_EQ(outcome.size(), 4u);
    EXPECT_FALSE(outcome[0].has_value());
    auto natives = [](const std::optional<db::Error>& e) {
        std::set<int> n;
        if (e)
            for (const db::Diagnostic& d : e->records())
                n.insert(d.native);
        return n;
    };
    for (std::size_t i = 1; i < 4; ++i)
        ASSERT_TRUE(outcome[i].has_value()) << i;
    EXPECT_TRUE(natives(outcome[1]).count(245));
    EXPECT_TRUE(natives(outcome[2]).count(3930));
    EXPECT_TRUE(natives(outcome[3]).count(3930));
    try {
        c.rollback(); // the server has rolled back already; ending it here must not hurt
    } catch (const db::Error&) {
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(std::get<std::int64_t>(c.query("SELECT COUNT(*) AS n FROM " + t).field("n")), 0);
    // The connection works on, in autocommit.
    c.execute("INSERT INTO " + t + " VALUES (5, 50)");
    EXPECT_EQ(std::get<std::int64_t>(c.query("SELECT COUNT(*) AS n FROM " + t).field("n")), 1);
}

// Each refused row carries its own error, and its description is that error's first record,
// not the messages of the other rows or the statement's closing notice.
TEST_F(ParameterArrays, EachRefusedRowReportsItsOwnError) {
    db::Connection c = connect();
    const QString t = table("own");
    c.execute("CREATE TABLE " + t + " (k int PRIMARY KEY, v nvarchar(3) NOT NULL)");
    c.execute("INSERT INTO " + t + " VALUES (2, N'old')");
    const std::vector<std::vector<db::Value>> rows{
        {std::int64_t{1}, QString("a")},      {std::int64_t{2}, QString("dup")},
        {std::int64_t{3}, QString("c")},      {std::int64_t{4}, QString("toolong")},
        {std::int64_t{5}, db::Value(db::Null{})}, {std::int64_t{6}, QString("f")},
    };
    const auto outcome = c.execute_many("INSERT INTO " + t + " (k, v) VALUES (?, ?)", rows);
    ASSERT_EQ(outcome.size(), rows.size());
    for (std::size_t i : {0u, 2u, 5u})
        EXPECT_FALSE(outcome[i].has_value()) << i;
    ASSERT_TRUE(outcome[1] && outcome[3] && outcome[4]);
    EXPECT_TRUE(outcome[1]->description().startsWith("Violation of PRIMARY KEY constraint"))
        << outcome[1]->description().toStdString();
    EXPECT_TRUE(outcome[3]->description().startsWith("String or binary data would be truncated"))
        << outcome[3]->description().toStdString();
    EXPECT_TRUE(outcome[4]->description().startsWith("Cannot insert the value NULL"))
        << outcome[4]->description().toStdString();
    for (std::size_t i : {1u, 3u, 4u})
        EXPECT_FALSE(outcome[i]->description().contains('\n')) << i;
    for (const db::Diagnostic& d : outcome[3]->records())
        EXPECT_FALSE(d.message.contains("PRIMARY KEY") || d.message.contains("NULL"))
            << d.message.toStdString();
}

TEST_F(ParameterArrays, DatesKeepTheirDayMonthAndMillisecondsUnderDayFirstDates) {
    db::Connection c = connect();
    c.execute("SET DATEFORMAT dmy"); // as every connection of the program has it
    const QString t = table("dmy");
    c.execute("CREATE TABLE " + t + " (k int, d date, ts datetime, tm time)");
    const std::vector<std::vector<db::Value>> rows{
        {std::int64_t{1}, QDate(2023, 5, 3), QDateTime(QDate(2023, 5, 3), QTime(4, 5, 6, 500)),
         QTime(1, 2, 3, 250)},
        {std::int64_t{2}, QDate(2023, 12, 1), QDateTime(QDate(2023, 1, 12), QTime(23, 0)),
         QTime(0, 0, 0, 10)},
    };
    for (const auto& outcome :
         c.execute_many("INSERT INTO " + t + " (k, d, ts, tm) VALUES (?, ?, ?, ?)", rows))
        EXPECT_FALSE(outcome.has_value()) << outcome->description().toStdString();
    db::RecordSet rs = c.query("SELECT d, ts, tm FROM " + t + " ORDER BY k");
    ASSERT_EQ(rs.row_count(), 2);
    EXPECT_EQ(rs.field("d"), db::Value(QDate(2023, 5, 3)));
    EXPECT_EQ(std::get<QDateTime>(rs.field("ts")).date(), QDate(2023, 5, 3));
    EXPECT_EQ(std::get<QDateTime>(rs.field("ts")).time(), QTime(4, 5, 6, 500));
    EXPECT_EQ(rs.field("tm"), db::Value(QTime(1, 2, 3, 250)));
    rs.move_next();
    EXPECT_EQ(rs.field("d"), db::Value(QDate(2023, 12, 1)));
    EXPECT_EQ(std::get<QDateTime>(rs.field("ts")).date(), QDate(2023, 1, 12));
}

// SQL Server reads a typed date parameter by its value, whatever DATEFORMAT says.
TEST_F(ParameterArrays, ATypedDateIntoADatetimeColumnIgnoresDateFormat) {
    db::Connection c = connect();
    c.execute("SET DATEFORMAT dmy");
    const QString t = table("dt");
    c.execute("CREATE TABLE " + t + " (d datetime)");
    c.execute("INSERT INTO " + t + " (d) VALUES (?)", {QDate(2023, 5, 3)});
    c.execute_many("INSERT INTO " + t + " (d) VALUES (?)",
                   {{QDate(2023, 5, 3)}, {QDate(2023, 5, 3)}});
    for (db::RecordSet rs = c.query("SELECT d FROM " + t); !rs.eof(); rs.move_next())
        EXPECT_EQ(std::get<QDateTime>(rs.field("d")).date(), QDate(2023, 5, 3));
}

} // namespace
