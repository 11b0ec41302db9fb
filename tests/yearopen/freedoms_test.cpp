// The steps under what SQL Server allows and a fresh test database seldom has: names read
// from char(n) columns, defaults of any spelling, triggers written for one row.
#include "company_fixture.h"
#include "yearopen/archive.h"

namespace {

class Freedoms : public CompanySuite {
protected:
    // Movements of the closing year: date, kind, code, type, number, description, amounts.
    static QString movements(int n) {
        QStringList values;
        for (int i = 1; i <= n; ++i)
            values << QStringLiteral("(%2, 'k', '2023%1', 'C', 'CLI-%2', 'FT', '%2', N'riga %2', "
                                     "'x', %3, %4, %5)")
                          .arg(QStringLiteral("0%1").arg(1 + i % 9) + QStringLiteral("15"))
                          .arg(i)
                          .arg(i % 3 == 0 ? 0 : 10 * i) // some rows leave the amount unset
                          .arg(i % 2 == 0 ? 0 : i)
                          .arg(i % 5 == 0 ? 0 : 11 * i);
        return QStringLiteral("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, TipoCliFor, "
                              "CodCliFor, Tipo_Documento, Numero_Documento, "
                              "Descrizione_Operazione, Tipo_Mov, Imponibile_Mov_Cont, "
                              "Imposta_Mov_Cont, Totale_Mov_Cont) VALUES ") +
               values.join(QStringLiteral(", "));
    }

    // The copies as the writer makes them, without the moment of the copy.
    QStringList copies(const QString& db) {
        return rows(db, QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont, Imponibile_Mov_Cont, "
                                       "Imposta_Mov_Cont, Totale_Mov_Cont FROM MOV_CONT ORDER BY "
                                       "Progr_Mov_Cont"));
    }

    // A closing year and a new year whose MOV_CONT is changed by `change` in both.
    std::pair<QString, QString> years(const QString& name, const QString& change, int rows_) {
        const QString closing = create_company(name + QStringLiteral("#2023"));
        const QString opening = create_company(name + QStringLiteral("#2024"));
        for (const QString& db : {closing, opening})
            if (!change.isEmpty())
                sql(db, change);
        if (rows_ > 0)
            sql(closing, movements(rows_));
        sql(opening, QStringLiteral("INSERT INTO CONTATORI (Progr_Mov_Mag, Progr_Mov_Cont) "
                                    "VALUES (0, 0)"));
        return {closing, opening};
    }

    QStringList row_path_captions() const {
        QStringList out;
        for (const QString& c : host.captions)
            if (c.contains(QStringLiteral("riga per riga")))
                out << c;
        return out;
    }
};

// A char(30) column pads every name it holds: the document tables are found by the name
// without its blanks, and the names kept are kept.
TEST_F(Freedoms, CausalTableNamesFromCharColumnsAreTrimmed) {
    const QString db = create_company(QStringLiteral("Causali#2024"));
    sql(db, QStringLiteral(
                "DROP TABLE CAUSALI\nGO\n"
                "CREATE TABLE CAUSALI (Codice_Causale char(10) NOT NULL PRIMARY KEY, Tipo_Causale "
                "char(20) NULL, Nome_Tabella_Archiviazione_dati_documento char(30) NULL, "
                "Attivazione_causale smallint NOT NULL DEFAULT 0)\nGO\n"
                "CREATE TABLE T_RICEVUTE (id int)\nGO\nCREATE TABLE C_RICEVUTE (id int)\nGO\n"
                "INSERT INTO T_RICEVUTE VALUES (1)\nGO\nINSERT INTO C_RICEVUTE VALUES (1)\nGO\n"
                "INSERT INTO T_DISTINTA_BASE (ID_Documento) VALUES (1)\nGO\n"
                "INSERT INTO CAUSALI VALUES ('FT', 'VEN', 'RICEVUTE', 1), ('DB', 'PRO', "
                "'DISTINTA_BASE', 1)\nGO\n"
                "INSERT INTO CONTATORI (Progr_Fatture) VALUES (5)"));
    // As SQL Server keeps it: padded to 30.
    ASSERT_EQ(rows(db, QStringLiteral("SELECT DATALENGTH(Nome_Tabella_Archiviazione_dati_documento) "
                                      "FROM CAUSALI WHERE Codice_Causale = 'FT'")),
              QStringList({"30"}));
    initialise_archives(db);
    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows(db, QStringLiteral("SELECT (SELECT COUNT(*) FROM T_RICEVUTE), (SELECT COUNT(*) "
                                      "FROM C_RICEVUTE), (SELECT COUNT(*) FROM T_DISTINTA_BASE)")),
              QStringList({"0|0|1"}));
}

