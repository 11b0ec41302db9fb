// The whole reopening run through the batch front end on a closing year with two active
// company slots (1 and 4): every table of the new year checked against values worked out
// by hand from two_companies.sql, and the closing year checked unchanged.
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <span>

namespace {

// One run, shared by the checks of a test program.
struct Outcome {
    int closing_year = 0;
    QString closing, opening; // database names
    QString temp_folder, log_file;
    test_support::BatchResult result;
    QDateTime before, after; // wall-clock time around the run, to the second
    test_support::Snapshot closing_before, closing_after, opening_dump;
};

class TwoCompanies : public CompanySuite {
protected:
    static void TearDownTestSuite() {
        s_outcome.reset();
        s_program.reset();
        CompanySuite::TearDownTestSuite();
    }

    void SetUp() override {
        CompanySuite::SetUp();
        if (s_outcome)
            return;
        auto o = std::make_unique<Outcome>();
        o->closing_year = test_support::closing_year_today();
        o->closing = create_company(QStringLiteral("ROSSI#%1").arg(o->closing_year));
        o->opening = QStringLiteral("ROSSI#%1").arg(o->closing_year + 1);
        sql(o->closing,
            test_support::script_for_year(e2e::two_companies_script(), o->closing_year));
        s_program = std::make_unique<test_support::BatchProgram>(standin(), o->closing_year);
        o->temp_folder = s_program->temp_folder();
        o->log_file = s_program->log_file();
        o->closing_before = test_support::snapshot(standin(), o->closing);
        o->before = second_now();
        o->result = s_program->run(QStringLiteral("ROSSI"));
        o->after = second_now();
        o->closing_after = test_support::snapshot(standin(), o->closing);
        o->opening_dump = test_support::snapshot(standin(), o->opening);
        s_outcome = std::move(o);
    }

    static QDateTime second_now() {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(),
                         QTime(now.time().hour(), now.time().minute(), now.time().second()));
    }

    // A text with the years put in: {Y} the closing year, {N} the new one, {P} the one before.
    static QString years(const char* text) {
        const int y = s_outcome->closing_year;
        return QString::fromUtf8(text)
            .replace(QStringLiteral("{Y}"), QString::number(y))
            .replace(QStringLiteral("{N}"), QString::number(y + 1))
            .replace(QStringLiteral("{P}"), QString::number(y - 1));
    }
    static QStringList years(std::initializer_list<const char*> texts) {
        QStringList out;
        for (const char* t : texts)
            out << years(t);
        return out;
    }

    QStringList opening_rows(const char* query) {
        return test_support::query_rows(standin(), s_outcome->opening, QString::fromUtf8(query));
    }

    // A date-time read back as "dd/MM/yyyy HH:mm:ss".
    static QDateTime read_time(const QString& text) {
        return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }

    static std::unique_ptr<Outcome> s_outcome;
    static std::unique_ptr<test_support::BatchProgram> s_program;
};
std::unique_ptr<Outcome> TwoCompanies::s_outcome;
std::unique_ptr<test_support::BatchProgram> TwoCompanies::s_program;

const char* const kRefused =
    "CONTATTARE IL GESTORE -  [errore] Attenzione!!!Non è stato possibile registrare questo "
    "movimento contabile per problemi interni al programma, si prega di contattare il Gestore!\n"
    "\n"
    "DETTAGLIO ERRORE: Non si è potuto creare l'ID del Movimento Contabile (Nome File:MOV_CONT), "
    "per mancanza parametri.\n";

