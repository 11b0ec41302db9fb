// SQL Server's error numbers, and whether the batch goes on after each.
#include "recorder.h"

namespace standin::test {
namespace {

class Errors : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        s_ = open();
        ok(*s_, "CREATE DATABASE E; USE E");
        ok(*s_, "CREATE TABLE K (id int NOT NULL CONSTRAINT PK_K PRIMARY KEY, name varchar(5) NOT "
                "NULL)");
        ok(*s_, "INSERT INTO K VALUES (1, 'one')");
    }
    void TearDown() override {
        s_.reset();
        EngineTest::TearDown();
    }
    std::unique_ptr<Session> s_;
};

TEST_F(Errors, NumbersSeveritiesAndWhetherTheBatchGoesOn) {
    struct Case {
        const char* failing;
        std::int32_t number;
        std::uint8_t severity;
        bool batch_goes_on;
        const char* text; // "" to skip the text check
    };
    const Case cases[] = {
        {"SELEC * FROM K", 102, 15, false, "Incorrect syntax near 'SELEC'."},
        {"SELECT nope FROM K", 207, 16, false, "Invalid column name 'nope'."},
        {"SELECT * FROM dbo.MISSING", 208, 16, false, "Invalid object name 'dbo.MISSING'."},
        {"INSERT INTO K VALUES (2, NULL)", 515, 16, true,
         "Cannot insert the value NULL into column 'name', table 'E.dbo.K'; column does not allow "
         "nulls. INSERT fails."},
        {"INSERT INTO K VALUES (1, 'dup')", 2627, 14, true,
         "Violation of PRIMARY KEY constraint 'PK_K'. Cannot insert duplicate key in object "
         "'dbo.K'. The duplicate key value is (1)."},
        {"INSERT INTO K VALUES (3, 'too long')", 8152, 16, true,
         "String or binary data would be truncated."},
        {"CREATE DATABASE e", 1801, 16, true,
         "Database 'e' already exists. Choose a different database name."},
        {"USE nowhere", 911, 16, false,
         "Database 'nowhere' does not exist. Make sure that the name is entered correctly."},
        {"COMMIT", 3902, 16, true, ""},
        {"DROP TABLE MISSING", 3701, 11, true, ""},
        {"CREATE TABLE K (x int)", 2714, 16, true,
         "There is already an object named 'K' in the database."},
        {"UPDATE K SET name = NULL", 515, 16, true, ""},
        {"INSERT INTO K VALUES (9)", 213, 16, false, ""},
    };
    for (const Case& c : cases) {
        Recorder r = run(*s_, std::string(c.failing) + "\nSELECT 'after'");
        const Message* m = r.error();
        ASSERT_TRUE(m) << c.failing;
        EXPECT_EQ(m->number, c.number) << c.failing << ": " << m->text;
        EXPECT_EQ(m->severity, c.severity) << c.failing;
        if (*c.text) {
            EXPECT_EQ(m->text, c.text);
        }
        bool went_on = !r.results.empty() && text(r.results.back().rows[0][0]) == "after";
        EXPECT_EQ(went_on, c.batch_goes_on) << c.failing;
        EXPECT_EQ(r.dones.front().second, true) << c.failing;
    }
    EXPECT_EQ(rows(*s_, "SELECT id, name FROM K"), (std::vector<std::string>{"1|one"}));
}

TEST_F(Errors, AStatementErrorInATransactionLeavesItOpen) {
    Recorder r = run(*s_, "BEGIN TRANSACTION; INSERT INTO K VALUES (2, 'two'); "
                          "INSERT INTO K VALUES (2, 'again'); SELECT @@TRANCOUNT");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{2627}));
    EXPECT_EQ(text(r.scalar()), "1");
    EXPECT_TRUE(s_->in_transaction());
    ok(*s_, "COMMIT TRANSACTION");
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"2"}));
    // A multi-row insert that fails leaves none of its rows.
    r = run(*s_, "INSERT INTO K VALUES (5, 'five'), (1, 'dup'), (6, 'six')");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{2627}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"2"}));
    // A compile error ends the batch but keeps the transaction.
    r = run(*s_, "BEGIN TRAN; INSERT INTO K VALUES (7, 'x'); SELECT * FROM NOWHERE; SELECT 1");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{208}));
    EXPECT_EQ(r.results.size(), 0u);
    EXPECT_TRUE(s_->in_transaction());
    ok(*s_, "ROLLBACK");
    EXPECT_FALSE(s_->in_transaction());
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"2"}));
}

TEST_F(Errors, AConversionErrorEndsTheBatchAndTheTransaction) {
    ok(*s_, "CREATE TABLE D (d datetime)");
    Recorder r = run(*s_, "BEGIN TRAN; INSERT INTO K VALUES (2, 'two'); "
                          "INSERT INTO D VALUES ('not a date'); SELECT 1");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{241}));
    EXPECT_FALSE(s_->in_transaction());
    EXPECT_EQ(r.tx, (std::vector<TxEvent>{TxEvent::Begin, TxEvent::Rollback}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"1"}));
}