// Constants of any spelling and defaults only the server works out keep the copy on the
// server, and give exactly the writer's rows.
TEST_F(Freedoms, DefaultsOfAnyKindKeepTheCopyOnTheServer) {
    const QString change = QStringLiteral(
        "DROP TABLE MOV_CONT\nGO\n"
        "CREATE TABLE MOV_CONT (Progr_Mov_Cont int NOT NULL, ID_Mov_Cont nvarchar(100) NOT NULL, "
        "Data_Mov_Cont datetime NULL, Descrizione_Operazione nvarchar(255) NULL, Tipo_Mov "
        "nvarchar(30) NULL, Tipo_Documento nvarchar(10) NULL, Numero_Documento nvarchar(20) NULL, "
        "TipoCliFor nchar(1) NULL, CodCliFor nvarchar(20) NULL, CodAgente nvarchar(10) NULL, "
        "ID_Generico nvarchar(30) NULL, Sezione nchar(1) NULL, "
        "Imponibile_Mov_Cont money NOT NULL DEFAULT -1, "
        "Imposta_Mov_Cont money NOT NULL DEFAULT (ABS(-2.5)), "
        "Totale_Mov_Cont money NOT NULL DEFAULT N'7', "
        "Dep nvarchar(2) NULL, Giorni_Scadenza int NULL, ID_PArtita nvarchar(100) NULL, "
        "Stato_Partita smallint NOT NULL DEFAULT 0, Cod_Cantiere int NOT NULL DEFAULT 0, "
        "Cod_SubCantiere int NOT NULL DEFAULT 0, UltimoAggiornamento datetime NULL, "
        "[User] nvarchar(50) NULL)");
    QStringList results[2];
    for (const bool row_at_a_time : {true, false}) {
        const auto [closing, opening] =
            years(row_at_a_time ? QStringLiteral("DefaultR") : QStringLiteral("DefaultS"), change, 40);
        host.captions.clear();
        context.row_at_a_time = row_at_a_time;
        copy_accounting_movements(closing, opening);
        EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(row_path_captions(), QStringList());
        results[row_at_a_time ? 0 : 1] = copies(opening);
    }
    ASSERT_EQ(results[0].size(), 40);
    // Row 3 sets no taxable amount, row 2 no tax, row 5 no total: each takes its default.
    EXPECT_EQ(results[0].value(2), QStringLiteral("3|2023*C*CLI-3*FT*3|-1|3|33"));
    EXPECT_EQ(results[0].value(1), QStringLiteral("2|2023*C*CLI-2*FT*2|20|2.5|22"));
    EXPECT_EQ(results[0].value(4), QStringLiteral("5|2023*C*CLI-5*FT*5|50|5|7"));
    EXPECT_EQ(results[1], results[0]);
    EXPECT_TRUE(context.row_path_reasons.empty());
}

