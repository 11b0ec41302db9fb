// The statement forms the program, the fixtures and the demo data send.
#include "recorder.h"

namespace standin::test {
namespace {

class Statements : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        s_ = open();
        ok(*s_, "CREATE DATABASE [ACME#2023]; USE [ACME#2023]");
        ok(*s_, R"(CREATE TABLE [dbo].[ANAG_ART](
    [ID] [int] IDENTITY(1,1) NOT NULL,
    [CodArt] [varchar](20) NULL,
    [DescrArt] [nvarchar](50) NULL,
    [Giacenza1] [float] NULL DEFAULT ((0)),
    [Giacenza2] [float] NULL CONSTRAINT [DF_G2] DEFAULT ((0)),
    [CostoMedio] [decimal](18, 4) NULL,
    [ArticoloBloccato] [smallint] NOT NULL DEFAULT (0),
 CONSTRAINT [PK_ANAG_ART] PRIMARY KEY CLUSTERED ([ID] ASC)
  WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON [PRIMARY]
) ON [PRIMARY])");
        ok(*s_, "CREATE NONCLUSTERED INDEX [IX_CodArt] ON [dbo].[ANAG_ART] ([CodArt] ASC)");
        ok(*s_,
           "INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1, CostoMedio, ArticoloBloccato) "
           "VALUES "
           "('A1', N'Vite', 10, 1.5, 0), ('B2', N'Dado', 5, 2.25, -1), ('C3', NULL, 0, NULL, 0), "
           "('D''4', N'Bullone è', -2.5, 3, 0)");
    }
    void TearDown() override {
        s_.reset(); // sessions end before their engine
        EngineTest::TearDown();
    }
    std::unique_ptr<Session> s_;
};