TEST_F(TwoCompanies, EndsWithItsCompletionAfterBothCompaniesInOrder) {
    const Outcome& o = *s_outcome;
    EXPECT_EQ(o.result.code, 0) << o.result.err.toStdString();

    // Slot 1 walks the articles before the blocked one is deleted, slot 4 after.
    const QStringList walk_with_blocked = e2e::article_walk();
    QStringList walk = walk_with_blocked;
    walk.removeAt(1);
    const QStringList steps = {"sto inizializzando il nuovo archivio...",
                               "sto resettando i progressivi...",
                               "sto creando i movimenti di magazzino nel nuovo db"};
    const QStringList copy = {"riapertura magazzino  completata!",
                              "sto creando i movimenti contabili...",
                              "ripristino movimento contabili completati..."};
    const QStringList expected =
        QStringList{"ripristino magazzino azienda n. 1 in corso..."} + walk_with_blocked + steps +
        walk + copy + QStringList{"ripristino magazzino azienda n. 4 in corso..."} + walk + steps +
        walk + copy + QStringList{"riapertura archivi conclusa con successo!"};
    // The captions, then the verification's summary.
    ASSERT_GT(o.result.out.size(), expected.size());
    EXPECT_EQ(o.result.out.mid(0, expected.size()), expected);
    EXPECT_EQ(o.result.out[expected.size()], QStringLiteral("Verifica superata"));

    // The log holds the same captions, each quoted on a line of its own.
    QFile log(o.log_file);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << o.log_file.toStdString();
    QStringDecoder decode(QStringConverter::System);
    QString logged = decode(log.readAll());
    QStringList quoted;
    for (const QString& caption : expected)
        quoted << QLatin1Char('"') + caption + QLatin1Char('"');
    EXPECT_EQ(logged, quoted.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    // The restore's own box names the server's folders; its shape is checked apart.
    const QRegularExpression restore(
        QStringLiteral("^riapertura \\[messaggio\\] RESTORE DATABASE \\[%1\\] FROM DISK = N'%2' WITH "
                       "FILE = 1, MOVE N'%3' TO N'(.*)%1', MOVE N'%3_Log' TO N'\\1%1_log\\.ldf', "
                       "NOUNLOAD, STATS = 10$")
            .arg(QRegularExpression::escape(o.opening),
                 QRegularExpression::escape(o.temp_folder + QStringLiteral("RIAPERTURA.bak")),
                 QRegularExpression::escape(o.closing)),
        QRegularExpression::MultilineOption);
    QString err = o.result.err;
    EXPECT_TRUE(restore.match(err).hasMatch()) << err.toStdString();
    err.replace(restore, QStringLiteral("<restore>"));
    EXPECT_EQ(err, QStringLiteral("Tarvin [attenzione] Prima di continuare è preferibile "
                                  "scollegare tutti gli utenti\nContinuare? -> sì\n<restore>\n") +
                       QString::fromUtf8(kRefused) +
                       QStringLiteral("Tarvin [informazione] Riapertura nuovo esercizio per "
                                      "L'azienda: Rossi Uno eseguita\n") +
                       QString::fromUtf8(kRefused) +
                       QStringLiteral("Tarvin [informazione] Riapertura nuovo esercizio per "
                                      "L'azienda: Rossi Quattro eseguita\n"
                                      "Tarvin 2005 [informazione] APERTURA NUOVO ESERCIZIO "
                                      "ESEGUITA CORRETTAMENTE\n"));

    EXPECT_FALSE(QFile::exists(o.temp_folder + QStringLiteral("RIAPERTURA.bak")));
}

TEST_F(TwoCompanies, ArticlesCarryTheClosingYearsStoredStockOfDepositsOneAndTwo) {
    // Stored, not what the closing year's movements add up to; the blocked article is gone,
    // the one flagged 1 stays.
    EXPECT_EQ(opening_rows("SELECT ID_Articolo, CodArt, DescrArt, CodIva, CostoStandard, "
                           "CostoMedio, CostoUltimo, Giacenza1, Giacenza2, Giacenza3, Giacenza4, "
                           "Giacenza5, ArticoloBloccato FROM ANAG_ART ORDER BY ID_Articolo"),
              QStringList({"1|VITE-10|Vite M10|22|0.1|0.12|0.11|10|4|0|0|0|0",
                           "2|DADO'5|Dado da 5|NULL|0.05|0.06|0.07|-3|0|0|0|0|0",
                           "3|BULL-1|Bullone|22|1|1|1|0|6|0|0|0|0",
                           "4|ZERO|Senza scorta|22|2|2|2|0|0|0|0|0|0",
                           "6|ANELLO|Anello 8mm|22|0.5|0.25|0.75|2.5|-1.5|0|0|0|0",
                           "7|SEMI-BL|Bloccato a metà|4|4|4|4|1|0|0|0|0|1"}));
}

TEST_F(TwoCompanies, StockMovementsAreOnlyTheOpeningLoadsNumberedFromZero) {
    // In the closing year's list order, deposit 01 before 02; the blocked article's stock is
    // carried although the new year no longer lists it.
    const auto load = [](const char* number, const char* deposit, const char* article) {
        return years("%1|01/01/{N} 00:00:00|%2|C|RIPORTO DA ESERCIZIO PRECEDENTE|RIAPERTURA|"
                     "TARVIN|F|RIAPERTURA|01/01/{N} 00:00:00|0|%3|0|0|0")
            .arg(QString::fromUtf8(number), QString::fromUtf8(deposit), QString::fromUtf8(article));
    };
    EXPECT_EQ(opening_rows("SELECT Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, DescrMov, "
                           "TipoMov, CodCliFor, TipoCliFor, TipoDoc, DataDoc, NumDoc, CodArt, "
                           "CodIva, CostoMedio, CostoUltimo, CostoStandard, Qta, Omaggio, "
                           "Art_Componente_Distinta_Base, Prezzo FROM MOV_MAG "
                           "ORDER BY Progr_Mov_Mag"),
              QStringList({load("0", "01", "VITE-10|22|0.12|0.11|0.1|10"),
                           load("1", "02", "VITE-10|22|0.12|0.11|0.1|4"),
                           load("2", "01", "DADO'5|NULL|0.06|0.07|0.05|-3"),
                           load("3", "02", "BULL-1|22|1|1|1|6"), load("4", "01", "BLOC|10|3|3|3|3"),
                           load("5", "02", "BLOC|10|3|3|3|2"),
                           load("6", "01", "ANELLO|22|0.25|0.75|0.5|2.5"),
                           load("7", "02", "ANELLO|22|0.25|0.75|0.5|-1.5"),
                           load("8", "01", "SEMI-BL|4|4|4|4|1")}));

    // The time of day of the run, without a date of its own.
    const Outcome& o = *s_outcome;
    for (const QString& text : opening_rows("SELECT oRAMov FROM MOV_MAG")) {
        SCOPED_TRACE(text.toStdString());
        const QDateTime at = read_time(text);
        EXPECT_EQ(at.date(), QDate(1900, 1, 1));
        if (o.before.date() == o.after.date()) {
            EXPECT_GE(at.time(), o.before.time());
            EXPECT_LE(at.time(), o.after.time());
        }
    }
}

TEST_F(TwoCompanies, AccountingMovementsAreOneCopyOfEachAcceptedRowNumberedFromOne) {
    // Row 3 (blank document type) is refused; keys rebuilt, texts upper-cased and stripped,
    // Null due days 0, site codes 0.
    EXPECT_EQ(
        opening_rows("SELECT Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione, "
                     "Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor, "
                     "CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, "
                     "Totale_Mov_Cont, Dep, Giorni_Scadenza, ID_PArtita, Stato_Partita, "
                     "Cod_Cantiere, Cod_SubCantiere, [User] FROM MOV_CONT "
                     "ORDER BY Progr_Mov_Cont"),
        years({"1|{Y}*C*CLI01*FT*12|31/12/{Y} 00:00:00|FATTURA N. 12|VENDITA|FT|12|C|CLI01|AG1|"
               "G1|D|100|22|122|01|30|P-12|0|0|0|Operatore",
               "2|{Y}*F* FOR7*FA*3|15/03/{Y} 00:00:00|ACQUISTO DELL'ANNO|ACQUISTO|FA| 3 |F| FOR7|"
               "NULL|NULL|A|0|0|50|02|0|P-3|1|0|0|Operatore",
               "3|{P}*C*CLI02*NC*5|31/12/{P} 00:00:00|NULL|NULL|NC|5|C|CLI02|AG2|G4|A|-10|-2.2|"
               "-12.2|NULL|60|P-5|0|0|0|Operatore",
               "4|{Y}*C*CLI03*RI*|30/11/{Y} 00:00:00|RIBA|INCASSO|RI|NULL|C|CLI03|NULL|NULL|A|0|"
               "0|0|01|0|NULL|2|0|0|Operatore"}));

    const Outcome& o = *s_outcome;
    for (const QString& text : opening_rows("SELECT UltimoAggiornamento FROM MOV_CONT")) {
        SCOPED_TRACE(text.toStdString());
        const QDateTime at = read_time(text);
        EXPECT_GE(at, o.before);
        EXPECT_LE(at, o.after);
    }
}

TEST_F(TwoCompanies, CountersAreResetThenAdvancedByTheMovementsWritten) {
    const QString zeros = QStringLiteral("0|").repeated(28);
    EXPECT_EQ(opening_rows("SELECT * FROM CONTATORI"),
              QStringList{QStringLiteral("1|") + zeros + QStringLiteral("9|4|0|0|0")});
    EXPECT_EQ(opening_rows("SELECT Progr_Fatture, Progr_20, Contatore_Corpo_Documenti, "
                           "Progr_Mov_Mag, Progr_Mov_Cont, Progr_Mov_Iva FROM CONTATORI"),
              QStringList{"0|0|0|9|4|0"});
}

TEST_F(TwoCompanies, DueDatesBeforeTheLastDayOfTheClosingYearAreDeleted) {
    EXPECT_EQ(opening_rows("SELECT ID_Scadenza, scadenza, TipoCliFor, CodCliFor, ID_PArtita, "
                           "Importo FROM SCADENZIARIO ORDER BY ID_Scadenza"),
              years({"3|31/12/{Y} 00:00:00|C|CLI01|P-12|30", "4|31/12/{Y} 15:30:00|C|CLI02|P-5|40",
                     "5|01/01/{N} 00:00:00|F| FOR7|P-3|50"}));
}

// The tables the run empties, and those it leaves as the restore made them.
const char* const kEmptied[] = {"MOV_IVA",           "MOV_PROVV",       "MOV_TRASP",
                                "T_FATTURE",         "C_FATTURE",       "T_PREVENTIVI",
                                "T_DISTINTA_BASE",   "C_DISTINTA_BASE", "T_ORDINI_FORNITORE",
                                "C_ORDINI_FORNITORE"};
const char* const kKept[] = {"AZIENDE",        "CAUSALI",          "T_DDT",
                             "C_DDT",          "T_ORDINE_CLIENTE", "C_ORDINE_CLIENTE",
                             "T_NOTE_CREDITO", "C_NOTE_CREDITO"};
// Those whose rows the tests above write out.
const char* const kWrittenOut[] = {"ANAG_ART", "MOV_MAG", "MOV_CONT", "CONTATORI", "SCADENZIARIO"};

TEST_F(TwoCompanies, ArchivesOfActiveCausalsAreEmptiedAndTheKeptOnesStay) {
    const Outcome& o = *s_outcome;
    for (const char* table : kEmptied) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(o.closing_before.value(QString::fromUtf8(table)).isEmpty());
        EXPECT_EQ(o.opening_dump.value(QString::fromUtf8(table)), QStringList());
    }
    for (const char* table : kKept) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(o.closing_before.value(QString::fromUtf8(table)).isEmpty());
        EXPECT_EQ(o.opening_dump.value(QString::fromUtf8(table)),
                  o.closing_before.value(QString::fromUtf8(table)));
    }
}

