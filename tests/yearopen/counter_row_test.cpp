// The counters' row of CONTATORI, on a stand-in that gives a TOP without ORDER BY any row:
// with two rows stored out of key order, every step reads and writes the row of the lowest
// key; with two rows and no key, the steps stop with nothing changed and say why.
#include "company_fixture.h"
#include "yearopen/archive.h"
#include "yearopen/counter_row.h"

namespace {

class CounterRowSuite : public CompanySuite {
protected:
    static void SetUpTestSuite() {
        start_standin({.extra_arguments = {QStringLiteral("--scan-order"),
                                           QStringLiteral("shuffle"), QStringLiteral("--seed"),
                                           QStringLiteral("24")}});
    }
    // A closing year with three articles in stock and four movements, and its new year as
    // the restore makes it.
    void prepare(const QString& company, const QString& counters) {
        closing = create_company(company + QStringLiteral("#2023"));
        opening = create_company(company + QStringLiteral("#2024"));
        for (const QString& db : {closing, opening}) {
            sql(db, QStringLiteral("INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                                   "('A', 1, 2), ('B', 3, 0), ('C', 0, 4)"));
            sql(db, QStringLiteral("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, "
                                   "Data_Mov_Cont, Tipo_Documento, Numero_Documento, TipoCliFor, "
                                   "CodCliFor) VALUES (1, 'a', '20230101', 'FT', '1', 'C', 'X'), "
                                   "(2, 'b', '20230101', 'FT', '2', 'C', 'X'), "
                                   "(3, 'c', '20230101', 'FT', '3', 'C', 'X'), "
                                   "(4, 'd', '20230101', 'FT', '4', 'C', 'X')"));
            sql(db, counters);
        }
    }
    QString closing, opening;
};

// ID 2 is stored before ID 1, with counters of its own that nothing may touch.
const QString kTwoKeyedRows = QStringLiteral(
    "SET IDENTITY_INSERT CONTATORI ON\nGO\n"
    "INSERT INTO CONTATORI (ID_Contatori, Progr_Mov_Mag, Progr_Mov_Cont, Progr_Fatture) "
    "VALUES (2, 70, 80, 90)\nGO\n"
    "INSERT INTO CONTATORI (ID_Contatori, Progr_Mov_Mag, Progr_Mov_Cont, Progr_Fatture) "
    "VALUES (1, 5, 6, 7)\nGO\nSET IDENTITY_INSERT CONTATORI OFF");

TEST_F(CounterRowSuite, EveryStepNumbersFromAndWritesTheRowOfTheLowestKey) {
    // Several companies in a row, as the run walks the slots: each time the same row.
    prepare(QStringLiteral("DueRighe"), kTwoKeyedRows);
    for (int company = 1; company <= 3; ++company) {
        EXPECT_EQ(initialise_archives(opening).end, yearopen::StepEnd::Done);
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT ID_Contatori, Progr_Mov_Mag, "
                                               "Progr_Mov_Cont, Progr_Fatture FROM CONTATORI "
                                               "ORDER BY ID_Contatori")),
                  QStringList({"1|0|0|0", "2|70|80|90"}));
        EXPECT_EQ(write_opening_stock(closing, opening).end, yearopen::StepEnd::Done);
        EXPECT_EQ(copy_accounting_movements(closing, opening).end, yearopen::StepEnd::Done);
        EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
        // Four loads numbered 0 to 3, four copies 1 to 4, and the counters there.
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT MIN(Progr_Mov_Mag), MAX(Progr_Mov_Mag), "
                                               "COUNT(*) FROM MOV_MAG")),
                  QStringList({"0|3|4"}));
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT MIN(Progr_Mov_Cont), MAX(Progr_Mov_Cont), "
                                               "COUNT(*) FROM MOV_CONT")),
                  QStringList({"1|4|4"}));
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT ID_Contatori, Progr_Mov_Mag, "
                                               "Progr_Mov_Cont, Progr_Fatture FROM CONTATORI "
                                               "ORDER BY ID_Contatori")),
                  QStringList({"1|4|4|0", "2|70|80|90"}));
    }
}

TEST_F(CounterRowSuite, TwoRowsWithoutAKeyStopEachStepWithNothingChanged) {
    const QString counters = QStringLiteral(
        "DROP TABLE CONTATORI\nGO\n"
        "CREATE TABLE CONTATORI (Progr_Mov_Mag int NOT NULL DEFAULT 0, Progr_Mov_Cont int NOT "
        "NULL DEFAULT 0)\nGO\nINSERT INTO CONTATORI VALUES (70, 80), (5, 6)");
    prepare(QStringLiteral("SenzaChiave"), counters);
    const QString refusal = yearopen::several_counter_rows_text(2);
    EXPECT_EQ(initialise_archives(opening).end, yearopen::StepEnd::Done);
    EXPECT_EQ(write_opening_stock(closing, opening).end, yearopen::StepEnd::Done);
    ASSERT_EQ(host.boxes.size(), 2u) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    for (const auto& box : host.boxes)
        EXPECT_TRUE(box.text.contains(refusal)) << box.text.toStdString();
    EXPECT_TRUE(host.boxes[0].text.contains(QStringLiteral("INIZIALIZZAZIONE_FILE")));
    EXPECT_TRUE(host.boxes[1].text.contains(QStringLiteral("CREAZIONE_MOVIMENTI_MAGAZZINO")));
    // The archives kept their movements, the counters their values.
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_CONT")), QStringList({"4"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_MAG")), QStringList({"0"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT SUM(Progr_Mov_Mag), SUM(Progr_Mov_Cont) FROM "
                                           "CONTATORI")),
              QStringList({"75|86"}));

    // Before the run changes anything, the closing year says the same; one row, or a key,
    // is no refusal.
    db::Connection master = connect(QStringLiteral("master"));
    EXPECT_EQ(yearopen::counter_row_refusal(master, closing), std::optional<QString>(refusal));
    sql(closing, QStringLiteral("DELETE FROM CONTATORI WHERE Progr_Mov_Mag = 70"));
    EXPECT_EQ(yearopen::counter_row_refusal(master, closing), std::nullopt);
    EXPECT_EQ(yearopen::counter_row_refusal(master, QStringLiteral("NESSUNO#2023")), std::nullopt);
}

} // namespace
