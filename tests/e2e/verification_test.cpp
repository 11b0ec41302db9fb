// The verification after a run, on the two-company fixture: the report's figures against
// counts the test makes itself, a new year tampered with after the steps, codes that begin
// with blanks, and a run whose own result the verification catches (exit code 3).
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"
#include "yearopen/collation.h"
#include "yearopen/verification.h"

#include <QDir>
#include <QFile>

namespace {

namespace v = yearopen::verification;

class Verification : public CompanySuite {
protected:
    // ROSSI#Y from the fixture, opened by the batch front end; extra_sql runs in the closing
    // year first.
    test_support::BatchResult open_year(const QString& company, const QString& extra_sql = {}) {
        closing = create_company(QStringLiteral("%1#%2").arg(company).arg(Y));
        opening = QStringLiteral("%1#%2").arg(company).arg(Y + 1);
        sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y));
        if (!extra_sql.isEmpty())
            sql(closing, extra_sql);
        program = std::make_unique<test_support::BatchProgram>(standin(), Y);
        report = QDir(program->work_folder()).filePath(QStringLiteral("verifica"));
        return program->run(company, {QStringLiteral("--report"), report});
    }

    v::CompanyCheck check(int slot = 1) {
        db::Connection cn;
        cn.open(standin().odbc_connection_string(opening));
        return v::check_company(cn, closing, Y, slot, QStringLiteral("Rossi Uno"));
    }

    QString one(const QString& database, const char* query) {
        const QStringList rows =
            test_support::query_rows(standin(), database, QString::fromUtf8(query));
        return rows.value(0);
    }

    const int Y = test_support::closing_year_today();
    QString closing, opening, report;
    std::unique_ptr<test_support::BatchProgram> program;
};

