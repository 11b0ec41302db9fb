// The statements the reopening run sends, on a small company database, as the program
// sends them: texts spliced by the program, and bound parameters.
#include "recorder.h"

namespace standin::test {
namespace {

class Company : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        s_ = open();
        ok(*s_, "CREATE DATABASE [ACME#2024]; USE [ACME#2024]; SET DATEFORMAT dmy");
        ok(*s_, R"(
CREATE TABLE ANAG_ART (CodArt varchar(50) NULL, DescrArt varchar(100) NULL,
  Giacenza1 float NULL, Giacenza2 float NULL, Giacenza3 float NULL, Giacenza4 float NULL,
  Giacenza5 float NULL, CodIva varchar(5) NULL, CostoStandard money NULL, CostoMedio money NULL,
  CostoUltimo money NULL, ArticoloBloccato smallint NOT NULL DEFAULT (0))
CREATE TABLE MOV_MAG (ID int IDENTITY(1,1) PRIMARY KEY, Progr_Mov_Mag int NULL, DataMov datetime NULL,
  DEP char(2) NULL, Carico_Scarico char(1) NULL, DescrMov varchar(100) NULL, oRAMov datetime NULL,
  TipoMov varchar(20) NULL, CodCliFor varchar(20) NULL, TipoCliFor char(1) NULL, TipoDoc varchar(20) NULL,
  DataDoc datetime NULL, NumDoc varchar(20) NULL, CodArt varchar(50) NULL, CodIva varchar(5) NULL,
  CostoMedio money NULL, CostoUltimo money NULL, CostoStandard money NULL, Qta float NULL,
  Omaggio int NOT NULL DEFAULT 0, Art_Componente_Distinta_Base int NOT NULL DEFAULT 0)
CREATE TABLE CONTATORI (Progr_Mov_Mag int NOT NULL DEFAULT 0, Progr_Mov_Cont int NOT NULL DEFAULT 0)
CREATE TABLE SCADENZIARIO (id int IDENTITY(1,1), scadenza datetime)
CREATE TABLE CAUSALI (Tipo_Causale int, Nome_Tabella_Archiviazione_dati_documento varchar(50), Attivazione_causale int)
INSERT INTO CONTATORI DEFAULT VALUES
INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1, Giacenza2) VALUES ('A''1', 'Vite', 3, 0), ('B2', NULL, 0, -4), (NULL, 'x', 1, 1)
INSERT INTO SCADENZIARIO (scadenza) VALUES ('15/06/2023'), ('31/12/2023'), ('10/01/2024')
INSERT INTO CAUSALI VALUES (1, 'FATTURE', 1), (2, NULL, 1), (3, 'DDT', 0)
)");
    }
    void TearDown() override {
        s_.reset();
        EngineTest::TearDown();
    }
    std::unique_ptr<Session> s_;
};

TEST_F(Company, StockRecomputationStatements) {
    ok(*s_,
       "INSERT INTO MOV_MAG (CodArt, DEP, Qta) VALUES ('A''1', '01', 2), ('a''1 ', '01', 1.5), "
       "('A''1', '02', 7), ('A''1', '06', 100)");
    EXPECT_EQ(ok(*s_, "update anag_Art set giacenza1=0,giacenza2=0").dones.back().first, 3);
    EXPECT_EQ(rows(*s_, "select * from ANAG_ART order by CodArt").size(), 3u);
    EXPECT_EQ(rows(*s_, "select CodArt from ANAG_ART order by CodArt"),
              (std::vector<std::string>{"NULL", "A'1", "B2"}));
    EXPECT_EQ(rows(*s_, "Select Top 1 * from anag_art where codart='A''1'").size(), 1u);
    EXPECT_EQ(rows(*s_,
                   "select sum(Qta) as QtaRecuperata from MOV_MAG where (MOV_MAG.CodArt='A''1' "
                   "and MOV_MAG.Dep ='01')"),
              (std::vector<std::string>{"3.5"}));
    Recorder none =
        ok(*s_, "select sum(Qta) as QtaRecuperata from MOV_MAG where (MOV_MAG.CodArt='B2' "
                "and MOV_MAG.Dep ='01')");
    EXPECT_EQ(text(none.scalar()), "NULL");
    EXPECT_EQ(none.results[0].columns[0].name, "QtaRecuperata");
    EXPECT_EQ(none.results[0].columns[0].type.type, SqlType::Float);
    ok(*s_, "UPDATE ANAG_ART SET Giacenza1 = @P1 WHERE CodArt = @P2",
       {Param{"@P1", {SqlType::Float}, 3.5, false}, text_param("@P2", "a'1")});
    EXPECT_EQ(rows(*s_, "SELECT Giacenza1 FROM ANAG_ART WHERE CodArt = 'A''1'"),
              (std::vector<std::string>{"3.5"}));
}

