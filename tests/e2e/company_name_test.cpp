// A company name is data from the server: quotes, brackets, semicolons and accents in it
// reach every statement and connection of the run as that name and nothing more.
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"

namespace {

class CompanyName : public CompanySuite {};

TEST_F(CompanyName, AnAwkwardNameRunsLikeAnyOther) {
    const int Y = test_support::closing_year_today();
    const QString company = QStringLiteral("L'ANGOLO [DUE]; X=1 -- è");
    const QString closing = create_company(company + QStringLiteral("#%1").arg(Y));
    const QString opening = company + QStringLiteral("#%1").arg(Y + 1);
    sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y));
    const test_support::Snapshot before = test_support::snapshot(standin(), closing);

    const test_support::BatchResult result = test_support::BatchProgram(standin(), Y).run(company);
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_EQ(
        test_support::query_rows(standin(), QStringLiteral("master"),
                                 QStringLiteral("SELECT name FROM sys.databases WHERE name LIKE "
                                                "N'L''ANGOLO%' ORDER BY name")),
        QStringList({closing, opening}));
    // What the two-company run leaves, in short: nine opening loads, four copies.
    EXPECT_EQ(
        test_support::query_rows(standin(), opening,
                                 QStringLiteral("SELECT (SELECT COUNT(*) FROM MOV_MAG), (SELECT "
                                                "COUNT(*) FROM MOV_CONT), Progr_Mov_Mag, "
                                                "Progr_Mov_Cont FROM CONTATORI")),
        QStringList{"9|4|9|4"});
    EXPECT_EQ(test_support::snapshot(standin(), closing), before);
}

// A listed company whose name holds "(ID" is that company: the run opens its year, not the
// year of the company named by the text before the mark.
TEST_F(CompanyName, AListedNameHoldingTheIdMarkIsOpenedWhole) {
    const int Y = test_support::closing_year_today();
    const QString company = QStringLiteral("BETA (IDRAULICA)");
    for (const QString& name : {QStringLiteral("BETA"), company})
        sql(create_company(name + QStringLiteral("#%1").arg(Y)),
            test_support::script_for_year(e2e::two_companies_script(), Y));

    const test_support::BatchResult result = test_support::BatchProgram(standin(), Y).run(company);
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_EQ(
        test_support::query_rows(standin(), QStringLiteral("master"),
                                 QStringLiteral("SELECT name FROM sys.databases WHERE name LIKE "
                                                "N'BETA%' ORDER BY name")),
        QStringList({QStringLiteral("BETA (IDRAULICA)#%1").arg(Y),
                     QStringLiteral("BETA (IDRAULICA)#%1").arg(Y + 1),
                     QStringLiteral("BETA#%1").arg(Y)}));
}

} // namespace