TEST_F(Verification, ARunsReportPassesAndItsFiguresAreTheRows) {
    const test_support::BatchResult r = open_year(QStringLiteral("VERIFICA"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.contains(QStringLiteral("Verifica superata"))) << r.out.join('\n').toStdString();
    const QString base = QStringLiteral("/verifica_Riapertura_%1_VERIFICA").arg(Y + 1);
    QFile pdf(report + base + QStringLiteral(".pdf")), html(report + base + QStringLiteral(".html"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << pdf.fileName().toStdString();
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains(QStringLiteral(">Verifica superata<")));

    const v::CompanyCheck c = check();
    EXPECT_EQ(c.differences(), 0);
    EXPECT_TRUE(c.accounting.not_copied.empty());
    // Stock, counted here on each database.
    EXPECT_EQ(QString::number(c.stock.articles), one(closing, "SELECT COUNT(*) FROM ANAG_ART"));
    EXPECT_EQ(QString::number(c.stock.stocked[0]),
              one(closing, "SELECT COUNT(*) FROM ANAG_ART WHERE Giacenza1 <> 0"));
    EXPECT_EQ(QString::number(c.stock.stocked[1]),
              one(closing, "SELECT COUNT(*) FROM ANAG_ART WHERE Giacenza2 <> 0"));
    EXPECT_EQ(QString::number(c.stock.movements[0]),
              one(opening, "SELECT COUNT(*) FROM MOV_MAG WHERE DEP = '01'"));
    EXPECT_EQ(QString::number(c.stock.movements[1]),
              one(opening, "SELECT COUNT(*) FROM MOV_MAG WHERE DEP = '02'"));
    EXPECT_EQ(c.stock.closing_total[0], 13.5); // 10 - 3 + 3 + 2.5 + 1
    EXPECT_EQ(c.stock.closing_total[1], 10.5); // 4 + 6 + 2 - 1.5
    EXPECT_EQ(c.stock.opening_total[0], 13.5);
    EXPECT_EQ(c.stock.opening_total[1], 10.5);
    // BLOC's stock is carried in movements, its register row is gone.
    EXPECT_EQ(c.stock.recomputed_total[0], 10.5);
    EXPECT_EQ(c.stock.recomputed_total[1], 8.5);
    EXPECT_EQ(c.stock.blocked_removed, std::vector<QString>{QStringLiteral("BLOC")});
    EXPECT_EQ(c.stock.blocked_total[0], 3.0); // what took the totals from 13.5 to 10.5
    EXPECT_EQ(c.stock.blocked_total[1], 2.0);
    EXPECT_EQ(c.stock.other_movements, 0);
    // Accounting: five rows, one refused for its blank document type.
    const v::AccountingCheck& a = c.accounting;
    EXPECT_EQ(QString::number(a.closing_rows), one(closing, "SELECT COUNT(*) FROM MOV_CONT"));
    EXPECT_EQ(QString::number(a.copies), one(opening, "SELECT COUNT(*) FROM MOV_CONT"));
    EXPECT_EQ(a.carried_rows, 4);
    ASSERT_EQ(a.refused.size(), 1u);
    EXPECT_EQ(a.refused[0].number, 3);
    EXPECT_EQ(a.refused[0].reason, QStringLiteral("valore mancante: Tipo_Documento"));
    QStringList types;
    for (const v::DocumentTypeLine& l : a.types) {
        types << QStringLiteral("%1 %2 %3").arg(l.type).arg(l.new_rows).arg(l.new_total);
        EXPECT_FALSE(l.differs()) << l.type.toStdString();
    }
    EXPECT_EQ(types, (QStringList{"FA 1 50", "FT 1 122", "NC 1 -12.2", "RI 1 0"}));
    EXPECT_EQ(a.first_number, 1);
    EXPECT_EQ(a.last_number, 4);
    EXPECT_EQ(QString::number(a.counter), one(opening, "SELECT Progr_Mov_Cont FROM CONTATORI"));
    for (const v::RowCount& t : c.archives)
        EXPECT_EQ(t.rows, 0) << t.table.toStdString();
    EXPECT_GE(c.archives.size(), 5u);
}

TEST_F(Verification, ANewYearTamperedWithAfterTheStepsShowsExactlyThoseDifferences) {
    ASSERT_EQ(open_year(QStringLiteral("MANOMESSA")).code, 0);
    sql(opening, QStringLiteral("DELETE FROM MOV_CONT WHERE Tipo_Documento = 'FA'"));
    sql(opening, QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = 11 WHERE CodArt = 'VITE-10'"));

    const v::CompanyCheck c = check();
    EXPECT_EQ(c.differences(), 2);
    ASSERT_EQ(c.stock.differences.size(), 1u);
    const v::StockDifference& d = c.stock.differences[0];
    EXPECT_EQ(d.code, QStringLiteral("VITE-10"));
    EXPECT_EQ(d.what, QStringLiteral("giacenza 01"));
    EXPECT_EQ(d.closing, 10);
    EXPECT_EQ(d.new_year, 11);
    QStringList differing;
    for (const v::DocumentTypeLine& l : c.accounting.types)
        if (l.differs())
            differing << QStringLiteral("%1 %2/%3").arg(l.type).arg(l.closing_rows).arg(l.new_rows);
    EXPECT_EQ(differing, QStringList{QStringLiteral("FA 1/0")});
    // The movement that has no copy is named, and only it.
    const QStringList fa = test_support::query_rows(
        standin(), closing,
        QStringLiteral("SELECT Progr_Mov_Cont, Numero_Documento FROM MOV_CONT WHERE "
                       "Tipo_Documento = 'FA'"));
    ASSERT_EQ(c.accounting.not_copied.size(), 1u);
    const v::RefusedRow& missing = c.accounting.not_copied[0];
    EXPECT_EQ(QStringLiteral("%1|%2").arg(missing.number).arg(missing.document), fa.value(0));
    EXPECT_EQ(missing.type, QStringLiteral("FA"));
    EXPECT_EQ(missing.reason, QStringLiteral("nessuna copia nel nuovo anno"));
}

// Codes that begin with blanks beside the code without them: each article keeps its own
// stock into the new year, by its opening movements and its recomputed stock, and the
// verification agrees.
TEST_F(Verification, CodesBeginningWithBlanksKeepTheirOwnStock) {
    const test_support::BatchResult r = open_year(
        QStringLiteral("SPAZIO"),
        QStringLiteral("INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1, Giacenza2, "
                       "ArticoloBloccato) VALUES ('B002', 'Senza spazio', 2, 3, 0), "
                       "(' B002', 'Uno spazio', 6, 1, 0), ('  B003', 'Due spazi', 0, 5, 0)\nGO\n"
                       "INSERT INTO MOV_MAG (Progr_Mov_Mag, DEP, TipoMov, CodArt, Qta) VALUES "
                       "(200, '01', 'ACQUISTO', ' B002', 9), (201, '02', 'ACQUISTO', 'B003', 4)"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Verifica superata"))) << r.out.join('\n').toStdString();
    const QString codes = QStringLiteral("CodArt IN ('B002', ' B002', '  B003')");
    EXPECT_EQ(test_support::query_rows(
                  standin(), opening,
                  QStringLiteral("SELECT '[' + CodArt + ']', Giacenza1, Giacenza2 FROM ANAG_ART "
                                 "WHERE %1 ORDER BY CodArt").arg(codes)),
              QStringList({"[  B003]|0|5", "[ B002]|6|1", "[B002]|2|3"}));
    EXPECT_EQ(test_support::query_rows(
                  standin(), opening,
                  QStringLiteral("SELECT '[' + CodArt + ']', DEP, Qta FROM MOV_MAG WHERE %1 "
                                 "ORDER BY CodArt, DEP").arg(codes)),
              QStringList({"[  B003]|02|5", "[ B002]|01|6", "[ B002]|02|1", "[B002]|01|2",
                           "[B002]|02|3"}));
    const v::CompanyCheck c = check();
    EXPECT_EQ(c.differences(), 0);
    EXPECT_TRUE(c.stock.differences.empty());
}

// A run that completes, on a company whose own database alters what the run writes: a
// trigger of MOV_MAG adds one piece to an opening movement. The verification names the
// article, for each of the fixture's two active companies, and the batch front end exits 3.
TEST_F(Verification, ARunWhoseNewYearDiffersExitsThree) {
    const test_support::BatchResult r = open_year(
        QStringLiteral("TRIGGER"),
        QStringLiteral("CREATE TRIGGER trg_un_pezzo_in_piu ON MOV_MAG AFTER INSERT AS\n"
                       "UPDATE MOV_MAG SET Qta = Qta + 1 WHERE Progr_Mov_Mag IN (SELECT "
                       "Progr_Mov_Mag FROM inserted) AND CodArt = 'VITE-10' AND DEP = '01'"));
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE")));
    ASSERT_TRUE(r.out.contains(QStringLiteral("Verifica NON superata: 4 differenze")))
        << r.out.join('\n').toStdString();
    for (const char* what : {"riapertura 01", "giacenza 01"})
        EXPECT_EQ(r.out.count(QStringLiteral("  differenza articolo VITE-10 (Vite M10): %1 anno in "
                                             "chiusura 10, nuovo anno 11")
                                  .arg(QLatin1String(what))),
                  2)
            << what << '\n' << r.out.join('\n').toStdString();
}

} // namespace

// The closing year's snapshot taken by the server while other work runs on this thread
// holds what the snapshot taken alone holds, in the same order; the other work runs once,
// and still runs when the snapshot fails.
TEST_F(Verification, ASnapshotBesideOtherWorkIsTheSnapshotAlone) {
    closing = create_company(QStringLiteral("BESIDE#%1").arg(Y));
    sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y));
    db::Connection alone, beside, other;
    alone.open(standin().odbc_connection_string(closing));
    beside.open(standin().odbc_connection_string(closing));
    other.open(standin().odbc_connection_string(closing));
    const v::Snapshot expected = v::take_snapshot(alone);
    ASSERT_GT(expected.size(), 5u);
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_LT(expected[i - 1].table.compare(expected[i].table, Qt::CaseInsensitive), 0);
    // Each name whole, however long the first one is.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const v::TableSnapshot& t) {
                                return t.table == QStringLiteral("T_ORDINI_FORNITORE");
                            }),
              1);

    int ran = 0;
    QString counted;
    const v::Snapshot got = v::take_snapshot_beside(beside, [&] {
        ++ran;
        counted = yearopen::as_text(other.query(QStringLiteral("SELECT COUNT(*) FROM MOV_CONT")).field(0));
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(counted, one(closing, "SELECT COUNT(*) FROM MOV_CONT"));
    EXPECT_EQ(got, expected);
    // Taken twice on one session: its table of the snapshot is gone after each.
    EXPECT_EQ(v::take_snapshot_beside(beside, [] {}), expected);

    beside.close();
    ran = 0;
    EXPECT_THROW(v::take_snapshot_beside(beside, [&] { ++ran; }), db::Error);
    EXPECT_EQ(ran, 1);
}
