// Text comparison under SQL_Latin1_General_CP1_CI_AS, and dates under each DATEFORMAT.
#include "recorder.h"
#include "base/text_rules.h"

namespace standin::test {
namespace {

class Rules : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        s_ = open();
        ok(*s_, "CREATE DATABASE R; USE R");
        ok(*s_, "CREATE TABLE T (k int PRIMARY KEY, v nvarchar(20), c varchar(10), d datetime, dd "
                "date)");
    }
    void TearDown() override {
        s_.reset();
        EngineTest::TearDown();
    }
    std::unique_ptr<Session> s_;
};

TEST_F(Rules, TextComparesCaseInsensitiveAccentSensitiveTrailingBlanksIgnored) {
    struct Case {
        const char* stored;
        const char* compared;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "ABC", true},
        {"abc", "abc   ", true},
        {"abc  ", "abc", true},
        {"abc", "  abc", false},
        {"caffè", "CAFFÈ", true},
        {"caffè", "caffe", false},
        {"Straße", "STRASSE", false},
        {"", " ", true},
        {"a b", "A B", true},
        {"ñ", "Ñ", true},
        {"o", "ö", false},
    };
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        ok(*s_, "DELETE FROM T; INSERT INTO T (k, v, c) VALUES (@k, @v, @v)",
           {int_param("@k", k), text_param("@v", c.stored)});
        for (const char* col : {"v", "c"}) {
            std::string sql = std::string("SELECT COUNT(*) FROM T WHERE ") + col + " = @x";
            EXPECT_EQ(rows(*s_, sql, {text_param("@x", c.compared)}),
                      (std::vector<std::string>{c.equal ? "1" : "0"}))
                << c.stored << " vs " << c.compared << " in " << col;
            std::string lit =
                std::string("SELECT COUNT(*) FROM T WHERE ") + col + " = N'" + c.compared + "'";
            EXPECT_EQ(rows(*s_, lit), (std::vector<std::string>{c.equal ? "1" : "0"})) << lit;
        }
    }
}

