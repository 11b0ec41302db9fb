// A closing year whose CONTATORI holds two rows and no key: the run cannot know which row
// its counters are, so it stops before the backup, says so, and leaves everything as it was.
#include "tests/support/batch_harness.h"
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"
#include "yearopen/counter_row.h"

#include <QDir>

namespace {

class CounterRowRun : public CompanySuite {};

TEST_F(CounterRowRun, TwoRowsWithoutAKeyStopTheRunBeforeAnythingChanges) {
    const int Y = test_support::closing_year_today();
    const QString closing = create_company(QStringLiteral("CONTATORI#%1").arg(Y));
    sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y) +
                     QStringLiteral("\nGO\nDROP TABLE CONTATORI\nGO\nCREATE TABLE CONTATORI "
                                    "(Progr_Mov_Mag int NOT NULL DEFAULT 0, Progr_Mov_Cont int "
                                    "NOT NULL DEFAULT 0)\nGO\nINSERT INTO CONTATORI VALUES (70, "
                                    "80), (0, 0)"));
    const test_support::Snapshot before = test_support::snapshot(standin(), closing);

    const test_support::BatchProgram program(standin(), Y);
    const test_support::BatchResult result = program.run(QStringLiteral("CONTATORI"));
    EXPECT_NE(result.code, 0);
    EXPECT_TRUE(result.err.contains(yearopen::several_counter_rows_text(2)))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("ERRORE GENERALE"))) << result.err.toStdString();
    EXPECT_EQ(test_support::query_rows(standin(), QStringLiteral("master"),
                                       QStringLiteral("SELECT name FROM sys.databases WHERE "
                                                      "name LIKE N'CONTATORI#%' ORDER BY name")),
              QStringList{closing});
    EXPECT_FALSE(QDir(program.temp_folder()).exists(QStringLiteral("RIAPERTURA.bak")));
    EXPECT_EQ(test_support::snapshot(standin(), closing), before);
}

} // namespace
