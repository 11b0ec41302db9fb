// Inputs on which the steps must give the rows their row-at-a-time forms give: each case a
// closing year (and new year) on the stand-in, one step, and the rows and boxes it leaves.
#include "company_fixture.h"
#include "yearopen/accounting.h"
#include "yearopen/opening_stock.h"
#include "yearopen/stock.h"
#include "yearopen/writer.h"

#include <functional>

namespace {

// Each reading one second later than the one before: every movement sees its own time.
class TickingClock final : public run::Clock {
public:
    explicit TickingClock(QDateTime start) : m_next(std::move(start)) {}
    QDateTime now() const override {
        const QDateTime at = m_next;
        m_next = m_next.addSecs(1);
        return at;
    }

private:
    mutable QDateTime m_next;
};

class StepResults : public CompanySuite {
public: // the cases' own steps reach these
    using CompanySuite::context;
    using CompanySuite::host;
    using CompanySuite::sql;

    // Closing year and new year of a company, the new year after the archive initialisation
    // (empty movements, counters at 0 unless the case writes them).
    void make_years(const QString& company) {
        closing = create_company(company + QStringLiteral("#2023"));
        opening = create_company(company + QStringLiteral("#2024"));
    }
    void recompute() {
        db::Connection c = connect(opening);
        yearopen::recompute_stock(context, c);
    }
    void opening_stock() {
        write_opening_stock(closing, opening);
    }
    void copy_accounting() {
        copy_accounting_movements(closing, opening);
    }