TEST_F(Errors, TextThatIsNoNumberIsRefused) {
    ok(*s_, "CREATE TABLE N (i int, f float, m money, d decimal(10,2))");
    struct Case {
        const char* sql;
        std::int32_t number;
    };
    const Case cases[] = {
        {"INSERT INTO N (i) VALUES ('abc')", 245},
        {"INSERT INTO N (f) VALUES ('1,5')", 8114},
        {"INSERT INTO N (m) VALUES ('x')", 235},
        {"INSERT INTO N (d) VALUES ('')", 8114},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(*s_, c.sql).errors(), (std::vector<std::int32_t>{c.number})) << c.sql;
    EXPECT_EQ(run(*s_, "INSERT INTO N (i) VALUES ('abc')").error()->text,
              "Conversion failed when converting the varchar value 'abc' to data type int.");
    ok(*s_, "INSERT INTO N VALUES ('12', ' 1.5', '3', '4.25'); UPDATE N SET i = '13'");
    EXPECT_EQ(rows(*s_, "SELECT i, f, m, d FROM N"), (std::vector<std::string>{"13|1.5|3|4.25"}));
}

TEST_F(Errors, TransactionsNestAndReportTheirEvents) {
    Recorder r =
        ok(*s_, "BEGIN TRAN; BEGIN TRAN; SELECT @@TRANCOUNT; COMMIT; SELECT @@TRANCOUNT; COMMIT");
    EXPECT_EQ(r.tx, (std::vector<TxEvent>{TxEvent::Begin, TxEvent::Commit}));
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(text(r.results[0].rows[0][0]), "2");
    EXPECT_EQ(text(r.results[1].rows[0][0]), "1");
    Recorder tm;
    s_->begin_transaction(tm);
    s_->execute("INSERT INTO K VALUES (2, 'two')", {}, tm);
    s_->rollback_transaction(tm);
    EXPECT_EQ(tm.tx, (std::vector<TxEvent>{TxEvent::Begin, TxEvent::Rollback}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"1"}));
    Recorder none;
    s_->commit_transaction(none);
    EXPECT_EQ(none.errors(), (std::vector<std::int32_t>{3902}));
}

TEST_F(Errors, SavepointsRollBackPartOfATransaction) {
    Recorder r =
        ok(*s_,
           "BEGIN TRAN; INSERT INTO K VALUES (2, 'two'); SAVE TRAN dopo_due; "
           "INSERT INTO K VALUES (3, 'three'); ROLLBACK TRAN dopo_due; SELECT @@TRANCOUNT; COMMIT");
    EXPECT_EQ(text(r.results[0].rows[0][0]), "1");
    EXPECT_EQ(rows(*s_, "SELECT id FROM K ORDER BY id"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(run(*s_, "SAVE TRAN x").errors(), (std::vector<std::int32_t>{628}));
}

TEST_F(Errors, UnclosedQuoteAndBadShapeAbortBeforeAnythingRuns) {
    Recorder r = run(*s_, "INSERT INTO K VALUES (2, 'two'); SELECT 'oops");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{105}));
    r = run(*s_, "INSERT INTO K VALUES (2, 'two'); ELSE SELECT 1");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{102}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"1"}));
}

// A sysname holds 128 characters, counted in UTF-16 units as SQL Server counts them: a
// longer name or variable anywhere in a batch stops it before anything runs.
TEST_F(Errors, AnIdentifierOverOneHundredTwentyEightCharactersStopsTheBatch) {
    const std::string a127(127, 'a');
    const std::string smile = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const struct {
        std::string name;  // as written in the batch
        std::string shown; // the start the message quotes, "" when the name is taken
    } cases[] = {
        {"[" + a127 + "b]", ""},
        {"[" + a127 + "bc]", a127 + "b"},
        {a127 + "bc", a127 + "b"},
        {"[" + a127 + smile + "]", a127},
        {"[" + std::string(64, 'x') + smile + std::string(62, 'y') + "]", ""},
        {"[" + std::string(100, ' ') + "\xC3\xA8" + std::string(27, 'z') + "]", ""}, // 128, 129 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r = run(*s_, "INSERT INTO K VALUES (2, 'two'); CREATE TABLE " + c.name +
                                  " (k int); DROP TABLE " + c.name + "; DELETE FROM K WHERE id = 2");
        if (c.shown.empty()) {
            EXPECT_TRUE(r.errors().empty());
            continue;
        }
        ASSERT_EQ(r.errors(), (std::vector<std::int32_t>{103}));
        EXPECT_EQ(r.error()->severity, 15);
        EXPECT_EQ(r.error()->text, "The identifier that starts with '" + c.shown +
                                       "' is too long. Maximum length is 128.");
        EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM K"), (std::vector<std::string>{"1"}));
    }
    Recorder v = run(*s_, "DECLARE @" + a127 + "bc int");
    EXPECT_EQ(v.errors(), (std::vector<std::int32_t>{103}));
    Recorder db = run(*s_, "CREATE DATABASE [" + std::string(120, 'x') + "\xC3\xA8" + "]");
    EXPECT_TRUE(db.errors().empty()); // 121 characters in 122 bytes
}

} // namespace
} // namespace standin::test
