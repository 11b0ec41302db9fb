// What the operator follows during a run: the progress each step reports, the bar and its
// text in the window, the year displays locked from the run's start, and the window closed
// during the accounting copy.
#include "run/reopening_run.h"
#include "run_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace {

using run::Work;

// A closing year with three articles and three accounting movements.
class Progress : public RunSuite {
protected:
    QString company_with_movements(const QString& company) {
        const QString name = closing_year(company, {1});
        sql(name, QStringLiteral(
                      "INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, Giacenza1) VALUES "
                      "(N'ART-2', N'Dado', N'22', 0), (N'ART-3', N'Rondella', N'22', 0)\nGO\n"
                      "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, "
                      "Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor, "
                      "Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Dep) "
                      "VALUES (1, 'v1', '20231231', 'vendita', 'FT', '1', 'C', 'CLI01', 'D', "
                      "100, 22, 122, '01'), (2, 'v2', '20231230', 'vendita', 'FT', '2', 'C', "
                      "'CLI01', 'D', 10, 2, 12, '01'), (3, 'v3', '20231229', 'vendita', 'FT', "
                      "'3', 'C', 'CLI02', 'D', 1, 0, 1, '01')"));
        return name;
    }
    // The progress reports, one line per stretch of the same work: its values, "of" its
    // total.
    static QStringList stretches(const std::vector<run::Progress>& reports) {
        QStringList out;
        Work current = Work::None;
        QStringList values;
        std::int64_t total = -1;
        const auto close = [&] {
            if (current != Work::None)
                out << QStringLiteral("%1: %2 of %3")
                           .arg(static_cast<int>(current))
                           .arg(values.join(QLatin1Char(' ')))
                           .arg(total);
            values.clear();
        };
        for (const run::Progress& p : reports) {
            if (p.work != current || p.total != total) {
                close();
                current = p.work;
                total = p.total;
            }
            values << QString::number(p.done);
        }
        close();
        return out;
    }
    static QString stretch(Work work, const char* values, int total) {
        return QStringLiteral("%1: %2 of %3")
            .arg(static_cast<int>(work))
            .arg(QString::fromLatin1(values))
            .arg(total);
    }
};

// Each step reports how far it has got, in order: the backup's and the restore's percentages
// from the server's messages, the articles of the two recomputations and of the opening
// stock, the accounting movements copied.
TEST_F(Progress, EachStepReportsItsAdvanceOfItsTotal) {
    company_with_movements(QStringLiteral("Avanza"));
    host.address_text = standin().address();
    host.port_text = QString::number(standin().port());
    host.temp_text = folder();
    host.answer({run::Answer::Yes});
    context.connection.password = standin().password();
    context.connection.driver = test_support::Standin::driver();
    db::Connection shared_connection;
    context.open(shared_connection, QStringLiteral("master"));
    run::ReopeningRun run(
        context, shared_connection, [] { return false; }, [] {});
    ASSERT_EQ(
        run.start(QStringLiteral("Avanza"), QStringLiteral("2023"), {QStringLiteral("Avanza")}),
        run::ReopeningRun::Outcome::Completed)
        << box_texts(host).join(QLatin1Char('\n')).toStdString();

    const QStringList expected = {
        stretch(Work::Backup, "0 10 20 30 40 50 60 70 80 90 100", 100),
        stretch(Work::Restore, "0 10 20 30 40 50 60 70 80 90 100", 100),
        stretch(Work::Articles, "1 2 3", 3),
        stretch(Work::OpeningStock, "3", 3), // the server writes them a chunk at a time
        stretch(Work::Articles, "1 2 3", 3),
        stretch(Work::AccountingMovements, "3", 3),
    };
    EXPECT_EQ(stretches(host.progress_shown), expected);
}

