#include "company_fixture.h"
#include "yearopen/archive.h"

namespace {

class ArchiveInitialisation : public CompanySuite {
protected:
    // A company whose archives all hold something, with causals of every kind.
    QString populated(const QString& name) {
        const QString db = create_company(name);
        sql(db,
            QStringLiteral(
                "DROP TABLE MOV_PROVV\nGO\nDROP TABLE MOV_TRASP\nGO\n"
                "CREATE TABLE T_UNO (id int)\nGO\nCREATE TABLE C_UNO (id int)\nGO\n"
                "CREATE TABLE T_DUE (id int)\nGO\nCREATE TABLE C_TRE (id int)\nGO\n"
                "CREATE TABLE T_SCONTI_CLIENTI (id int)\nGO\n"
                "CREATE TABLE C_SCONTI_CLIENTI (id int)\nGO\n"
                "CREATE TABLE T_LISTINO_AUTO_1 (id int)\nGO\n"
                "CREATE TABLE T_SPENTA (id int)\nGO\n"
                "CREATE TABLE [T_X]]; DROP TABLE ANAG_ART; --] (id int)\nGO\n"
                "INSERT INTO T_UNO VALUES (1)\nGO\nINSERT INTO C_UNO VALUES (1)\nGO\n"
                "INSERT INTO T_DUE VALUES (1)\nGO\nINSERT INTO C_TRE VALUES (1)\nGO\n"
                "INSERT INTO T_SCONTI_CLIENTI VALUES (1)\nGO\n"
                "INSERT INTO C_SCONTI_CLIENTI VALUES (1)\nGO\n"
                "INSERT INTO T_LISTINO_AUTO_1 VALUES (1)\nGO\n"
                "INSERT INTO T_SPENTA VALUES (1)\nGO\n"
                "INSERT INTO [T_X]]; DROP TABLE ANAG_ART; --] VALUES (1)\nGO\n"
                "INSERT INTO CAUSALI (Codice_Causale, Nome_Tabella_Archiviazione_dati_documento, "
                "Attivazione_causale) VALUES ('C1', 'UNO', 1), ('C2', 'DUE', 1), ('C3', 'TRE', 1), "
                "('C4', 'SCONTI_CLIENTI', 1), ('C5', 'listino_auto_1', 1), ('C6', 'SPENTA', 0), "
                "('C7', NULL, 1), ('C8', 'X]; DROP TABLE ANAG_ART; --', 1), ('C9', 'UNO', 1)\n"
                "GO\n"
                "INSERT INTO MOV_MAG (Progr_Mov_Mag) VALUES (1), (2)\nGO\n"
                "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont) VALUES (1, 'k')\nGO\n"
                "INSERT INTO MOV_IVA (Progr_Mov_Iva) VALUES (1)\nGO\n"
                "INSERT INTO ANAG_ART (CodArt, ArticoloBloccato) VALUES ('A', 0), ('B', -1), "
                "('C', 1)\nGO\n"
                "INSERT INTO SCADENZIARIO (scadenza) VALUES ('20231230'), ('20231231 10:00'), "
                "('20240101')\nGO\n"
                "INSERT INTO CONTATORI (Progr_Fatture) VALUES (5), (6)\nGO\n"
                "UPDATE CONTATORI SET Progr_20 = 7, Codice_Libero = 8, Progr_Mov_Mag = 9, "
                "Progr_Mov_Cont = 10, Progr_Mov_Iva = 11"));
        return db;
    }

