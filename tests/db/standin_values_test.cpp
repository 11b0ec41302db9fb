#include "tests/db/standin_fixture.h"

namespace {

class Values : public StandinSuite {};

std::string show(const db::Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, db::Null>)
                return "Null";
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, QString>)
                return "'" + x.left(40).toStdString() + "'(" + std::to_string(x.size()) + ")";
            else
                return x.toString(Qt::ISODateWithMs).toStdString();
        },
        v);
}

// Equal alternatives and values; date-times by their wall-clock date and time.
bool same(const db::Value& a, const db::Value& b) {
    if (a.index() != b.index())
        return false;
    if (const auto* x = std::get_if<QDateTime>(&a)) {
        const auto& y = std::get<QDateTime>(b);
        return x->date() == y.date() && x->time() == y.time();
    }
    return a == b;
}

TEST_F(Values, EachTypeRoundTripsThroughAParameterAndItsColumn) {
    db::Connection c = connect();
    const QString long_text = QString::fromUtf8("àèìòù € ñ 漢字 ").repeated(700); // > 4000, chunked
    const struct {
        const char* column;
        db::Value value;
    } cases[] = {
        {"bit", true},
        {"bit", false},
        {"bigint", std::int64_t{-9007199254740993}},
        {"int", std::int64_t{2147483647}},
        {"smallint", std::int64_t{-32768}},
        {"tinyint", std::int64_t{255}},
        {"float", 1234.5678},
        {"float", -0.1},
        {"nvarchar(50)", QString::fromUtf8("Caffè 'Rossi' & C. — €")},
        {"nvarchar(10)", QString("")},
        {"nvarchar(max)", long_text},
        // A character outside the BMP split across two chunks, and a leading BOM character.
        {"nvarchar(max)", QString(2046, 'x') + QString::fromUtf8("😀") + QString(3000, 'y')},
        {"nvarchar(20)", QString(QChar(0xFEFF)) + QStringLiteral("bom")},
        {"date", QDate(2024, 2, 29)},
        {"date", QDate(1900, 1, 1)},
        {"time", QTime(23, 59, 58, 123)},
        {"time", QTime(0, 0)},
        {"datetime", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 997))},
        // A wall-clock time that a daylight-saving switch skips in many zones.
        {"datetime", QDateTime(QDate(2023, 3, 26), QTime(2, 30), Qt::UTC)},
    };
    int n = 0;
    for (const auto& k : cases) {
        const QString t = table(std::to_string(++n).c_str());
        SCOPED_TRACE(std::string(k.column) + " " + show(k.value));
        c.execute("CREATE TABLE " + t + " (v " + k.column + " NULL)");
        EXPECT_EQ(c.execute("INSERT INTO " + t + " (v) VALUES (?)", {k.value}), 1);
        db::RecordSet rs = c.query("SELECT v FROM " + t);
        ASSERT_EQ(rs.row_count(), 1);
        EXPECT_TRUE(same(rs.field("v"), k.value)) << "read back " << show(rs.field("v"));

        // Null goes in and comes back as Null in every type.
        c.execute("DELETE FROM " + t);
        c.execute("INSERT INTO " + t + " (v) VALUES (?)", {db::Null{}});
        EXPECT_TRUE(db::is_null(c.query("SELECT v FROM " + t).field(0)));
    }
}