TEST_F(Company, StockRecomputationInOneStatement) {
    ok(*s_, "INSERT INTO MOV_MAG (CodArt, DEP, Qta) VALUES ('a''1 ', '01', 2), ('A''1', '02', 7), "
            "('B2', '05', -1), ('B2', '07', 100)");
    std::string sets;
    for (int n = 1; n <= 5; ++n)
        sets += std::string(n > 1 ? ", " : "") + "Giacenza" + std::to_string(n) +
                " = ISNULL((SELECT SUM(m.Qta) FROM MOV_MAG m WHERE m.CodArt = ANAG_ART.CodArt AND "
                "m.Dep = '0" +
                std::to_string(n) + "'), 0)";
    Recorder r = ok(*s_, "UPDATE ANAG_ART SET " + sets +
                             " WHERE CodArt IS NOT NULL AND CodArt NOT LIKE ' %' AND CodArt IN "
                             "(SELECT CodArt FROM ANAG_ART GROUP BY CodArt HAVING COUNT(*) = 1)");
    EXPECT_EQ(r.dones.back().first, 2);
    EXPECT_EQ(rows(*s_, "SELECT CodArt, Giacenza1, Giacenza2, Giacenza5 FROM ANAG_ART WHERE CodArt "
                        "IS NOT NULL ORDER BY CodArt"),
              (std::vector<std::string>{"A'1|2|7|0", "B2|0|0|-1"}));
    std::string keyed;
    for (int n = 1; n <= 5; ++n)
        keyed += std::string(n > 1 ? ", " : "") + "Giacenza" + std::to_string(n) +
                 " = ISNULL((SELECT SUM(m.Qta) FROM MOV_MAG m WHERE m.CodArt = @P" +
                 std::to_string(n) + " AND m.Dep = '0" + std::to_string(n) + "'), 0)";
    std::vector<Param> ps;
    for (int n = 1; n <= 6; ++n)
        ps.push_back(text_param("@P" + std::to_string(n), "B2"));
    r = ok(*s_, "UPDATE TOP (1) ANAG_ART SET " + keyed + " WHERE CodArt = @P6", ps);
    EXPECT_EQ(r.dones.back().first, 1);
}

TEST_F(Company, ArchiveInitialisationStatements) {
    for (const char* sql :
         {"delete  from MOV_MAG", "delete  from ANAG_ART WHERE ArticoloBloccato=-1"})
        ok(*s_, sql);
    Recorder missing = run(*s_, "delete  from MOV_PROVV");
    EXPECT_EQ(missing.errors(), (std::vector<std::int32_t>{208}));
    ok(*s_, "DELETE  From scadenziario WHERE scadenza<'31/12/2023';");
    EXPECT_EQ(rows(*s_, "SELECT scadenza FROM SCADENZIARIO ORDER BY scadenza"),
              (std::vector<std::string>{"2023-12-31 00:00:00.000", "2024-01-10 00:00:00.000"}));
    Recorder c = ok(*s_, "select Tipo_Causale,Nome_Tabella_Archiviazione_dati_documento as tabella "
                         "from CAUSALI where Attivazione_causale=1");
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].columns[1].name, "tabella");
    EXPECT_EQ(c.results[0].rows.size(), 2u);
    EXPECT_EQ(run(*s_, "delete  from T_FATTURE").errors(), (std::vector<std::int32_t>{208}));
    // A hostile table name from the data stays one statement's name.
    EXPECT_EQ(run(*s_, "delete  from [X]]; DROP TABLE ANAG_ART; --]").errors(),
              (std::vector<std::int32_t>{208}));
    EXPECT_EQ(rows(*s_, "SELECT COUNT(*) FROM ANAG_ART"), (std::vector<std::string>{"3"}));
    ok(*s_, "UPDATE CONTATORI SET Progr_Mov_Mag = 0, Progr_Mov_Cont = 0");
}

