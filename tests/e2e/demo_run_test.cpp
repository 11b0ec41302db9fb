// The whole run through the batch front end on each demo company: what the new year must
// hold, stated against the closing year's own rows rather than worked out per row.
#include "db/db.h"
#include "session.h"
#include "tests/support/batch_harness.h"
#include "yearopen/collation.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

QString text(const db::Value& v) {
    return db::is_null(v) ? QStringLiteral("NULL") : yearopen::as_text(v);
}

double number(const db::Value& v) {
    return db::is_null(v) ? 0.0 : yearopen::as_text(v).toDouble();
}

class DemoRun : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        s_standin = std::make_unique<test_support::Standin>();
        demo::ServerAddress server;
        server.host = s_standin->address().toStdString();
        server.port = s_standin->port();
        server.driver = test_support::Standin::driver().toStdString();
        demo::Session session(server, s_standin->password().toStdString());
        const std::filesystem::path dir = RIAPERTURA_DEMO_DIR;
        for (const auto& database : demo::read_database_list(
                 demo::read_text_file(dir / "databases.txt"), test_support::closing_year_today()))
            demo::load_database(session, dir, database);
    }
    static void TearDownTestSuite() {
        s_runs.clear();
        s_reports.reset();
        s_standin.reset();
    }

    void SetUp() override {
        company = QString::fromUtf8(GetParam());
        closing = company + QStringLiteral("#%1").arg(Y);
        opening = company + QStringLiteral("#%1").arg(Y + 1);
        // One run per company, whichever of its checks come first.
        if (!s_runs.contains(company)) {
            Run& run = s_runs[company];
            run.closing_before = test_support::snapshot(*s_standin, closing);
            if (!s_reports)
                s_reports = std::make_unique<QTemporaryDir>();
            run.result = test_support::BatchProgram(*s_standin, Y)
                             .run(company, {QStringLiteral("--report"), report_folder()});
        }
        closing_before = s_runs[company].closing_before;
        result = s_runs[company].result;
    }

    QString report_folder() const { return QDir(s_reports->path()).filePath(company); }

    db::Connection connect(const QString& database) {
        db::Connection c;
        c.open(s_standin->odbc_connection_string(database));
        return c;
    }

    int Y = test_support::closing_year_today();
    QString company, closing, opening;
    test_support::Snapshot closing_before;
    test_support::BatchResult result;
    struct Run {
        test_support::Snapshot closing_before;
        test_support::BatchResult result;
    };
    static std::unique_ptr<test_support::Standin> s_standin;
    static std::unique_ptr<QTemporaryDir> s_reports;
    static std::map<QString, Run> s_runs;
};
std::unique_ptr<test_support::Standin> DemoRun::s_standin;
std::unique_ptr<QTemporaryDir> DemoRun::s_reports;
std::map<QString, DemoRun::Run> DemoRun::s_runs;

TEST_P(DemoRun, EndsWithItsCompletionOnceForEachActiveCompany) {
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.endsWith(
        QStringLiteral("Tarvin 2005 [informazione] APERTURA NUOVO ESERCIZIO ESEGUITA "
                       "CORRETTAMENTE\n")))
        << result.err.toStdString();
    const QStringList active = test_support::query_rows(
        *s_standin, closing, QStringLiteral("SELECT COUNT(*) FROM AZIENDE WHERE Attivata = 1"));
    ASSERT_EQ(active.size(), 1);
    EXPECT_GT(active[0].toInt(), 0);
    EXPECT_EQ(result.err.count(QStringLiteral("Riapertura nuovo esercizio per L'azienda: ")),
              active[0].toInt());
    // Only the writer's refusals may stand between; no step failed.
    EXPECT_FALSE(result.err.contains(QStringLiteral(" in procedure "))) << result.err.toStdString();
    EXPECT_EQ(test_support::snapshot(*s_standin, closing), closing_before);
}

