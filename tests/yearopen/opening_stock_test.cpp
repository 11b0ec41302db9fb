#include "company_fixture.h"
#include "yearopen/collation.h"
#include "yearopen/opening_stock.h"

namespace {

class OpeningStock : public CompanySuite {
protected:
    // A closing year with articles of every kind of stock, and its new year after the
    // archive initialisation, with the movement counter at K.
    void prepare(const QString& company, int K) {
        closing = create_company(company + QStringLiteral("#2023"));
        opening = create_company(company + QStringLiteral("#2024"));
        const QString articles = QStringLiteral(
            "INSERT INTO ANAG_ART (CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, "
            "Giacenza1, Giacenza2, Giacenza3, Giacenza4, Giacenza5) VALUES "
            "('A', '22', 1, 2, 3, 5, 7, 1, 1, 1), ('B', NULL, 0, 0, 0, 0, 4, 0, 0, 0), "
            "('C', '10', 0, 0, 0, 0, 0, 9, 9, 9), ('D', '4', 0, 0, 0, NULL, NULL, 0, 0, 0), "
            "('E', '22', 1.5, 0, 0, -2.5, 0, 0, 0, 0)");
        sql(closing, articles);
        sql(opening, articles);
        sql(opening, QStringLiteral("INSERT INTO CONTATORI (Progr_Mov_Mag) VALUES (%1)").arg(K));
    }
    QString closing, opening;
};

TEST_F(OpeningStock, CarriesDeposits1And2AsLoadsNumberedFromTheCounter) {
    prepare(QStringLiteral("Carico"), 40);
    EXPECT_EQ(write_opening_stock(closing, opening).end, yearopen::StepEnd::Done);

    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        rows(opening,
             QStringLiteral("SELECT Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, DescrMov, "
                            "TipoMov, CodCliFor, TipoCliFor, TipoDoc, DataDoc, CodArt, CodIva, "
                            "CostoStandard, CostoMedio, CostoUltimo, Qta, NumDoc, Omaggio, "
                            "Art_Componente_Distinta_Base FROM MOV_MAG ORDER BY Progr_Mov_Mag")),
        QStringList({
            "40|01/01/2024 00:00:00|01|C|RIPORTO DA ESERCIZIO PRECEDENTE|RIAPERTURA|TARVIN|F|"
            "RIAPERTURA|01/01/2024 00:00:00|A|22|1|2|3|5|0|0|0",
            "41|01/01/2024 00:00:00|02|C|RIPORTO DA ESERCIZIO PRECEDENTE|RIAPERTURA|TARVIN|F|"
            "RIAPERTURA|01/01/2024 00:00:00|A|22|1|2|3|7|0|0|0",
            "42|01/01/2024 00:00:00|02|C|RIPORTO DA ESERCIZIO PRECEDENTE|RIAPERTURA|TARVIN|F|"
            "RIAPERTURA|01/01/2024 00:00:00|B|NULL|0|0|0|4|0|0|0",
            "43|01/01/2024 00:00:00|01|C|RIPORTO DA ESERCIZIO PRECEDENTE|RIAPERTURA|TARVIN|F|"
            "RIAPERTURA|01/01/2024 00:00:00|E|22|1.5|0|0|-2.5|0|0|0",
        }));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag FROM CONTATORI")),
              QStringList({"44"}));
    // The new year's stock now agrees with its opening movements.
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT CodArt, Giacenza1, Giacenza2, Giacenza3, "
                                           "Giacenza4, Giacenza5 FROM ANAG_ART ORDER BY CodArt")),
              QStringList(
                  {"A|5|7|0|0|0", "B|0|4|0|0|0", "C|0|0|0|0|0", "D|0|0|0|0|0", "E|-2.5|0|0|0|0"}));
    EXPECT_TRUE(host.steps[run::Step::CreazioneMagazzino]);
    EXPECT_TRUE(host.steps[run::Step::RipristinoMagazzino]);
    EXPECT_FALSE(host.is_busy);
    EXPECT_EQ(host.captions.front(),
              QStringLiteral("STO CREANDO I MOVIMENTI DI MAGAZZINO NEL NUOVO DB"));
    EXPECT_EQ(host.captions.back(), QStringLiteral("Riapertura Magazzino  completata!"));
}

TEST_F(OpeningStock, AnExistingOpeningEndsTheProgramBeforeWriting) {
    prepare(QStringLiteral("Guardia"), 0);
    sql(opening,
        QStringLiteral("INSERT INTO MOV_MAG (Progr_Mov_Mag, TipoMov) VALUES (7, 'RIAPERTURA')"));
    const yearopen::StepResult result = write_opening_stock(closing, opening);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(
        host.boxes[0],
        (testing_host::Box{QStringLiteral("Ripertura Magazzino Già esistente, impossibile "
                                          "continuare!"),
                           run::Buttons::Ok, run::Icon::Exclamation, QStringLiteral("Tarvin")}));
    // The run ends the program: the step only says so.
    EXPECT_EQ(result.end, yearopen::StepEnd::EndProgram);
    EXPECT_FALSE(host.program_ended);
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_MAG")), QStringList({"1"}));
}

TEST_F(OpeningStock, NoArticlesWritesNothing) {
    prepare(QStringLiteral("Vuoto"), 3);
    sql(closing, QStringLiteral("DELETE FROM ANAG_ART"));
    write_opening_stock(closing, opening);

    EXPECT_EQ(box_texts(host), QStringList({"Nessun Articolo trovato"}));
    EXPECT_EQ(host.boxes[0].title, QStringLiteral("Tarvin"));
    EXPECT_FALSE(host.steps[run::Step::CreazioneMagazzino]);
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_MAG")), QStringList({"0"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag FROM CONTATORI")),
              QStringList({"3"}));
}

TEST_F(OpeningStock, AFailedInsertLeavesTheNewYearAsItWas) {
    prepare(QStringLiteral("Rifiuto"), 10);
    // The third movement would take number 12, which is taken.
    sql(opening,
        QStringLiteral("INSERT INTO MOV_MAG (Progr_Mov_Mag, TipoMov) VALUES (12, 'VENDITA')"));
    const yearopen::StepResult result = write_opening_stock(closing, opening);

    // The step reports its failure and goes on; the run counts it.
    EXPECT_EQ(result.end, yearopen::StepEnd::Done);
    EXPECT_EQ(result.failures, 1);
    EXPECT_EQ(result.timeouts, 0);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].text.startsWith(QStringLiteral("Error -2147217900 (Violation of "
                                                             "PRIMARY KEY constraint")))
        << host.boxes[0].text.toStdString();
    EXPECT_TRUE(host.boxes[0].text.endsWith(
        QStringLiteral(") in procedure CREAZIONE_MOVIMENTI_MAGAZZINO of Form frmRiapri")));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag FROM MOV_MAG")),
              QStringList({"12"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag FROM CONTATORI")),
              QStringList({"10"}));
    EXPECT_FALSE(host.steps[run::Step::CreazioneMagazzino]);
}

} // namespace