    QString closing, opening;
};

// A closing-year accounting row with its five key values and the given description,
// movement kind and amounts.
QString movement(int n, const QString& description, const QString& kind, const char* amounts) {
    return QStringLiteral("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, "
                          "Descrizione_Operazione, Tipo_Mov, Tipo_Documento, Numero_Documento, "
                          "TipoCliFor, CodCliFor, Imponibile_Mov_Cont, Imposta_Mov_Cont, "
                          "Totale_Mov_Cont) VALUES (%1, N'k%1', '20231201', N'%2', N'%3', N'FT', "
                          "N'%1', N'C', N'CLI', %4)\n")
        .arg(n)
        .arg(QString(description).replace(QLatin1Char('\''), QStringLiteral("''")), kind,
             QString::fromLatin1(amounts));
}

struct Case {
    const char* what;
    std::function<void(StepResults&)> prepare; // after make_years
    std::function<void(StepResults&)> step;
    bool on_opening; // the query reads the new year (else the closing year)
    const char* query;
    QStringList expected;
    QStringList boxes; // the texts of the boxes shown, in order; each must start so
};

TEST_F(StepResults, MatchTheRowAtATimeProceduresForTheseInputs) {
    const QString ss = QString::fromUtf8("ß");
    const QString long_description = ss.repeated(255);
    const Case cases[] = {
        {"an article whose code is only blanks is found as codart='' finds it",
         [](StepResults& t) {
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1) VALUES "
                              "(N'   ', N'Solo spazi', 99), (N'X', N'Altro', 99)\nGO\n"
                              "INSERT INTO MOV_MAG (Progr_Mov_Mag, DEP, CodArt, Qta) VALUES "
                              "(1, N'01', N'', 4), (2, N'02', N' ', 1.5), (3, N'01', N'X', 2)");
         },
         [](StepResults& t) { t.recompute(); }, true,
         "SELECT '[' + CodArt + ']', Giacenza1, Giacenza2 FROM ANAG_ART ORDER BY DescrArt",
         {"[X]|2|0", "[   ]|4|1.5"}, {}},
        {"two blank-only codes: the first the server finds takes the totals",
         [](StepResults& t) {
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1) VALUES "
                              "(N' ', N'a', 99), (N'', N'b', 99)\nGO\n"
                              "INSERT INTO MOV_MAG (Progr_Mov_Mag, DEP, CodArt, Qta) VALUES "
                              "(1, N'01', N'', 4)");
         },
         [](StepResults& t) { t.recompute(); }, true,
         "SELECT COUNT(*), SUM(Giacenza1) FROM ANAG_ART", {"2|4"}, {}},
        {"a code with a sharp s is looked up by the server's upper case, which keeps it",
         [](StepResults& t) {
             // Two rows of one code: the first the lookup finds takes the totals.
             t.sql(t.opening, QString::fromUtf8(
                                  "INSERT INTO ANAG_ART (CodArt, DescrArt) VALUES "
                                  "(N'Straße', N'Via'), (N'STRAßE', N'Via')\nGO\n"
                                  "INSERT INTO MOV_MAG (Progr_Mov_Mag, DEP, CodArt, Qta) VALUES "
                                  "(1, N'01', N'straße', 7), (2, N'01', N'STRASSE', 100)"));
         },
         [](StepResults& t) { t.recompute(); }, true,
         "SELECT COUNT(*), SUM(Giacenza1), MAX(Giacenza1) FROM ANAG_ART", {"2|7|7"}, {}},
        {"upper case keeps the sharp s and ligatures, and a cut description its length",
         [&](StepResults& t) {
             t.sql(t.closing, movement(1, QString::fromUtf8("Straße ﬁne"),
                                       QString::fromUtf8("straße"), "1, 0, 1") +
                                  movement(2, long_description, QStringLiteral("x"), "1, 0, 1"));
             t.sql(t.opening, "INSERT INTO CONTATORI (Progr_Mov_Cont) VALUES (0)");
         },
         [](StepResults& t) { t.copy_accounting(); }, true,
         "SELECT Descrizione_Operazione, LEN(Descrizione_Operazione), Tipo_Mov FROM MOV_CONT "
         "ORDER BY Progr_Mov_Cont",
         {QString::fromUtf8("STRAßE ﬁNE|10|STRAßE"), ss.repeated(254) + QStringLiteral("|254|X")},
         {}},
        {"copies reach the table in the order read, whichever amounts they set",
         [](StepResults& t) {
             t.sql(t.closing,
                   movement(1, "a", "v", "100, 22, 122") + movement(2, "b", "i", "0, 0, 122") +
                       movement(3, "c", "v", "50, 11, 61") + movement(4, "d", "i", "0, 0, 0") +
                       movement(5, "e", "v", "7, 0, 7"));
             // A later read without an order, and a column numbered as rows arrive.
             t.sql(t.opening, "DROP TABLE MOV_CONT\nGO\n"
                              "CREATE TABLE MOV_CONT (Arrivo int IDENTITY(1,1) PRIMARY KEY, "
                              "Progr_Mov_Cont int NOT NULL, ID_Mov_Cont nvarchar(100), "
                              "Data_Mov_Cont datetime, Descrizione_Operazione nvarchar(255), "
                              "Tipo_Mov nvarchar(30), Tipo_Documento nvarchar(10), "
                              "Numero_Documento nvarchar(20), TipoCliFor nchar(1), "
                              "CodCliFor nvarchar(20), CodAgente nvarchar(10), "
                              "ID_Generico nvarchar(30), Sezione nchar(1), "
                              "Imponibile_Mov_Cont money NOT NULL DEFAULT 0, "
                              "Imposta_Mov_Cont money NOT NULL DEFAULT 0, "
                              "Totale_Mov_Cont money NOT NULL DEFAULT 0, Dep nvarchar(2), "
                              "Giorni_Scadenza int, ID_PArtita nvarchar(100), "
                              "Stato_Partita smallint, Cod_Cantiere int, Cod_SubCantiere int, "
                              "UltimoAggiornamento datetime, [User] nvarchar(50))\nGO\n"
                              "INSERT INTO CONTATORI (Progr_Mov_Cont) VALUES (0)");
         },
         [](StepResults& t) { t.copy_accounting(); }, true,
         "SELECT Arrivo, Progr_Mov_Cont, Descrizione_Operazione, Imponibile_Mov_Cont, "
         "Totale_Mov_Cont FROM MOV_CONT",
         {"1|1|A|100|122", "2|2|B|0|122", "3|3|C|50|61", "4|4|D|0|0", "5|5|E|7|7"}, {}},
        {"written row by row, each opening movement has its own time of day, in whole "
         "seconds",
         [](StepResults& t) {
             t.sql(t.closing, "INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                              "(N'A', 1, 2), (N'B', 3, 0)");
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt) VALUES (N'A'), (N'B')\nGO\n"
                              "INSERT INTO CONTATORI (Progr_Mov_Mag) VALUES (0)");
         },
         [](StepResults& t) {
             const TickingClock clock(QDateTime(QDate(2024, 1, 8), QTime(10, 0, 0, 900)));
             t.host.other_clock = &clock;
             t.context.row_at_a_time = true;
             t.opening_stock();
             t.context.row_at_a_time = false;
             t.host.other_clock = nullptr;
         },
         true,
         "SELECT Progr_Mov_Mag, oRAMov, CASE WHEN oRAMov IN ('19000101 10:00:00', "
         "'19000101 10:00:01', '19000101 10:00:02') THEN 'whole' ELSE 'part' END FROM MOV_MAG "
         "ORDER BY Progr_Mov_Mag",
         {"0|01/01/1900 10:00:00|whole", "1|01/01/1900 10:00:01|whole",
          "2|01/01/1900 10:00:02|whole"},
         {}},
        {"written by the server, the movements of a chunk share the moment it was written, "
         "in whole seconds",
         [](StepResults& t) {
             t.sql(t.closing, "INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                              "(N'A', 1, 2), (N'B', 3, 0)");
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt) VALUES (N'A'), (N'B')\nGO\n"
                              "INSERT INTO CONTATORI (Progr_Mov_Mag) VALUES (0)");
         },
         [](StepResults& t) {
             const TickingClock clock(QDateTime(QDate(2024, 1, 8), QTime(10, 0, 0, 900)));
             t.host.other_clock = &clock;
             t.opening_stock();
             t.host.other_clock = nullptr;
         },
         true,
         "SELECT Progr_Mov_Mag, oRAMov FROM MOV_MAG ORDER BY Progr_Mov_Mag",
         {"0|01/01/1900 10:00:00", "1|01/01/1900 10:00:00", "2|01/01/1900 10:00:00"},
         {}},
        {"an empty counter table with no stock to carry: the step completes",
         [](StepResults& t) {
             t.sql(t.closing, "INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                              "(N'A', 0, NULL)");
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt) VALUES (N'A')");
         },
         [](StepResults& t) { t.opening_stock(); }, true,
         "SELECT (SELECT COUNT(*) FROM MOV_MAG), (SELECT COUNT(*) FROM CONTATORI)", {"0|0"},
         {}},
        {"a refused load shows its own error's first record, not the other rows'",
         [](StepResults& t) {
             t.sql(t.closing, "INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                              "(N'A', 1, 2), (N'B', 3, 0)");
             t.sql(t.opening, "INSERT INTO ANAG_ART (CodArt) VALUES (N'A'), (N'B')\nGO\n"
                              "INSERT INTO MOV_MAG (Progr_Mov_Mag, TipoMov) VALUES "
                              "(1, N'CARICO'), (2, N'CARICO')\nGO\n"
                              "INSERT INTO CONTATORI (Progr_Mov_Mag) VALUES (0)");
         },
         [](StepResults& t) { t.opening_stock(); }, true,
         "SELECT Progr_Mov_Mag FROM MOV_MAG ORDER BY Progr_Mov_Mag", {"1", "2"},
         {"Error -2147217900 (Violation of PRIMARY KEY constraint"}},
        {"a closing year lacking a column the copy reads: ADO's missing item, 3265",
         [](StepResults& t) {
             t.sql(t.closing, "DROP TABLE MOV_CONT\nGO\n"
                              "CREATE TABLE MOV_CONT (Progr_Mov_Cont int, Data_Mov_Cont datetime, "
                              "TipoCliFor nchar(1))\nGO\n"
                              "INSERT INTO MOV_CONT VALUES (1, '20231201', N'C')");
         },
         [](StepResults& t) { t.copy_accounting(); }, true, "SELECT COUNT(*) FROM MOV_CONT",
         {"0"},
         {"Error 3265 (Item cannot be found in the collection corresponding to the requested "
          "name or ordinal.) in procedure CREAZIONI_MOVIMENTI_CONTABILI of Form frmRiapri"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.boxes.clear();
        host.captions.clear();
        make_years(QStringLiteral("Esito%1").arg(++n));
        c.prepare(*this);
        c.step(*this);
        EXPECT_EQ(rows(c.on_opening ? opening : closing, QString::fromUtf8(c.query)), c.expected);
        const QStringList shown = box_texts(host);
        ASSERT_EQ(shown.size(), c.boxes.size()) << shown.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(shown[i].startsWith(c.boxes[i])) << shown[i].toStdString();
            EXPECT_FALSE(shown[i].contains(QLatin1Char('\n'))) << shown[i].toStdString();
        }
    }
}

} // namespace
