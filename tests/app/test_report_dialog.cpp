// The verification report's dialog as the window shows it at the end of a run, off screen:
// its verdict, and "Salva PDF" writing the PDF where the operator chose.
#include "app/report_dialog.h"
#include "app/verification_report.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

namespace v = yearopen::verification;

// A run of one company, with or without one stock difference.
v::Reconciliation reconciliation(bool with_difference, bool rehearsal) {
    v::Reconciliation r;
    r.company = QStringLiteral("ACME");
    r.new_year = 2024;
    r.rehearsal = rehearsal;
    r.closing_database = QStringLiteral("ACME#2023");
    r.new_database = rehearsal ? QStringLiteral("ACME#2024_prova") : QStringLiteral("ACME#2024");
    r.at = QDateTime(QDate(2024, 1, 8), QTime(9, 30));
    v::CompanyCheck company;
    company.slot = 1;
    company.name = QStringLiteral("Acme Spa");
    company.stock.articles = 2;
    company.stock.stocked[0] = 1;
    company.stock.movements[0] = 1;
    company.stock.closing_total[0] = company.stock.opening_total[0] = 70;
    company.stock.recomputed_total[0] = 70;
    if (with_difference)
        company.stock.differences.push_back({QStringLiteral("VITE-M6"), QStringLiteral("Vite M6"),
                                             QStringLiteral("riapertura 01"), 70, 69});
    r.companies.push_back(company);
    const v::Snapshot tables = {{QStringLiteral("ANAG_ART"), 2, 17}};
    r.closing_year = v::ClosingYearCheck{tables, tables};
    return r;
}

TEST(ReportDialog, ShowsTheVerdictAndSavesThePdfWhereTheOperatorChose) {
    const struct {
        bool difference, rehearsal;
        const char* verdict;
        const char* proposed;
    } cases[] = {
        {false, false, "Verifica superata", "verifica_Riapertura_2024_ACME.pdf"},
        {true, false, "Verifica NON superata: 1 differenze", "verifica_Riapertura_2024_ACME.pdf"},
        {false, true, "Verifica superata", "verifica_Riapertura_2024_ACME_prova.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        const v::Reconciliation r = reconciliation(c.difference, c.rehearsal);
        app::ReportDialog dialog(app::verdict(r), app::report_html(r),
                                 app::report_base_name(r) + QStringLiteral(".pdf"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("lblVerdetto"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.verdict));
        EXPECT_TRUE(dialog.view()->toPlainText().contains(QString::fromUtf8(c.verdict)));
        EXPECT_EQ(dialog.view()->toPlainText().contains(QStringLiteral("VITE-M6")), c.difference);
        EXPECT_EQ(dialog.view()->toPlainText().contains(QStringLiteral("Prova di riapertura")),
                  c.rehearsal);
        EXPECT_EQ(dialog.save_button()->text(), QStringLiteral("Salva PDF"));

        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("scelto.pdf"));
        QString proposed;
        bool cancel = true;
        dialog.set_path_chooser([&](const QString& offered) {
            proposed = offered;
            return cancel ? QString() : chosen;
        });
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        EXPECT_TRUE(proposed.endsWith(QLatin1Char('/') + QString::fromUtf8(c.proposed)))
            << proposed.toStdString();
        EXPECT_FALSE(QFile::exists(chosen)) << "cancelled: nothing written";

        cancel = false;
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        QFile pdf(chosen);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
        EXPECT_GT(pdf.size(), 1000);
        dialog.close();
    }
}

} // namespace