TEST_F(Statements, SelectForms) {
    struct Case {
        const char* sql;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT TOP 2 CodArt FROM ANAG_ART ORDER BY CodArt DESC", {"D'4", "C3"}},
        {"select top (1) * from anag_art where codart = 'b2'", {"2|B2|Dado|5|0|2.25|-1"}},
        {"SELECT a.CodArt AS Codice, a.Giacenza1 g FROM dbo.ANAG_ART a WHERE a.Giacenza1 > 0 "
         "AND NOT (a.CodArt = 'B2') ORDER BY 1",
         {"A1|10"}},
        {"SELECT CodArt FROM ANAG_ART WHERE DescrArt IS NULL OR CodArt IN ('A1', 'x') ORDER BY "
         "CodArt",
         {"A1", "C3"}},
        {"SELECT CodArt FROM ANAG_ART WHERE DescrArt IS NOT NULL AND DescrArt LIKE N'%o%' ORDER BY "
         "ID",
         {"B2", "D'4"}},
        {"SELECT COUNT(*), SUM(Giacenza1), MIN(CodArt), MAX(CostoMedio) FROM ANAG_ART",
         {"4|12.5|A1|3"}},
        {"SELECT ArticoloBloccato, COUNT(*) AS n FROM ANAG_ART GROUP BY ArticoloBloccato "
         "ORDER BY ArticoloBloccato",
         {"-1|1", "0|3"}},
        {"SELECT ISNULL(DescrArt, 'nessuna'), UPPER(DescrArt), LEN('ab  '), LTRIM('  x'), "
         "RTRIM('y  ') FROM ANAG_ART WHERE ID = 3",
         {"nessuna|NULL|2|x|y"}},
        {"SELECT UPPER(DescrArt) FROM ANAG_ART WHERE ID = 4", {"BULLONE È"}},
        {"SELECT CASE WHEN Giacenza1 > 0 THEN 'si' ELSE 'no' END FROM ANAG_ART ORDER BY ID",
         {"si", "si", "no", "no"}},
        {"SELECT 'x' + CodArt + 'y' FROM ANAG_ART WHERE ID = 1", {"xA1y"}},
        {"SELECT DISTINCT ArticoloBloccato FROM ANAG_ART ORDER BY ArticoloBloccato", {"-1", "0"}},
        {"SELECT CodArt FROM [ACME#2023].dbo.ANAG_ART WHERE ID = (SELECT MAX(ID) FROM ANAG_ART)",
         {"D'4"}},
        {"SELECT CodArt FROM ANAG_ART WHERE CodArt = @P1", {"B2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(*s_, c.sql, {text_param("@P1", "b2")}), c.rows) << c.sql;
}

// Rows numbered in the order the server reads them, whether the numbers come from a
// table, a table of another database, or a view; a range of the numbers picks its rows.
TEST_F(Statements, RowsNumberedInReadingOrderWhateverTheSource) {
    ok(*s_, "CREATE TABLE R (code varchar(10) NOT NULL PRIMARY KEY, n int)");
    ok(*s_, "INSERT INTO R VALUES ('m', 1), ('c', 2), ('x', 3), ('a', 4), ('q', 5), ('b', 6)");
    ok(*s_, "DELETE FROM R WHERE code = 'x'");
    ok(*s_, "INSERT INTO R VALUES ('k', 7)");
    ok(*s_, "CREATE VIEW RV AS SELECT code, n FROM R WHERE n > 1");
    const struct {
        const char* source;
        std::vector<std::string> rows;
    } cases[] = {
        {"R m", {"2|c|2", "3|a|4", "4|q|5"}},
        {"R AS m", {"2|c|2", "3|a|4", "4|q|5"}},
        {"[ACME#2023].dbo.R m", {"2|c|2", "3|a|4", "4|q|5"}},
        {"R", {"2|c|2", "3|a|4", "4|q|5"}},
        {"RV m", {"2|a|4", "3|q|5", "4|b|6"}},
    };
    for (const auto& c : cases) {
        // m.* where the source has the alias m, its own name's .* otherwise.
        const std::string star = std::string(c.source).ends_with(" m") ? "m" : c.source;
        const std::string numbered = std::string("(SELECT ROW_NUMBER() OVER (ORDER BY (SELECT "
                                                 "NULL)) AS k, ") +
                                     star + ".* FROM " + c.source + ") s";
        EXPECT_EQ(rows(*s_, "SELECT s.k, s.code, s.n FROM " + numbered +
                                " WHERE s.k BETWEEN 2 AND 4 ORDER BY s.k"),
                  c.rows)
            << c.source;
        const std::string listed = std::string("(SELECT ROW_NUMBER() OVER (ORDER BY (SELECT "
                                               "NULL)) AS k, code, n FROM ") +
                                   c.source + ") s";
        EXPECT_EQ(rows(*s_, "SELECT s.k, s.code, s.n FROM " + listed +
                                " WHERE s.k BETWEEN 2 AND 4 ORDER BY s.k"),
                  c.rows)
            << c.source << ", its columns named";
        EXPECT_EQ(
            rows(*s_, "SELECT COUNT(*), MAX(s.k) FROM " + numbered),
            (std::vector<std::string>{std::string(c.source).starts_with("RV") ? "5|5" : "6|6"}))
            << c.source;
    }
}

// A range of the numbers is read by position; the rows and numbers are those of the whole
// numbering, for bounds below one, reversed or Null, with other conditions, and where the
// range is no plain BETWEEN of two values (an OR, a bound that is an expression).
TEST_F(Statements, RowsNumberedInReadingOrderKeepTheirNumbersInAnyRange) {
    ok(*s_, "CREATE TABLE R (code varchar(10) NOT NULL PRIMARY KEY, n int)");
    ok(*s_, "INSERT INTO R VALUES ('m', 1), ('c', 2), ('x', 3), ('a', 4), ('q', 5), ('b', 6)");
    ok(*s_, "DELETE FROM R WHERE code = 'x'");
    ok(*s_, "INSERT INTO R VALUES ('k', 7)");
    const std::string from = "SELECT s.k, s.code FROM (SELECT ROW_NUMBER() OVER (ORDER BY (SELECT "
                             "NULL)) AS k, m.* FROM R m) s WHERE ";
    const struct {
        const char* where;
        std::vector<std::string> rows;
    } cases[] = {
        {"s.k BETWEEN 2 AND 4 ORDER BY s.k", {"2|c", "3|a", "4|q"}},
        {"s.k BETWEEN 0 AND 2 AND s.n > 1 ORDER BY s.k", {"2|c"}},
        {"s.k BETWEEN -3 AND 1", {"1|m"}},
        {"s.k BETWEEN 5 AND 9 ORDER BY s.k", {"5|b", "6|k"}},
        {"s.k BETWEEN 4 AND 2", {}},
        {"s.k BETWEEN 5 AND 9 OR s.code = 'c' ORDER BY s.k", {"2|c", "5|b", "6|k"}},
        {"s.k BETWEEN @lo AND @hi ORDER BY s.k", {"3|a", "4|q"}},
        {"s.k BETWEEN @lo AND @hi + 2 ORDER BY s.k", {"3|a", "4|q", "5|b", "6|k"}},
        {"s.k BETWEEN @none AND @hi", {}},
        {"(s.k BETWEEN 1 AND 2) ORDER BY s.k", {"1|m", "2|c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(*s_, "DECLARE @lo int = 3, @hi int = 4, @none int; " + from + c.where),
                  c.rows)
            << c.where;
    // Bounds bound as parameters, as a program sends them.
    EXPECT_EQ(rows(*s_, from + "s.k BETWEEN @P1 AND @P2 ORDER BY s.k",
                   {int_param("@P1", 5), int_param("@P2", 6)}),
              (std::vector<std::string>{"5|b", "6|k"}));
}

TEST_F(Statements, ResultColumnTypes) {
    Recorder r = ok(*s_, "SELECT CodArt, DescrArt, CostoMedio, Giacenza1, ID, COUNT(*) AS n, "
                         "SUM(ArticoloBloccato), SUM(CostoMedio), UPPER(CodArt), LEN(CodArt) "
                         "FROM ANAG_ART GROUP BY CodArt, DescrArt, CostoMedio, Giacenza1, ID");
    ASSERT_EQ(r.results.size(), 1u);
    const std::vector<Column>& c = r.results[0].columns;
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[0].type.type, SqlType::VarChar);
    EXPECT_EQ(c[0].type.length, 20);
    EXPECT_EQ(c[1].type.type, SqlType::NVarChar);
    EXPECT_EQ(c[1].type.length, 50);
    EXPECT_EQ(c[2].type.type, SqlType::Decimal);
    EXPECT_EQ(c[2].type.precision, 18);
    EXPECT_EQ(c[2].type.scale, 4);
    EXPECT_EQ(c[3].type.type, SqlType::Float);
    EXPECT_EQ(c[4].type.type, SqlType::Int);
    EXPECT_FALSE(c[4].nullable);
    EXPECT_EQ(c[5].type.type, SqlType::Int);
    EXPECT_EQ(c[5].name, "n");
    EXPECT_EQ(c[6].type.type, SqlType::Int);
    EXPECT_EQ(c[6].name, ""); // SQL Server leaves an expression unnamed
    EXPECT_EQ(c[7].type.type, SqlType::Decimal);
    EXPECT_EQ(c[7].type.scale, 4);
    EXPECT_EQ(c[8].type.type, SqlType::VarChar);
    EXPECT_EQ(c[9].type.type, SqlType::Int);
    EXPECT_TRUE(std::holds_alternative<double>(r.results[0].rows[0][2]));
}

TEST_F(Statements, InsertUpdateDeleteForms) {
    ok(*s_, "CREATE TABLE MOV_MAG (Progr_Mov_Mag int NOT NULL PRIMARY KEY, CodArt varchar(20), "
            "DEP char(2), Qta float)");
    Recorder r = ok(*s_, "INSERT INTO MOV_MAG (Progr_Mov_Mag, CodArt, DEP, Qta) SELECT ID, CodArt, "
                         "'01', Giacenza1 FROM ANAG_ART WHERE Giacenza1 <> 0");
    EXPECT_EQ(r.dones.back(), (std::pair<std::int64_t, bool>{3, false}));
    ok(*s_, "INSERT MOV_MAG VALUES (10, 'A1', '02', 7)");
    r = ok(*s_, "update MOV_MAG set Qta = Qta * 2, DEP = '03' where CodArt = 'a1' and DEP = '02'");
    EXPECT_EQ(r.dones.back().first, 1);
    r = ok(*s_, "UPDATE TOP (1) MOV_MAG SET Qta = 0");
    EXPECT_EQ(r.dones.back().first, 1);
    r = ok(*s_, "DELETE TOP (2) FROM MOV_MAG WHERE Qta <> 0");
    EXPECT_EQ(r.dones.back().first, 2);
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM MOV_MAG"), (std::vector<std::string>{"2"}));
    r = ok(*s_, "delete  from MOV_MAG");
    EXPECT_EQ(r.dones.back().first, 2);
    r = ok(*s_, "DELETE ANAG_ART WHERE ArticoloBloccato=-1");
    EXPECT_EQ(r.dones.back().first, 1);
}

TEST_F(Statements, UpdateFromAJoin) {
    ok(*s_, "CREATE TABLE G (Cod varchar(20), Tot float)");
    ok(*s_, "INSERT INTO G VALUES ('a1', 100), ('b2', 200), ('zz', 1)");
    ok(*s_, "UPDATE a SET a.Giacenza2 = g.Tot FROM ANAG_ART a INNER JOIN G g ON a.CodArt = g.Cod "
            "WHERE g.Tot > 150");
    ok(*s_, "UPDATE ANAG_ART SET Giacenza1 = G.Tot FROM G WHERE ANAG_ART.CodArt = G.Cod");
    ok(*s_,
       "UPDATE x SET x.CostoMedio = 9 FROM ANAG_ART x, G WHERE x.CodArt = G.Cod AND G.Tot = 100");
    EXPECT_EQ(
        rows(*s_, "SELECT CodArt, Giacenza1, Giacenza2, CostoMedio FROM ANAG_ART ORDER BY ID"),
        (std::vector<std::string>{"A1|100|0|9", "B2|200|200|2.25", "C3|0|0|NULL", "D'4|-2.5|0|3"}));
}

TEST_F(Statements, IdentityGoesOnFromTheLastValue) {
    ok(*s_, "DELETE FROM ANAG_ART WHERE ID = 4");
    ok(*s_, "INSERT INTO ANAG_ART (CodArt) VALUES ('E5')");
    EXPECT_EQ(rows(*s_, "SELECT ID FROM ANAG_ART WHERE CodArt = 'E5'"),
              (std::vector<std::string>{"5"}));
    Recorder r = run(*s_, "INSERT INTO ANAG_ART (ID, CodArt) VALUES (9, 'F6')");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{544}));
    ok(*s_, "SET IDENTITY_INSERT ANAG_ART ON; INSERT INTO ANAG_ART (ID, CodArt) VALUES (9, 'F6'); "
            "SET IDENTITY_INSERT ANAG_ART OFF");
    EXPECT_EQ(rows(*s_, "SELECT @@ROWCOUNT"), (std::vector<std::string>{"0"}));
}

TEST_F(Statements, BatchesAndControlFlow) {
    Recorder r = ok(
        *s_, "IF NOT EXISTS (SELECT * FROM sys.tables WHERE name = 'CONTATORI') "
             "CREATE TABLE CONTATORI (Progr_Mov_Mag int, Progr_Mov_Cont int) "
             "INSERT INTO CONTATORI VALUES (0, 0) "
             "IF EXISTS (SELECT 1 FROM CONTATORI) SELECT 'yes' ELSE SELECT 'no' "
             "IF 1 = 0 BEGIN SELECT 'never' END ELSE BEGIN SELECT 'else'; SELECT @@ROWCOUNT END");
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_EQ(text(r.results[0].rows[0][0]), "yes");
    EXPECT_EQ(text(r.results[1].rows[0][0]), "else");
    EXPECT_EQ(text(r.results[2].rows[0][0]), "1");
    r = ok(*s_, "DECLARE @n int = 3; DECLARE @c varchar(10); SET @c = 'A1'; "
                "SELECT @n + 1, CodArt FROM ANAG_ART WHERE CodArt = @c");
    EXPECT_EQ(text(r.scalar()), "4");
}

// @@ERROR is the previous statement's error: it holds a failure for the next statement
// only, as the test that guards a statement after a failed one needs.
TEST_F(Statements, ErrorHoldsThePreviousStatementsFailureOnly) {
    Recorder r = run(*s_, "INSERT INTO ANAG_ART (ID, CodArt) VALUES (9, 'F6')\n"
                          "IF @@ERROR = 0 SELECT 'ran' ELSE SELECT 'skipped'\n"
                          "SELECT @@ERROR");
    EXPECT_EQ(r.errors(), (std::vector<std::int32_t>{544}));
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(text(r.results[0].rows[0][0]), "skipped");
    EXPECT_EQ(text(r.results[1].rows[0][0]), "0"); // the IF itself succeeded
    // A failure in an earlier batch is forgotten once a statement has succeeded.
    r = run(*s_, "INSERT INTO ANAG_ART (ID, CodArt) VALUES (9, 'F6')");
    EXPECT_EQ(rows(*s_, "SELECT 1\nIF @@ERROR = 0 SELECT 'ran'"),
              (std::vector<std::string>{"ran"}));
}

TEST_F(Statements, ExecAndSpTables) {
    ok(*s_, "CREATE TABLE CAUSALI (Tipo_Causale int)");
    Recorder r = ok(
        *s_, "EXEC sp_tables @table_name = N'%', @table_owner = 'dbo', @table_type = \"'TABLE'\"");
    ASSERT_EQ(r.results.size(), 1u);
    std::vector<std::string> names;
    for (const auto& row : r.results[0].rows)
        names.push_back(text(row[0]) + "." + text(row[1]) + "." + text(row[2]) + ":" +
                        text(row[3]));
    EXPECT_EQ(names, (std::vector<std::string>{"ACME#2023.dbo.ANAG_ART:TABLE",
                                               "ACME#2023.dbo.CAUSALI:TABLE"}));
    EXPECT_EQ(r.results[0].columns[4].name, "REMARKS");
    Recorder c;
    s_->call("sp_tables",
             {text_param("@table_name", "caus%"), text_param("@table_type", "'TABLE'")}, c);
    ASSERT_EQ(c.results.size(), 1u);
    ASSERT_EQ(c.results[0].rows.size(), 1u);
    EXPECT_EQ(text(c.results[0].rows[0][2]), "CAUSALI");
    EXPECT_EQ(c.statuses, (std::vector<std::int32_t>{0}));
    Recorder bad = run(*s_, "EXEC sp_no_such_thing");
    EXPECT_EQ(bad.errors(), (std::vector<std::int32_t>{2812}));
}

TEST_F(Statements, ParametersThroughSpExecuteSql) {
    Recorder r;
    Param stmt = text_param("", "SELECT CodArt FROM ANAG_ART WHERE ID = @P1 OR CodArt = @P2");
    s_->call("sp_executesql",
             {stmt, text_param("", "@P1 int, @P2 nvarchar(10)"), int_param("@P1", 1),
              text_param("@P2", "c3")},
             r);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].rows.size(), 2u);
}