TEST_F(Company, OpeningStockStatements) {
    EXPECT_EQ(rows(*s_, "select TOP 1 TipoMov from MOV_MAG where TipoMov='RIAPERTURA'").size(), 0u);
    EXPECT_EQ(rows(*s_, "select progr_mov_mag from Contatori"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(rows(*s_,
                   "select codart,Giacenza1,Giacenza2,CodIva,CostoStandard,CostoMedio,CostoUltimo "
                   "from ANAG_ART")
                  .size(),
              3u);
    Param time;
    time.name = "@P3";
    time.type.type = SqlType::Time;
    time.value = std::string("10:15:30.0000000");
    ok(*s_,
       "INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, oRAMov, TipoMov, DataDoc, CodArt, Qta) "
       "VALUES (@P1, @P2, '01', @P3, 'RIAPERTURA', @P2, @P4, @P5)",
       {int_param("@P1", 0), text_param("@P2", "01/01/2024"), time, text_param("@P4", "A'1"),
        Param{"@P5", {SqlType::Float}, 3.0, false}});
    EXPECT_EQ(rows(*s_, "SELECT DataMov, oRAMov, DataDoc FROM MOV_MAG"),
              (std::vector<std::string>{
                  "2024-01-01 00:00:00.000|1900-01-01 10:15:30.000|2024-01-01 00:00:00.000"}));
    EXPECT_EQ(rows(*s_, "select TOP 1 TipoMov from MOV_MAG where TipoMov='RIAPERTURA'").size(), 1u);
    ok(*s_, "UPDATE Contatori SET progr_mov_mag = progr_mov_mag + 1");
    EXPECT_EQ(rows(*s_, "select progr_mov_mag from Contatori"), (std::vector<std::string>{"1"}));
}

TEST_F(Company, LargeResultsStreamRowByRow) {
    ok(*s_, "CREATE TABLE BIG (n int)");
    ok(*s_, "CREATE TABLE D (d int); INSERT INTO D VALUES (0), (1), (2), (3), (4), (5), (6), (7), "
            "(8), (9)");
    for (int k = 0; k < 2; ++k)
        ok(*s_, "INSERT INTO BIG SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d "
                "FROM D a, D b, D c, D e, D f");
    struct Counter : Recorder {
        void row(const std::vector<Value>&) override { ++count; }
        std::int64_t count = 0;
    } counter;
    s_->execute("SELECT n FROM BIG", {}, counter);
    EXPECT_EQ(counter.count, 200000);
    EXPECT_EQ(counter.dones.back().first, 200000);

    // An attention stops the rows, and a long statement, without an error.
    struct Impatient : Recorder {
        void row(const std::vector<Value>&) override { ++count; }
        bool cancelled() const override { return count >= 1000; }
        std::int64_t count = 0;
    } impatient;
    s_->execute("SELECT n FROM BIG; SELECT 'not reached'", {}, impatient);
    EXPECT_LT(impatient.count, 2000);
    EXPECT_EQ(impatient.results.size(), 1u);
    EXPECT_EQ(impatient.errors(), std::vector<std::int32_t>{});
    struct MidStatement : Recorder {
        bool cancelled() const override { return ++calls > 1; } // once the UPDATE runs
        mutable int calls = 0;
    } now;
    s_->execute("UPDATE BIG SET n = n + 1", {}, now);
    EXPECT_GT(now.calls, 1);
    EXPECT_EQ(now.errors(), std::vector<std::int32_t>{});
    EXPECT_EQ(rows(*s_, "SELECT MAX(n) FROM BIG"), (std::vector<std::string>{"99999"}));
}

} // namespace
} // namespace standin::test