// Rows whose Nulls travel in a null bitmap (NBCROW) and rows sent whole (ROW) read back
// alike, column by column, whatever mix of Nulls a row holds.
TEST_F(Values, RowsWithAnyMixOfNullsReadBackColumnByColumn) {
    db::Connection c = connect();
    const struct {
        const char* type;
        db::Value value;
    } columns[] = {
        {"int", std::int64_t{-7}},
        {"bit", true},
        {"bigint", std::int64_t{9007199254740993}},
        {"float", -0.5},
        {"decimal(18,4)", 1234.5678},
        {"nvarchar(40)", QString::fromUtf8("Caffè d'orzo")},
        {"varchar(20)", QString("ART-01")},
        {"nvarchar(max)", QString(5000, 'x')},
        {"date", QDate(2024, 2, 29)},
        {"time", QTime(23, 59, 58, 123)},
        {"datetime", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 997))},
    };
    constexpr int kColumns = sizeof(columns) / sizeof(columns[0]);
    // Which columns are Null in each row, one bit each.
    const std::vector<unsigned> masks = {0x000, 0x7FF, 0x7FE, 0x3FF, 0x555, 0x2AA, 0x001, 0x400,
                                         0x0F0, 0x780};
    const QString t = table("t");
    QString create = "CREATE TABLE " + t + " (k int NOT NULL";
    QString insert = "INSERT INTO " + t + " VALUES (?";
    for (int i = 0; i < kColumns; ++i) {
        create += QStringLiteral(", c%1 %2 NULL").arg(i).arg(columns[i].type);
        insert += ", ?";
    }
    c.execute(create + ")");
    for (std::size_t r = 0; r < masks.size(); ++r) {
        std::vector<db::Value> values = {static_cast<std::int64_t>(r)};
        for (int i = 0; i < kColumns; ++i)
            values.push_back((masks[r] >> i) & 1 ? db::Value(db::Null{}) : columns[i].value);
        c.execute(insert + ")", values);
    }
    db::RecordSet rs = c.query("SELECT * FROM " + t + " ORDER BY k");
    ASSERT_EQ(rs.row_count(), static_cast<int>(masks.size()));
    for (std::size_t r = 0; r < masks.size(); ++r, rs.move_next()) {
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(std::get<std::int64_t>(rs.field(0)), static_cast<std::int64_t>(r));
        for (int i = 0; i < kColumns; ++i) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + columns[i].type);
            const db::Value read = rs.field(i + 1);
            if ((masks[r] >> i) & 1)
                EXPECT_TRUE(db::is_null(read)) << show(read);
            else
                EXPECT_TRUE(same(read, columns[i].value)) << show(read);
        }
    }
    EXPECT_TRUE(rs.eof());
}

TEST_F(Values, NullIsDistinctFromAnEmptyText) {
    db::Connection c = connect();
    const QString t = table("t");
    c.execute("CREATE TABLE " + t + " (k int, s nvarchar(10) NULL, v varchar(10) NULL)");
    c.execute("INSERT INTO " + t + " VALUES (1, NULL, NULL), (2, N'', ''), (3, N' ', ' ')");
    db::RecordSet rs = c.query("SELECT k, s, v FROM " + t + " ORDER BY k");
    ASSERT_EQ(rs.row_count(), 3);
    EXPECT_TRUE(db::is_null(rs.field("s")));
    EXPECT_TRUE(db::is_null(rs.field("v")));
    rs.move_next();
    EXPECT_EQ(rs.field("s"), db::Value(QString("")));
    EXPECT_EQ(rs.field("v"), db::Value(QString("")));
    rs.move_next();
    EXPECT_EQ(rs.field("s"), db::Value(QString(" ")));
}

TEST_F(Values, ColumnsAreReadByTheirSqlType) {
    db::Connection c = connect();
    const QString t = table("t");
    c.execute("CREATE TABLE " + t +
              " (d decimal(18,4), n numeric(10,0), m money, c char(3), vc varchar(20),"
              " dt datetime, sd smalldatetime)");
    c.execute("INSERT INTO " + t +
              " VALUES (1234.5678, 42, 10.25, 'ab', 'Città', '2024-01-13T10:20:30', "
              "'2024-01-13T10:20:00')");
    db::RecordSet rs = c.query("SELECT * FROM " + t);
    EXPECT_DOUBLE_EQ(std::get<double>(rs.field("d")), 1234.5678);
    EXPECT_EQ(std::get<std::int64_t>(rs.field("n")), 42);
    EXPECT_DOUBLE_EQ(std::get<double>(rs.field("m")), 10.25);
    EXPECT_EQ(std::get<QString>(rs.field("c")), QString("ab ")); // char pads
    EXPECT_EQ(std::get<QString>(rs.field("vc")), QString("Città"));
    EXPECT_EQ(std::get<QDateTime>(rs.field("dt")).time(), QTime(10, 20, 30));
    EXPECT_EQ(std::get<QDateTime>(rs.field("sd")).date(), QDate(2024, 1, 13));
}

TEST_F(Values, FieldsAreFoundByNameWithoutRegardToCase) {
    db::Connection c = connect();
    db::RecordSet rs = c.query("SELECT 1 AS CodArt, N'x' AS Descrizione, 3 AS codart");
    EXPECT_EQ(rs.field_count(), 3);
    EXPECT_EQ(rs.field_name(0), QString("CodArt"));
    for (const char* name : {"CodArt", "codart", "CODART"})
        EXPECT_EQ(std::get<std::int64_t>(rs.field(name)), 1) << name; // the first one wins
    EXPECT_EQ(std::get<QString>(rs.field("DESCRIZIONE")), QString("x"));
    try {
        rs.field("Prezzo");
        FAIL() << "an unknown field was found";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.has_sqlstate(u"07009"));
        EXPECT_EQ(e.description(), QString("Item cannot be found in the collection corresponding "
                                           "to the requested name or ordinal."));
    }
    EXPECT_THROW(rs.field(3), db::Error);
}

} // namespace