// The window shows the progress beside its bar: at each box the operator sees where the
// run stands.
TEST_F(Progress, TheBarAndItsTextStandWhereTheRunIs) {
    company_with_movements(QStringLiteral("Barra"));
    open_window();
    connect_to(QStringLiteral("Barra"));
    struct Seen {
        QString box, text;
        int value, maximum;
        bool years_read_only;
    };
    std::vector<Seen> seen;
    on_box = [&](const app::MessageBoxRequest& request) {
        const auto* bar = find<QProgressBar>("prgAvanzamento");
        seen.push_back({request.text.left(20), find<QLabel>("lblAvanzamento")->text(),
                        bar->value(), bar->maximum(),
                        find<QLineEdit>("txtDbNew")->isReadOnly() &&
                            find<QLineEdit>("txtDbOld")->isReadOnly()});
    };
    press_esegui();
    on_box = nullptr;

    ASSERT_EQ(seen.size(), 4u) << texts_shown().join(QLatin1Char('\n')).toStdString();
    // The confirmation: nothing under way yet.
    EXPECT_EQ(seen[0].text, QString());
    EXPECT_EQ(seen[0].value, 0);
    EXPECT_FALSE(seen[0].years_read_only);
    // The restore statement's box: the backup is done; the run is not Running yet.
    EXPECT_EQ(seen[1].box, QStringLiteral("RESTORE DATABASE [Ba"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Copia di salvataggio del database in corso: 100%"));
    EXPECT_EQ(seen[1].value, seen[1].maximum);
    EXPECT_FALSE(seen[1].years_read_only);
    // The company's message: its accounting movements all copied, the years locked since
    // the run started its work on the new year.
    for (const Seen& s : {seen[2], seen[3]}) {
        EXPECT_EQ(s.text, QStringLiteral("Movimenti contabili: movimento 3 di 3"));
        EXPECT_EQ(s.value, s.maximum);
        EXPECT_GT(s.maximum, 0);
        EXPECT_TRUE(s.years_read_only);
    }
}

// The close box pressed while the accounting movements are copied: the copy stops at its
// next chunk, with the chunks before it written, and the program ends without a failure.
TEST_F(Progress, TheWindowClosedDuringTheAccountingCopyStopsItAtTheNextChunk) {
    company_with_movements(QStringLiteral("Chiusa"));
    open_window();
    connect_to(QStringLiteral("Chiusa"));
    // From the company's first caption the window takes its events once per article in each
    // of the two recomputations, once per chunk of the opening stock and of the copy: the
    // eighth pass from there is the copy's first chunk.
    at_event_pass_after(first_company_event(1), 3 + 1 + 3 + 1, [this] { window->close(); });
    press_esegui();

    EXPECT_EQ(program_ends, 1);
    EXPECT_FALSE(window->isVisible());
    for (const ShownBox& box : shown) {
        EXPECT_FALSE(box.request.text.startsWith(kGeneralError)) << box.request.text.toStdString();
        EXPECT_FALSE(box.request.text.contains(QLatin1String(" eseguita")));
    }
    EXPECT_EQ(rows(QStringLiteral("Chiusa#2024"),
                   QStringLiteral("SELECT Numero_Documento FROM MOV_CONT")),
              QStringList{});
}

// A server whose logins speak Italiano words its progress messages in Italian, the number
// not first: the bar still follows them, through every box of ESEGUI in the window.
class ItalianServer : public Progress {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--language"), QStringLiteral("Italiano")};
        start_standin(options);
    }
};

TEST_F(ItalianServer, TheWindowsRunFollowsTheItalianProgressToTheEnd) {
    company_with_movements(QStringLiteral("Lingua"));
    open_window();
    connect_to(QStringLiteral("Lingua"));
    QStringList seen;
    on_box = [&](const app::MessageBoxRequest&) {
        seen << find<QLabel>("lblAvanzamento")->text();
    };
    press_esegui();
    on_box = nullptr;
    ASSERT_GE(seen.size(), 2) << texts_shown().join(QLatin1Char('\n')).toStdString();
    // At the restore statement's box the backup's last message (100) has moved the bar.
    EXPECT_EQ(seen[1], QStringLiteral("Copia di salvataggio del database in corso: 100%"));
    EXPECT_TRUE(texts_shown().join(QLatin1Char('\n')).contains(
        QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE")))
        << texts_shown().join(QLatin1Char('\n')).toStdString();
}

} // namespace