    QStringList counters(const QString& db) {
        return rows(db, QStringLiteral("SELECT Progr_Fatture, Progr_20, Codice_Libero, "
                                       "Progr_Mov_Mag, Progr_Mov_Cont, Progr_Mov_Iva FROM "
                                       "CONTATORI ORDER BY ID_Contatori"));
    }
    int count(const QString& db, const QString& table) {
        return rows(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).value(0).toInt();
    }
};

TEST_F(ArchiveInitialisation, EmptiesTheArchivesAndResetsTheFirstCounterRow) {
    const QString db = populated(QStringLiteral("Archivio#2024"));
    initialise_archives(db);

    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(host.captions, QStringList({"STO INIZIALIZZANDO IL NUOVO ARCHIVIO...",
                                          "STO RESETTANDO I PROGRESSIVI..."}));
    EXPECT_TRUE(host.steps[run::Step::Inizializzazione]);

    const std::pair<const char*, int> tables[] = {
        {"MOV_MAG", 0},
        {"MOV_CONT", 0},
        {"MOV_IVA", 0},
        {"T_UNO", 0},
        {"C_UNO", 0}, // active causal, named twice
        {"T_DUE", 0}, // no C_ table
        {"C_TRE", 0}, // no T_ table: its C_ table still goes
        {"T_SCONTI_CLIENTI", 1},
        {"C_SCONTI_CLIENTI", 1},                 // kept by name
        {"T_LISTINO_AUTO_1", 0},                 // the kept name in other letters is not kept
        {"T_SPENTA", 1},                         // inactive causal
        {"[T_X]]; DROP TABLE ANAG_ART; --]", 0}, // a name is a name, never a statement
        {"T_FATTURE", 0},
    };
    for (const auto& [table, expected] : tables)
        EXPECT_EQ(count(db, QString::fromUtf8(table)), expected) << table;
    EXPECT_EQ(rows(db, QStringLiteral("SELECT CodArt FROM ANAG_ART ORDER BY CodArt")),
              QStringList({"A", "C"}));
    EXPECT_EQ(rows(db, QStringLiteral("SELECT scadenza FROM SCADENZIARIO ORDER BY scadenza")),
              QStringList({"31/12/2023 10:00:00", "01/01/2024 00:00:00"}));
    EXPECT_EQ(counters(db), QStringList({"0|0|0|0|0|0", "6|7|8|9|10|11"}));
}

TEST_F(ArchiveInitialisation, WithoutActiveCausalsTheRestIsStillDone) {
    const QString db = populated(QStringLiteral("Nessuna#2024"));
    sql(db, QStringLiteral("UPDATE CAUSALI SET Attivazione_causale = 0"));
    initialise_archives(db);

    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(host.steps[run::Step::Inizializzazione]);
    EXPECT_EQ(count(db, QStringLiteral("T_UNO")), 1);
    EXPECT_EQ(count(db, QStringLiteral("MOV_MAG")), 0);
    EXPECT_EQ(counters(db).value(0), QStringLiteral("0|0|0|0|0|0"));
}

TEST_F(ArchiveInitialisation, ACounterTableItCannotResetUndoesEverything) {
    // A counter column the table lacks, however the server words it.
    static const char kNoSuchField[] =
        "Error 3265 (Item cannot be found in the collection corresponding to the requested "
        "name or ordinal.) in procedure INIZIALIZZAZIONE_FILE of Form frmRiapri";
    const struct {
        const char* name;
        QString change;
        const char* message;
    } cases[] = {
        {"SenzaRighe#2024", QStringLiteral("DELETE FROM CONTATORI"),
         "Error 3021 (Either BOF or EOF is True, or the current record has been deleted. "
         "Requested operation requires a current record.) in procedure INIZIALIZZAZIONE_FILE of "
         "Form frmRiapri"},
        {"SenzaCampi#2024",
         QStringLiteral("DROP TABLE CONTATORI\nGO\nCREATE TABLE CONTATORI (Progr_Fatture int)\nGO\n"
                        "INSERT INTO CONTATORI VALUES (5)"),
         kNoSuchField},
        {"SenzaBolla#2024", counters_without(QStringLiteral("Progr_Bolla"), 5), kNoSuchField},
        {"SenzaIva#2024", counters_without(QStringLiteral("Progr_Mov_Iva"), 5), kNoSuchField},
        // The missing counter is told before the missing row, as a record set's field is.
        {"SenzaNulla#2024", counters_without(QStringLiteral("Progr_3"), std::nullopt),
         kNoSuchField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        host.steps.clear();
        const QString db = populated(QString::fromUtf8(c.name));
        sql(db, c.change);
        initialise_archives(db);

        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0], (testing_host::Box{QString::fromUtf8(c.message), run::Buttons::Ok,
                                                    run::Icon::None, QString()}));
        EXPECT_FALSE(host.steps[run::Step::Inizializzazione]);
        EXPECT_EQ(count(db, QStringLiteral("MOV_MAG")), 2);
        EXPECT_EQ(count(db, QStringLiteral("T_UNO")), 1);
    }
}

TEST_F(ArchiveInitialisation, TableLookupIgnoresLetterCaseAndBlanks) {
    const QString db = create_company(QStringLiteral("Tabelle#2024"));
    db::Connection cn = connect(db);
    for (const char* name : {"SCADENZIARIO", "scadenziario", "  Scadenziario ", "c_fatture"})
        EXPECT_TRUE(yearopen::has_table(cn, QString::fromUtf8(name))) << name;
    EXPECT_FALSE(yearopen::has_table(cn, QStringLiteral("C_PREVENTIVI")));
    cn.close();
    EXPECT_FALSE(yearopen::has_table(cn, QStringLiteral("SCADENZIARIO")));
}

} // namespace