TEST_P(DemoRun, ArticlesCarryTheStoredStockAndOpeningLoadsAreAllOfTheStockMovements) {
    // The closing year's articles, in the order the opening step reads them.
    db::Connection old_year = connect(closing);
    db::RecordSet articles = old_year.query(QStringLiteral(
        "SELECT ID_Articolo, codart, Giacenza1, Giacenza2, ArticoloBloccato FROM ANAG_ART"));
    std::map<QString, QString> expected_articles; // ID -> "code|G1|G2|0|0|0"
    QStringList expected_loads;
    for (articles.move_first(); !articles.eof(); articles.move_next()) {
        const QString code = text(articles.field(QStringLiteral("codart")));
        const double g[] = {number(articles.field(QStringLiteral("Giacenza1"))),
                            number(articles.field(QStringLiteral("Giacenza2")))};
        for (int n = 0; n < 2; ++n)
            if (g[n] != 0.0)
                expected_loads << QStringLiteral("%1|%2|0%3|%4|C|RIAPERTURA")
                                      .arg(expected_loads.size())
                                      .arg(code)
                                      .arg(n + 1)
                                      .arg(g[n], 0, 'g', 15);
        if (number(articles.field(QStringLiteral("ArticoloBloccato"))) != -1.0)
            expected_articles[text(articles.field(QStringLiteral("ID_Articolo")))] =
                QStringLiteral("%1|%2|%3|0|0|0")
                    .arg(code)
                    .arg(g[0], 0, 'g', 15)
                    .arg(g[1], 0, 'g', 15);
    }
    ASSERT_FALSE(expected_loads.isEmpty());

    std::map<QString, QString> articles_now;
    for (const QString& row : test_support::query_rows(
             *s_standin, opening,
             QStringLiteral("SELECT ID_Articolo, CodArt, Giacenza1, Giacenza2, Giacenza3, "
                            "Giacenza4, Giacenza5 FROM ANAG_ART")))
        articles_now[row.section(QLatin1Char('|'), 0, 0)] = row.section(QLatin1Char('|'), 1);
    EXPECT_EQ(articles_now, expected_articles);

    EXPECT_EQ(test_support::query_rows(
                  *s_standin, opening,
                  QStringLiteral("SELECT Progr_Mov_Mag, CodArt, DEP, Qta, Carico_Scarico, TipoMov "
                                 "FROM MOV_MAG ORDER BY Progr_Mov_Mag")),
              expected_loads);
    EXPECT_EQ(test_support::query_rows(*s_standin, opening,
                                       QStringLiteral("SELECT DISTINCT DataMov FROM MOV_MAG")),
              QStringList{QStringLiteral("01/01/%1 00:00:00").arg(Y + 1)});
    EXPECT_EQ(test_support::query_rows(*s_standin, opening,
                                       QStringLiteral("SELECT Progr_Mov_Mag FROM CONTATORI")),
              QStringList{QString::number(expected_loads.size())});
}

TEST_P(DemoRun, AccountingMovementsAreOneCopyOfEveryAcceptedRowNumberedFromOne) {
    const auto blank = [](const db::Value& v) {
        return !db::is_null(v) && yearopen::as_text(v).trimmed().isEmpty();
    };
    db::Connection old_year = connect(closing);
    db::RecordSet rows = old_year.query(QStringLiteral("select * from MOV_CONT "));
    QStringList expected;
    int refused = 0;
    for (rows.move_first(); !rows.eof(); rows.move_next()) {
        const auto f = [&](const char* name) { return rows.field(QString::fromUtf8(name)); };
        if (blank(f("Tipo_Documento")) || blank(f("Data_Mov_Cont")) || blank(f("TipoCliFor")) ||
            blank(f("CodCliFor")) || blank(f("Numero_Documento"))) {
            ++refused;
            continue;
        }
        QStringList fields = {QString::number(expected.size() + 1)};
        for (const char* name : {"Data_Mov_Cont", "TipoCliFor", "CodCliFor", "Tipo_Documento",
                                 "Numero_Documento", "Imponibile_Mov_Cont", "Imposta_Mov_Cont",
                                 "Totale_Mov_Cont", "ID_PArtita", "Stato_Partita"})
            fields << text(f(name));
        fields << (db::is_null(f("Giorni_Scadenza")) ? QStringLiteral("0")
                                                     : text(f("Giorni_Scadenza")));
        expected << fields.join(QLatin1Char('|'));
    }
    ASSERT_FALSE(expected.isEmpty());

    EXPECT_EQ(
        test_support::query_rows(*s_standin, opening,
                                 QStringLiteral("SELECT Progr_Mov_Cont, Data_Mov_Cont, TipoCliFor, "
                                                "CodCliFor, Tipo_Documento, Numero_Documento, "
                                                "Imponibile_Mov_Cont, Imposta_Mov_Cont, "
                                                "Totale_Mov_Cont, ID_PArtita, Stato_Partita, "
                                                "Giorni_Scadenza FROM MOV_CONT "
                                                "ORDER BY Progr_Mov_Cont")),
        expected);
    EXPECT_EQ(test_support::query_rows(*s_standin, opening,
                                       QStringLiteral("SELECT Progr_Mov_Cont FROM CONTATORI")),
              QStringList{QString::number(expected.size())});
    EXPECT_EQ(result.err.count(QStringLiteral("DETTAGLIO ERRORE: ")),
              refused * result.err.count(QStringLiteral("Riapertura nuovo esercizio per ")));
}

