// The opening stock and the accounting copy done by the server leave the new year exactly
// as the row-by-row steps do, for companies with every awkward kind of row; a chunk the
// table refuses falls back to the writer with the right numbers and messages.
#include "company_fixture.h"
#include "yearopen/accounting.h"
#include "yearopen/opening_stock.h"
#include "yearopen/writer.h"

namespace {

class ServerSteps : public CompanySuite {
protected:
    struct Result {
        QStringList mov_mag, anag_art, mov_cont, counters, boxes, captions;
    };

    // Runs both steps on a fresh copy of the company, row by row or on the server.
    Result run(const QString& company, const QString& articles, const QString& stock,
               const QString& movements, const QString& opening_extra, bool row_at_a_time) {
        const QString suffix = row_at_a_time ? QStringLiteral("R") : QStringLiteral("S");
        const QString closing = create_company(company + suffix + QStringLiteral("#2023"));
        const QString opening = create_company(company + suffix + QStringLiteral("#2024"));
        for (const QString& db : {closing, opening}) {
            if (!articles.isEmpty())
                sql(db, "INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, CostoStandard, "
                        "CostoMedio, CostoUltimo, Giacenza1, Giacenza2, Giacenza3, Giacenza4, "
                        "Giacenza5) VALUES " +
                            articles);
        }
        if (!stock.isEmpty())
            sql(opening, "INSERT INTO MOV_MAG (Progr_Mov_Mag, CodArt, DEP, Qta, TipoMov) VALUES " +
                             stock);
        if (!movements.isEmpty())
            sql(closing,
                "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, TipoCliFor, "
                "CodCliFor, Tipo_Documento, Numero_Documento, Descrizione_Operazione, Tipo_Mov, "
                "Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Giorni_Scadenza, Dep, "
                "Sezione, Stato_Partita, CodAgente, ID_Generico, ID_PArtita) VALUES " +
                    movements);
        sql(opening, QStringLiteral("INSERT INTO CONTATORI (Progr_Mov_Mag, Progr_Mov_Cont) "
                                    "VALUES (7, 0)"));
        if (!opening_extra.isEmpty())
            sql(opening, opening_extra);

        const QString address = host.address_text, port = host.port_text;
        host = testing_host::ScriptedHost();
        host.address_text = address;
        host.port_text = port;
        context.row_at_a_time = row_at_a_time;
        write_opening_stock(closing, opening);
        copy_accounting_movements(closing, opening);
        Result r;
        r.mov_mag = rows(opening, QStringLiteral("SELECT * FROM MOV_MAG ORDER BY Progr_Mov_Mag"));
        r.anag_art = rows(opening, QStringLiteral("SELECT * FROM ANAG_ART"));
        r.mov_cont = rows(opening, QStringLiteral("SELECT * FROM MOV_CONT"));
        r.counters = rows(opening, QStringLiteral("SELECT Progr_Mov_Mag, Progr_Mov_Cont FROM "
                                                  "CONTATORI"));
        r.boxes = box_texts(host);
        r.captions = host.captions;
        return r;
    }

