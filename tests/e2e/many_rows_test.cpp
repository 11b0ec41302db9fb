// The two-company closing year grown past a thousand articles and a thousand accounting
// movements, with refused movements in between: the numbers run on without a gap and every
// row lands once, however the steps group their writes.
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"

namespace {

constexpr int kFirstArticle = 8, kLastArticle = 1207;   // after the fixture's seven
constexpr int kFirstMovement = 6, kLastMovement = 2105; // after the fixture's five
const int kRefused[] = {1000, 1001, 2050};              // blank document type

bool refused(int n) {
    return std::find(std::begin(kRefused), std::end(kRefused), n) != std::end(kRefused);
}

class ManyRows : public CompanySuite {};

TEST_F(ManyRows, NumbersRunOnWithoutGapsAndEveryRowLandsOnce) {
    const int Y = test_support::closing_year_today();
    const QString closing = create_company(QStringLiteral("GRANDE#%1").arg(Y));
    const QString opening = QStringLiteral("GRANDE#%1").arg(Y + 1);
    sql(closing, e2e::grown_fixture(Y, kFirstArticle, kLastArticle, kFirstMovement,
                                    kLastMovement, refused));

    const test_support::BatchResult result =
        test_support::BatchProgram(standin(), Y).run(QStringLiteral("GRANDE"));
    ASSERT_EQ(result.code, 0) << result.err.right(2000).toStdString();
    // The fixture's refused row and these, once for each of the two companies.
    EXPECT_EQ(result.err.count(QStringLiteral("DETTAGLIO ERRORE: ")), 2 * (1 + 3));

    // The fixture's four copies, then one for each generated movement not refused.
    QStringList copies = {"1|12", "2| 3 ", "3|5", "4|NULL"};
    for (int n = kFirstMovement; n <= kLastMovement; ++n)
        if (!refused(n))
            copies << QStringLiteral("%1|N%2").arg(copies.size() + 1).arg(n);
    EXPECT_EQ(
        test_support::query_rows(standin(), opening,
                                 QStringLiteral("SELECT Progr_Mov_Cont, Numero_Documento FROM "
                                                "MOV_CONT ORDER BY Progr_Mov_Cont")),
        copies);

    // The fixture's nine loads (0 to 8), then the generated articles' in their order.
    QStringList loads;
    int next = 9;
    for (int n = kFirstArticle; n <= kLastArticle; ++n) {
        loads << QStringLiteral("%1|G%2|01|1").arg(next++).arg(n);
        if (n % 2 == 0)
            loads << QStringLiteral("%1|G%2|02|2").arg(next++).arg(n);
    }
    EXPECT_EQ(test_support::query_rows(
                  standin(), opening,
                  QStringLiteral("SELECT Progr_Mov_Mag, CodArt, DEP, Qta FROM MOV_MAG "
                                 "WHERE Progr_Mov_Mag >= 9 ORDER BY Progr_Mov_Mag")),
              loads);
    EXPECT_EQ(
        test_support::query_rows(
            standin(), opening, QStringLiteral("SELECT COUNT(*), MIN(Progr_Mov_Mag) FROM MOV_MAG")),
        QStringList{QStringLiteral("%1|0").arg(next)});
    EXPECT_EQ(test_support::query_rows(
                  standin(), opening,
                  QStringLiteral("SELECT Progr_Mov_Mag, Progr_Mov_Cont FROM CONTATORI")),
              QStringList{QStringLiteral("%1|%2").arg(next).arg(copies.size())});

    // Every generated article carries its stored stock and nothing in deposits 3 to 5.
    EXPECT_EQ(test_support::query_rows(
                  standin(), opening,
                  QStringLiteral("SELECT COUNT(*) FROM ANAG_ART WHERE ID_Articolo >= %1 AND "
                                 "Giacenza1 = 1 AND Giacenza2 = (ID_Articolo % 2) * -2 + 2 AND "
                                 "Giacenza3 = 0 AND Giacenza4 = 0 AND Giacenza5 = 0")
                      .arg(kFirstArticle)),
              QStringList{QString::number(kLastArticle - kFirstArticle + 1)});
}

} // namespace