// The comparison the indexes, ORDER BY and = use: ASCII texts take a shortcut, every
// other text the general rule; both must order alike, trailing blanks never counting.
TEST(Collation, AsciiAndOtherTextsOrderByTheSameRule) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},         {"abc", "abc  ", 0},       {"", " ", 0},
        {"ab ", "ab\x01", -1},     {"ab", "abc", -1},         {"ab  c", "ab c", -1},
        {"a\x01", "a", 1},         {"ab", "ab c", -1},        {"Zeta", "alfa", 1},
        {"caffè", "CAFFÈ", 0},     {"caffe", "caffè", -1},    {"cafe", "caffè", -1},
        {"b", "aé", 1},            {"a", "aé", -1},           {"aé", "a ", 1},
        {"é ", "É", 0},            {"o", "ö", -1},            {"pö", "pz", -1},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(ci_as_compare(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(ci_as_compare(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST_F(Rules, OrderingGroupingDistinctAndKeysFollowTheCollation) {
    ok(*s_, "INSERT INTO T (k, v) VALUES (1, 'b'), (2, 'A'), (3, 'a '), (4, 'é'), (5, 'e'), (6, "
            "'f'), (7, 'B')");
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM (SELECT DISTINCT v FROM T) x"),
              (std::vector<std::string>{"5"}));
    EXPECT_EQ(rows(*s_, "SELECT v, COUNT(*) FROM T GROUP BY v ORDER BY v"),
              (std::vector<std::string>{"A|2", "b|2", "e|1", "é|1", "f|1"}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM T WHERE v LIKE 'A%'"),
              (std::vector<std::string>{"2"}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM T WHERE v LIKE '[a-b]'"),
              (std::vector<std::string>{"3"}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM T a JOIN T b ON a.v = b.v WHERE a.k = 2"),
              (std::vector<std::string>{"2"}));
    ok(*s_, "CREATE TABLE U (code varchar(10) NOT NULL PRIMARY KEY)");
    ok(*s_, "INSERT INTO U VALUES ('abc')");
    Recorder dup = run(*s_, "INSERT INTO U VALUES ('ABC  ')");
    EXPECT_EQ(dup.errors(), (std::vector<std::int32_t>{2627}));
}

TEST_F(Rules, FixedLengthTextComesBackPaddedAndStillCompares) {
    ok(*s_, "CREATE TABLE F (c char(5), n nchar(3), v varchar(5))");
    ok(*s_, "INSERT INTO F VALUES ('ab', N'è', 'ab')");
    EXPECT_EQ(rows(*s_, "SELECT c, n, v FROM F WHERE c = 'AB' AND v = 'ab  '"),
              (std::vector<std::string>{"ab   |è  |ab"}));
}

TEST_F(Rules, DateTextsReadByTheSessionDateFormat) {
    struct Case {
        const char* format;
        const char* text;
        const char* stored; // "" when refused
        int error;
    };
    const Case cases[] = {
        {"mdy", "12/31/2023", "2023-12-31 00:00:00.000", 0},
        {"mdy", "01/02/2024 10:30", "2024-01-02 10:30:00.000", 0},
        {"dmy", "01/02/2024", "2024-02-01 00:00:00.000", 0},
        {"dmy", "31/12/2023", "2023-12-31 00:00:00.000", 0},
        {"dmy", "31/12/2023 23:59:59", "2023-12-31 23:59:59.000", 0},
        {"ymd", "2023/12/31", "2023-12-31 00:00:00.000", 0},
        {"dmy", "20231231", "2023-12-31 00:00:00.000", 0},
        {"mdy", "2023-12-31T08:15:00", "2023-12-31 08:15:00.000", 0},
        {"dmy", "2023-12-31T08:15:00.5", "2023-12-31 08:15:00.500", 0},
        {"mdy", "31/12/2023", "", 242},
        {"dmy", "31/02/2023", "", 242},
        {"dmy", "2023-12-31", "", 242}, // datetime reads yyyy-dd-mm under dmy
        {"mdy", "not a date", "", 241},
        {"dmy", "29/02/2024", "2024-02-29 00:00:00.000", 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        std::string set = std::string("SET DATEFORMAT ") + c.format + "; ";
        Recorder r = run(*s_, set + "DELETE FROM T; INSERT INTO T (k, d) VALUES (" +
                                  std::to_string(k) + ", '" + c.text + "')");
        if (c.error) {
            EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{c.error}))
                << c.format << " " << c.text;
            continue;
        }
        EXPECT_EQ(r.errors(), std::vector<std::int32_t>{}) << c.format << " " << c.text;
        EXPECT_EQ(rows(*s_, "SELECT d FROM T WHERE k = " + std::to_string(k)),
                  (std::vector<std::string>{c.stored}))
            << c.format << " " << c.text;
        // The same text compares equal to the stored date, as a literal and as a parameter.
        EXPECT_EQ(rows(*s_, set + "SELECT COUNT(*) FROM T WHERE d = '" + std::string(c.text) + "'"),
                  (std::vector<std::string>{"1"}));
        EXPECT_EQ(
            rows(*s_,
                 set + "SELECT COUNT(*) FROM T WHERE k = " + std::to_string(k) + " AND d >= @p",
                 {text_param("@p", c.text)}),
            (std::vector<std::string>{"1"}));
    }
}

TEST_F(Rules, DatesCompareAsDatesAndTypedParametersAreTakenAsTheyAre) {
    ok(*s_, "SET DATEFORMAT dmy; INSERT INTO T (k, d, dd) VALUES (1, '30/12/2023', '2023-12-30'), "
            "(2, '01/01/2024', '2024-01-01'), (3, '15/06/2023', '2023-06-15')");
    EXPECT_EQ(rows(*s_, "SET DATEFORMAT dmy; SELECT k FROM T WHERE d < '31/12/2023' ORDER BY d"),
              (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(rows(*s_, "SET DATEFORMAT dmy; SELECT k FROM T WHERE d BETWEEN '01/06/2023' AND "
                        "'31/12/2023' ORDER BY k"),
              (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(rows(*s_, "SELECT k FROM T WHERE dd IN ('2024-01-01', '20230615') ORDER BY k"),
              (std::vector<std::string>{"2", "3"}));
    Param typed;
    typed.name = "@d";
    typed.type.type = SqlType::DateTime;
    typed.value = std::string("2024-01-01 00:00:00.000");
    EXPECT_EQ(rows(*s_, "SET DATEFORMAT dmy; SELECT k FROM T WHERE d = @d", {typed}),
              (std::vector<std::string>{"2"}));
    // Typed values of the other date types compare and land by their value, not their text.
    Param day{"@day", {SqlType::Date}, std::string("2024-01-01"), false};
    Param precise{"@precise",
                  {SqlType::DateTime2, 0, 0, 7},
                  std::string("2023-12-30 00:00:00.0000000"),
                  false};
    EXPECT_EQ(rows(*s_,
                   "SET DATEFORMAT dmy; SELECT k FROM T WHERE d = @day OR d = @precise ORDER BY k",
                   {day, precise}),
              (std::vector<std::string>{"1", "2"}));
    ok(*s_,
       "SET DATEFORMAT dmy; INSERT INTO T (k, d, dd) VALUES (20, @precise, @precise); "
       "INSERT INTO T (k, d) SELECT 21, @precise",
       {precise});
    EXPECT_EQ(rows(*s_, "SELECT d, dd FROM T WHERE k >= 20 ORDER BY k"),
              (std::vector<std::string>{"2023-12-30 00:00:00.000|2023-12-30",
                                        "2023-12-30 00:00:00.000|NULL"}));
    ok(*s_, "SET DATEFORMAT dmy; UPDATE T SET d = '02/01/2024' WHERE k = 2");
    EXPECT_EQ(rows(*s_, "SELECT d FROM T WHERE k = 2"),
              (std::vector<std::string>{"2024-01-02 00:00:00.000"}));
    // A date text that reaches the column another way is read when it lands.
    ok(*s_, "SET DATEFORMAT dmy; INSERT INTO T (k, d) SELECT 9, '25/12/2023'");
    EXPECT_EQ(rows(*s_, "SELECT d FROM T WHERE k = 9"),
              (std::vector<std::string>{"2023-12-25 00:00:00.000"}));
    EXPECT_EQ(run(*s_, "INSERT INTO T (k, d) SELECT 10, 'Natale'").errors(),
              (std::vector<std::int32_t>{241}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM T WHERE k = 10"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(
        rows(*s_,
             "SET DATEFORMAT mdy; SELECT CONVERT(varchar(10), d, 103), CONVERT(char(8), d, 112), "
             "CONVERT(datetime, '31/12/2023', 103), CAST(d AS date) FROM T WHERE k = 1"),
        (std::vector<std::string>{"30/12/2023|20231230|2023-12-31 00:00:00.000|2023-12-30"}));
    EXPECT_EQ(rows(*s_, "SET DATEFORMAT dmy; SELECT CAST(dd AS datetime) FROM T WHERE k = 1"),
              (std::vector<std::string>{"2023-12-30 00:00:00.000"}));
    Recorder r = run(*s_, "SELECT k FROM T WHERE d > 'garbage'");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{241}));
    EXPECT_EQ(run(*s_, "SET DATEFORMAT mdy; SELECT CAST('31/12/2023' AS datetime)").errors(),
              (std::vector<std::int32_t>{242}));
    EXPECT_EQ(text(run(*s_, "SET DATEFORMAT dmy; SELECT CAST('31/12/2023' AS datetime)").scalar()),
              "2023-12-31 00:00:00.000");
}

} // namespace
} // namespace standin::test