TEST_P(DemoRun, EveryOtherCounterIsZero) {
    const QStringList counters = test_support::query_rows(
        *s_standin, opening,
        QStringLiteral("SELECT Progr_Fatture, Progr_ddt, Progr_OrdFor, "
                       "Progr_Carico_Merce, Progr_Preventivo, Progr_Bolla, "
                       "Progr_1, Progr_2, Progr_3, Progr_4, Progr_5, Progr_6, "
                       "Progr_7, Progr_8, Progr_9, Progr_10, Progr_11, Progr_12, "
                       "Progr_13, Progr_14, Progr_15, Progr_16, Progr_17, "
                       "Progr_18, Progr_19, Progr_20, Codice_Libero, "
                       "Contatore_Corpo_Documenti, Progr_Mov_Provv, "
                       "Progr_Mov_Trasp, Progr_Mov_Iva FROM CONTATORI"));
    EXPECT_EQ(counters, QStringList{QStringLiteral("0|").repeated(30) + QLatin1Char('0')});
    const QStringList before = test_support::query_rows(
        *s_standin, closing,
        QStringLiteral("SELECT Progr_Fatture + Progr_1 + Contatore_Corpo_Documenti "
                       "FROM CONTATORI"));
    ASSERT_EQ(before.size(), 1);
    EXPECT_NE(before[0], QStringLiteral("0"));
}

// The report's stock table, read off the page as an accountant reads it: the closing year's
// total, less what the blocked articles removed from the register held, is the new year's
// recomputed total, to the unit, in each deposit.
TEST_P(DemoRun, TheReportsStockTableAddsUpOnThePage) {
    ASSERT_EQ(result.code, 0) << result.err.toStdString();
    QFile file(QDir(report_folder())
                   .filePath(QStringLiteral("verifica_Riapertura_%1_%2.html").arg(Y + 1).arg(company)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    const QLocale italian(QLocale::Italian);
    // The deposit cells of the first table row whose label is `label`, as numbers.
    const auto cells = [&](const QString& label) {
        const QRegularExpression re(QStringLiteral("<tr><td>") +
                                    QRegularExpression::escape(label.toHtmlEscaped()) +
                                    QStringLiteral("</td><td>([^<]*)</td><td>([^<]*)</td></tr>"));
        const QRegularExpressionMatch m = re.match(html);
        EXPECT_TRUE(m.hasMatch()) << label.toStdString();
        bool ok1 = false, ok2 = false;
        const std::array<double, 2> out{italian.toDouble(m.captured(1), &ok1),
                                        italian.toDouble(m.captured(2), &ok2)};
        EXPECT_TRUE(ok1 && ok2) << label.toStdString() << ": " << m.captured(0).toStdString();
        return out;
    };
    const auto closing_total = cells(QStringLiteral("Totale giacenze dell'anno in chiusura"));
    const auto blocked =
        cells(QStringLiteral("Meno le giacenze degli articoli bloccati tolti dall'anagrafica"));
    const auto recomputed = cells(QStringLiteral("Totale giacenze ricalcolate nel nuovo anno"));
    const auto opening_total = cells(QStringLiteral("Totale movimenti di riapertura"));
    for (int d = 0; d < 2; ++d) {
        EXPECT_NEAR(closing_total[d] + blocked[d], recomputed[d], 1e-6) << "deposit 0" << d + 1;
        EXPECT_NEAR(closing_total[d], opening_total[d], 1e-6) << "deposit 0" << d + 1;
    }
    // The closing year's blocked articles, counted here: the row is theirs.
    const QStringList held = test_support::query_rows(
        *s_standin, closing,
        QStringLiteral("SELECT ISNULL(SUM(Giacenza1),0), ISNULL(SUM(Giacenza2),0) FROM ANAG_ART "
                       "WHERE ArticoloBloccato = -1"));
    ASSERT_EQ(held.size(), 1);
    const QStringList sums = held[0].split(QLatin1Char('|'));
    EXPECT_NEAR(-blocked[0], sums.value(0).toDouble(), 1e-6);
    EXPECT_NEAR(-blocked[1], sums.value(1).toDouble(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Companies, DemoRun, ::testing::Values("ACME", "BETA"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