TEST_F(Statements, DefaultsUniqueIndexesAndIdentityBesideAKey) {
    ok(*s_,
       "CREATE TABLE MOV_CONT (Progr int NOT NULL, Riga int IDENTITY(10,5), Tipo_Mov varchar(10) "
       "DEFAULT ('X'), Stamp datetime NOT NULL DEFAULT getdate(), Importo money DEFAULT ((0)), "
       "CONSTRAINT PK_MC PRIMARY KEY NONCLUSTERED (Progr, Tipo_Mov))");
    ok(*s_, "CREATE UNIQUE INDEX UX_Riga ON MOV_CONT (Riga)");
    Recorder r = ok(*s_, "INSERT INTO MOV_CONT (Progr) VALUES (1); SELECT @@ROWCOUNT; "
                         "INSERT INTO MOV_CONT (Progr, Tipo_Mov) VALUES (1, 'y')");
    EXPECT_EQ(text(r.results[0].rows[0][0]), "1");
    EXPECT_EQ(
        rows(*s_, "SELECT Progr, Riga, Tipo_Mov, Importo, LEN(Stamp) FROM MOV_CONT ORDER BY Riga"),
        (std::vector<std::string>{"1|10|X|0|23", "1|15|y|0|23"}));
    r = run(*s_, "INSERT INTO MOV_CONT (Progr, Tipo_Mov) VALUES (1, 'x ')");
    ASSERT_TRUE(r.error());
    EXPECT_EQ(r.error()->text,
              "Violation of PRIMARY KEY constraint 'PK_MC'. Cannot insert duplicate "
              "key in object 'dbo.MOV_CONT'. The duplicate key value is (1, x ).");
    r = run(*s_, "UPDATE MOV_CONT SET Riga = 10 WHERE Riga = 15");
    ASSERT_TRUE(r.error());
    EXPECT_EQ(r.error()->number, 2601);
    EXPECT_EQ(r.error()->text,
              "Cannot insert duplicate key row in object 'dbo.MOV_CONT' with unique "
              "index 'UX_Riga'. The duplicate key value is (10).");
}

TEST_F(Statements, RepeatedStatementsFollowSchemaAndSessionChanges) {
    ok(*s_, "CREATE TABLE R (a int, d datetime)");
    const std::string insert = "INSERT INTO R VALUES (1, '02/01/2024')";
    ok(*s_, insert);
    ok(*s_, "SET DATEFORMAT dmy");
    ok(*s_, insert);
    EXPECT_EQ(rows(*s_, "SELECT d FROM R ORDER BY d"),
              (std::vector<std::string>{"2024-01-02 00:00:00.000", "2024-02-01 00:00:00.000"}));
    ok(*s_, "DROP TABLE R; CREATE TABLE R (x int, a int, d datetime)");
    EXPECT_EQ(run(*s_, insert).errors(), (std::vector<std::int32_t>{213}));
    ok(*s_, "INSERT INTO R VALUES (0, 1, '03/01/2024')");
    EXPECT_EQ(rows(*s_, "SELECT d FROM R ORDER BY d"),
              (std::vector<std::string>{"2024-01-03 00:00:00.000"}));
}

} // namespace
} // namespace standin::test