TEST_F(TwoCompanies, EveryTableOfTheNewYearIsAccountedFor) {
    const Outcome& o = *s_outcome;
    QSet<QString> checked;
    for (const auto& list :
         {std::span<const char* const>(kEmptied), std::span<const char* const>(kKept),
          std::span<const char* const>(kWrittenOut)})
        for (const char* table : list)
            checked.insert(QString::fromUtf8(table));
    const QStringList tables = o.opening_dump.keys();
    EXPECT_EQ(QSet<QString>(tables.begin(), tables.end()), checked);
    EXPECT_EQ(tables, o.closing_before.keys());
}

TEST_F(TwoCompanies, TheClosingYearIsUnchangedTableByTable) {
    const Outcome& o = *s_outcome;
    ASSERT_EQ(o.closing_after.keys(), o.closing_before.keys());
    for (const QString& table : o.closing_before.keys()) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(o.closing_after.value(table), o.closing_before.value(table));
    }
    EXPECT_EQ(o.closing_before.value(QStringLiteral("ANAG_ART")).size(), 7);
    EXPECT_EQ(o.closing_before.value(QStringLiteral("MOV_MAG")).size(), 12);
    EXPECT_EQ(o.closing_before.value(QStringLiteral("MOV_CONT")).size(), 5);
}

} // namespace