    Result expect_same(const QString& company, const QString& articles, const QString& stock,
                       const QString& movements, const QString& opening_extra = {}) {
        SCOPED_TRACE(company.toStdString());
        const Result rows = run(company, articles, stock, movements, opening_extra, true);
        const Result set = run(company, articles, stock, movements, opening_extra, false);
        for (const QString& box : set.boxes)
            EXPECT_FALSE(box.contains(QStringLiteral("connect"))) << box.toStdString();
        EXPECT_EQ(set.mov_mag, rows.mov_mag);
        EXPECT_EQ(set.anag_art, rows.anag_art);
        EXPECT_EQ(set.mov_cont, rows.mov_cont);
        EXPECT_EQ(set.counters, rows.counters);
        EXPECT_EQ(set.boxes, rows.boxes);
        EXPECT_EQ(set.captions, rows.captions);
        return set;
    }
};

// Articles: code, description, VAT, three costs, five stocks.
const QString kAwkwardArticles = QString::fromUtf8(
    "(N'b', N'minuscolo', '22', 1, 2, 3, 5, 7, 1, 1, 1), "
    "(N'B', N'stesso codice', '22', 1, 1, 1, 4, 0, 0, 0, 0), "
    "(N' LEAD', N'spazio davanti', NULL, 0, 0, 0, 2, 0, 0, 0, 0), "
    "(N'   ', N'solo spazi', '4', 0, 0, 0, 0, 3, 0, 0, 0), "
    "(NULL, N'nullo', '4', 0, 0, 0, 9, 9, 0, 0, 0), "
    "(N'tail  ', NULL, '10', 0.5, 0, 0, -2.5, NULL, 0, 0, 0), "
    "(N'O''Neil', N'apice', '22', 0, 0, 0, 0, 0, 8, 8, 8), "
    "(N'straße', N'accenti àè', '22', 0, 0, 0, 1, 1, 0, 0, 0)");
// Stock movements already in the new year: number, code, deposit, quantity.
const QString kStock = QString::fromUtf8(
    "(101, N'B', '01', 10, 'ACQ'), (102, N'b  ', '02', 2.5, 'ACQ'), (103, N'tail', '05', -1, 'VEN'), "
    "(104, N'STRASSE', '01', 1, 'ACQ'), (105, N'straße', '03', 4, 'ACQ'), (106, N'b', '09', 99, "
    "'ACQ'), (107, N'O''NEIL', '01', NULL, 'ACQ'), (108, N'   ', '02', 6, 'ACQ')");
// Movements: number, key, date, kind, code, type, number, description, movement type,
// amounts, due days, deposit, section, state, agent, generic id, open item.
const QString kAwkwardMovements = QString::fromUtf8(
    "(10, 'k', '20231231 18:30', 'F', '00042', 'FT', ' 7 ', N'fattura àè straße', ' pag ', "
    "100, 22, 122, 30, '01', 'D', 1, 'AG', 'G1', 'P1'), "
    "(3, 'k', '20220315', 'C', ' 9 ', 'NC', '3', NULL, 'inc', 0, 0, 50, NULL, '01', 'A', 0, "
    "NULL, NULL, NULL), "
    "(5, 'k', '20230101', 'C', '1', '   ', '4', N'senza tipo', 'x', 1, 1, 1, NULL, '01', 'D', "
    "0, NULL, NULL, NULL), "
    "(4, 'k', '20230601', 'C', '2', 'FT', NULL, N'senza numero', NULL, -5, 0, -5, 10, '02', "
    "'D', 0, NULL, NULL, NULL), "
    "(8, 'k', NULL, 'C', '3', 'FT', '9', NULL, 'a', 0, 0, 0, 0, NULL, NULL, 0, NULL, NULL, "
    "NULL), "
    "(9, 'k', '20231005', ' ', '4', 'FT', '1', N'tipo cliente vuoto', 'b', 1, 0, 0, 0, '01', "
    "'D', 0, NULL, NULL, NULL), "
    "(2, 'k', '20230707', 'F', '5', 'FT', '   ', N'numero vuoto', 'c', 0, 1, 0, 0, '01', 'D', "
    "0, NULL, NULL, NULL), "
    "(1, 'k', '20230808', 'F', '6', 'FT', '2', N'") +
    QString(10, QLatin1Char(' ')) + QString(245, QLatin1Char('z')) +
    QStringLiteral("', 'd', 0, 0, 0, 0, '01', 'D', 0, NULL, NULL, NULL)");

TEST_F(ServerSteps, AwkwardCompaniesComeOutAsRowByRow) {
    const Result set =
        expect_same(QStringLiteral("Strani"), kAwkwardArticles, kStock, kAwkwardMovements);
    EXPECT_EQ(set.mov_cont.size(), 5);
    EXPECT_EQ(set.boxes.size(), 3u); // the three rows with a blank key value
    // Nothing to carry and nothing to copy.
    expect_same(QStringLiteral("Vuoti"),
                QStringLiteral("(N'A', NULL, NULL, 0, 0, 0, 0, NULL, 0, 0, 0)"), {}, {});
    // No stock to carry and no counter row: neither step reads the missing counter.
    expect_same(QStringLiteral("SenzaContatore"),
                QStringLiteral("(N'A', NULL, NULL, 0, 0, 0, 0, 0, 0, 0, 0)"), {}, {},
                QStringLiteral("DELETE FROM CONTATORI"));
    // Stock to carry without a counter row: the opening stock step fails as a whole.
    expect_same(QStringLiteral("ContatoreVuoto"), kAwkwardArticles, {}, kAwkwardMovements,
                QStringLiteral("DELETE FROM CONTATORI"));
}

TEST_F(ServerSteps, ManyChunksNumberAsOne) {
    // More articles and movements than one chunk holds.
    QStringList articles, movements;
    for (int n = 1; n <= 10050; ++n)
        articles << QStringLiteral("(N'A%1', NULL, '22', 0, 0, 0, %2, %3, 0, 0, 0)")
                        .arg(n)
                        .arg(n % 3)
                        .arg(n % 2);
    for (int n = 1; n <= 10020; ++n)
        movements << QStringLiteral("(%1, 'k', '20230101', 'C', 'C%2', '%3', '%4', NULL, 'x', "
                                    "%5, 0, 0, 0, '01', 'D', 0, NULL, NULL, NULL)")
                         .arg(20000 - n)
                         .arg(n % 7)
                         .arg(n % 5000 == 0 ? QStringLiteral(" ") : QStringLiteral("FT"))
                         .arg(n)
                         .arg(n % 4);
    const Result set = expect_same(QStringLiteral("Grande"), articles.join(QLatin1Char(',')),
                                   {}, movements.join(QLatin1Char(',')));
    EXPECT_EQ(set.mov_cont.size(), 10018); // two refused for a blank document type
    EXPECT_EQ(set.mov_mag.size(), 6700 + 5025);
}

TEST_F(ServerSteps, AChunkTheTableRefusesIsWrittenAgainRowByRow) {
    // The new year's table refuses one movement of the chunk (its key is taken): that row
    // alone is missing, with the server's message, and costs its number.
    const QString unique = QStringLiteral(
        "CREATE UNIQUE INDEX UX_MOV_CONT_ID ON MOV_CONT (ID_Mov_Cont)\nGO\n"
        "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont) VALUES (1000, '2023*F*6*FT*2')");
    expect_same(QStringLiteral("Rifiuto"), {}, {}, kAwkwardMovements, unique);
    const Result set = run(QStringLiteral("Rifiuto2"), {}, {}, kAwkwardMovements, unique, false);
    ASSERT_EQ(set.boxes.size(), 5u) << set.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(set.boxes.last().contains(QStringLiteral("duplicate key")))
        << set.boxes.last().toStdString();
    EXPECT_TRUE(set.boxes.last().endsWith(
        QStringLiteral(") in procedure GENERO_MOVIMENTO_CONTABILE of Form frmRiapri")));
    // Four rows refused for a blank key value, the duplicate's number 5 lost.
    EXPECT_EQ(set.counters, QStringList({"7|5"}));
    EXPECT_EQ(set.mov_cont.size(), 5); // the row that was there and four copies
}

} // namespace
