// The whole reopening on a stand-in that reads rows in a new order at every statement
// wherever SQL Server promises none (--scan-order shuffle, its seed from
// RIAPERTURA_STANDIN_SEED: ctest runs this suite once per seed). The closing year is large
// enough for several chunks of every step that works in chunks. Whatever order the server
// picks, every movement lands once, the numbers run on from the counter without a gap and
// the counter ends at the last of them.
#include "tests/support/batch_harness.h"
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"

#include <QDir>

namespace {

// After the fixture's seven articles and five movements: enough of both for three chunks
// of the copy, two of the opening stock and two slices of the stock recomputation.
constexpr int kFirstArticle = 8, kLastArticle = 5607;
constexpr int kFirstMovement = 6, kLastMovement = 12005;
bool refused(int n) { return n % 997 == 0; } // a blank document type

class ShuffledOrder : public CompanySuite {
protected:
    static void SetUpTestSuite() {
        // RIAPERTURA_STANDIN_SCAN_ORDER=rowid: the same run in the order rows are stored.
        const QString order =
            qEnvironmentVariable("RIAPERTURA_STANDIN_SCAN_ORDER", QStringLiteral("shuffle"));
        const QString seed = qEnvironmentVariable("RIAPERTURA_STANDIN_SEED", QStringLiteral("1"));
        start_standin({.extra_arguments = {QStringLiteral("--scan-order"), order,
                                           QStringLiteral("--seed"), seed}});
    }
    QString one(const QString& database, const QString& query) {
        return test_support::query_rows(standin(), database, query).value(0);
    }
};

TEST_F(ShuffledOrder, EveryRowLandsOnceAndTheNumbersRunOnFromTheCounter) {
    const int Y = test_support::closing_year_today();
    const QString closing = create_company(QStringLiteral("MESCOLATA#%1").arg(Y));
    const QString opening = QStringLiteral("MESCOLATA#%1").arg(Y + 1);
    sql(closing, e2e::grown_fixture(Y, kFirstArticle, kLastArticle, kFirstMovement,
                                    kLastMovement, refused));

    test_support::BatchProgram program(standin(), Y);
    const QString report = QDir(program.work_folder()).filePath(QStringLiteral("verifica"));
    const test_support::BatchResult result =
        program.run(QStringLiteral("MESCOLATA"), {QStringLiteral("--report"), report});
    ASSERT_EQ(result.code, 0) << result.err.right(2000).toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Verifica superata")))
        << result.out.join(QLatin1Char('\n')).right(2000).toStdString();

    // Every closing-year movement but the refused ones is copied, each exactly once.
    int refused_rows = 1; // the fixture's own
    for (int n = kFirstMovement; n <= kLastMovement; ++n)
        refused_rows += refused(n) ? 1 : 0;
    const int closing_rows = 5 + (kLastMovement - kFirstMovement + 1);
    const int copies = closing_rows - refused_rows;
    EXPECT_EQ(result.err.count(QStringLiteral("DETTAGLIO ERRORE: ")), 2 * refused_rows);
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT Numero_Documento), "
                                          "MIN(Progr_Mov_Cont), MAX(Progr_Mov_Cont), "
                                          "COUNT(DISTINCT Progr_Mov_Cont) FROM MOV_CONT")),
              QStringLiteral("%1|%2|1|%1|%1").arg(copies).arg(copies - 1)); // the fixture's Null
    // Each generated copy is of its own movement: its document and its amount.
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_CONT n JOIN ") +
                               QStringLiteral("[%1].dbo.MOV_CONT o ON o.Numero_Documento = "
                                              "n.Numero_Documento AND o.Totale_Mov_Cont = "
                                              "n.Totale_Mov_Cont WHERE n.Numero_Documento LIKE "
                                              "'N%'")
                                   .arg(closing)),
              QString::number(copies - 4)); // the fixture's four copies
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_CONT WHERE "
                                          "LTRIM(Tipo_Documento) = ''")),
              QStringLiteral("0"));

    // One opening movement per article and deposit with stock, numbered from 0 on.
    const int articles = kLastArticle - kFirstArticle + 1;
    const int loads = articles + articles / 2; // every article in 01, the even ones in 02
    const QString fixture_loads = one(
        opening, QStringLiteral("SELECT COUNT(*) FROM MOV_MAG WHERE CodArt NOT LIKE 'G%'"));
    const int movements = loads + fixture_loads.toInt();
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CONCAT(CodArt, '*', "
                                          "DEP)), MIN(Progr_Mov_Mag), MAX(Progr_Mov_Mag), "
                                          "COUNT(DISTINCT Progr_Mov_Mag) FROM MOV_MAG")),
              QStringLiteral("%1|%1|0|%2|%1").arg(movements).arg(movements - 1));
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*) FROM MOV_MAG WHERE CodArt LIKE 'G%' "
                                          "AND Qta <> CASE DEP WHEN '01' THEN 1 ELSE 2 END")),
              QStringLiteral("0"));
    EXPECT_EQ(one(opening, QStringLiteral("SELECT Progr_Mov_Mag, Progr_Mov_Cont FROM CONTATORI")),
              QStringLiteral("%1|%2").arg(movements).arg(copies));

    // Each article's stock recomputed from its one opening movement per deposit.
    EXPECT_EQ(one(opening, QStringLiteral("SELECT COUNT(*) FROM ANAG_ART WHERE ID_Articolo >= %1 "
                                          "AND Giacenza1 = 1 AND Giacenza2 = (ID_Articolo % 2) * "
                                          "-2 + 2 AND Giacenza3 = 0")
                               .arg(kFirstArticle)),
              QString::number(articles));
}

} // namespace