// A trigger written for one row sees one row per statement: each table the run writes in
// bulk is written one statement per row when it has one, and the run says so.
TEST_F(Freedoms, TablesWithTriggersAreWrittenOneRowPerStatement) {
    const auto [closing, opening] = years(QStringLiteral("Trigger"), QString(), 12);
    sql(closing, QStringLiteral("INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES "
                                "('A-1', 5, 0), ('A-2', 0, 3), ('A-3', 2, 2)"));
    sql(opening, QStringLiteral(
                     "INSERT INTO ANAG_ART (CodArt, Giacenza1, Giacenza2) VALUES ('A-1', 5, 0), "
                     "('A-2', 0, 3), ('A-3', 2, 2)\nGO\n"
                     "CREATE TABLE TOTALI (tabella varchar(10), volte int, righe int, ultimo money)\n"
                     "GO\nINSERT INTO TOTALI VALUES ('MOV_CONT', 0, 0, 0), ('MOV_MAG', 0, 0, 0), "
                     "('ANAG_ART', 0, 0, 0)\nGO\n"
                     // One row's amount, as a trigger written for one row takes it.
                     "CREATE TRIGGER trg_totali_cont ON MOV_CONT AFTER INSERT AS\n"
                     "SET NOCOUNT ON\nDECLARE @t money\nSELECT @t = Totale_Mov_Cont FROM inserted\n"
                     "UPDATE TOTALI SET volte = volte + 1, righe = righe + (SELECT COUNT(*) FROM "
                     "inserted), ultimo = ultimo + ISNULL(@t, 0) WHERE tabella = 'MOV_CONT'\nGO\n"
                     "CREATE TRIGGER trg_totali_mag ON MOV_MAG AFTER INSERT AS\n"
                     "SET NOCOUNT ON\nDECLARE @q float\nSELECT @q = Qta FROM inserted\n"
                     "UPDATE TOTALI SET volte = volte + 1, righe = righe + (SELECT COUNT(*) FROM "
                     "inserted), ultimo = ultimo + ISNULL(@q, 0) WHERE tabella = 'MOV_MAG'\nGO\n"
                     "CREATE TRIGGER trg_totali_art ON ANAG_ART AFTER UPDATE AS\n"
                     "SET NOCOUNT ON\n"
                     "UPDATE TOTALI SET volte = volte + 1, righe = righe + (SELECT COUNT(*) FROM "
                     "inserted) WHERE tabella = 'ANAG_ART'"));
    write_opening_stock(closing, opening);
    copy_accounting_movements(closing, opening);
    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();

    // 12 copies, one statement each, their totals added up one by one; 4 opening
    // movements (5 + 3 + 2 + 2). The register, in the recomputation after the opening
    // movements: once for the reset of every row (3 rows), then once per article.
    const QStringList totals = rows(opening, QStringLiteral("SELECT tabella, volte, righe, "
                                                            "ultimo FROM TOTALI ORDER BY tabella"));
    int total = 0;
    for (int i = 1; i <= 12; ++i)
        total += i % 5 == 0 ? 0 : 11 * i;
    EXPECT_EQ(totals, QStringList({QStringLiteral("ANAG_ART|%1|%2|0").arg(1 + 3).arg(3 + 3),
                                   QStringLiteral("MOV_CONT|12|12|%1").arg(total),
                                   QStringLiteral("MOV_MAG|4|4|12")}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT CodArt, Giacenza1, Giacenza2 FROM ANAG_ART "
                                           "ORDER BY CodArt")),
              QStringList({"A-1|5|0", "A-2|0|3", "A-3|2|2"}));
    EXPECT_EQ(copies(opening).size(), 12);
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag, Progr_Mov_Cont FROM CONTATORI")),
              QStringList({"4|12"}));

    // Said as it happens, and kept for the report.
    const QStringList said = row_path_captions();
    ASSERT_EQ(said.size(), 3) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Movimenti di magazzino di apertura scritti riga "
                                                  "per riga: MOV_MAG ha il trigger "
                                                  "trg_totali_mag su INSERT")))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Giacenze degli articoli scritte riga per riga: "
                                                  "ANAG_ART ha il trigger trg_totali_art su "
                                                  "UPDATE")))
        << said[1].toStdString();
    EXPECT_TRUE(said[2].startsWith(QStringLiteral("Movimenti contabili copiati riga per riga: "
                                                  "MOV_CONT ha il trigger trg_totali_cont su "
                                                  "INSERT")))
        << said[2].toStdString();
    EXPECT_EQ(context.row_path_reasons.size(), 3u);
}

} // namespace
