// One company reopened year after year, as an installation does: every closing year but the
// first is a database that the reopening before it restored, and so carries the logical file
// names of the year it came from. The clock stands in each year being opened.
#include "app/batch.h"
#include "run_fixture.h"

#include <QFile>
#include <QTextStream>

namespace {

class YearChain : public RunSuite {
protected:
    void SetUp() override {
        RunSuite::SetUp();
        use_temporary_current_folder();
    }

    // The batch front end closing `closing`, on a day of the year after it.
    int run_year(const QString& company, int closing) {
        host.fixed_clock.set(QDateTime(QDate(closing + 1, 1, 7), kRunTime));
        const BatchRun r = run_batch_here(company, closing);
        out = r.out;
        err = r.err;
        return r.code;
    }

    // A time with milliseconds: the movements keep only its whole seconds.
    static inline const QTime kRunTime = QTime(9, 30, 15, 678);
    QString out, err;
};

TEST_F(YearChain, ACompanyReopenedThreeYearsInARowCompletesEveryYear) {
    // The first closing year is itself a restore, of the year before it.
    create_company(QStringLiteral("Chain#2024"));
    const QString first = restore_company(QStringLiteral("Chain#2024"), QStringLiteral("Chain#2025"));
    sql(first, QStringLiteral(
                   "INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Attivata) VALUES "
                   "(N'Azienda_1', N'Catena Srl', 1), (N'Azienda_2', N'B', 0), "
                   "(N'Azienda_3', N'C', 0), (N'Azienda_4', N'D', 0), (N'Azienda_5', N'E', 0)\nGO\n"
                   "INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, Giacenza1, Giacenza2) VALUES "
                   "(N'A1', N'Vite', N'22', 5, 2), (N'A2', N'Dado', N'22', 0, 3), "
                   "(N'A3', N'Rondella', N'22', 0, 0)\nGO\n"
                   "INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, TipoMov, CodArt, Qta) VALUES "
                   "(1, '20250310', N'01', N'CARICO', N'A1', 5), "
                   "(2, '20250311', N'02', N'CARICO', N'A1', 2), "
                   "(3, '20250312', N'02', N'CARICO', N'A2', 3)\nGO\n"
                   "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, "
                   "Descrizione_Operazione, Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, "
                   "CodCliFor, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont) VALUES "
                   "(1, N'k1', '20251130', N'Fattura 1', N'vendita', N'FT', N'1', N'C', N'CLI1', "
                   "100, 22, 122), "
                   "(2, N'k2', '20251215', N'Incasso 1', N'incasso', N'BON', N'1', N'C', N'CLI1', "
                   "0, 0, 122), "
                   "(3, N'k3', '20251231', N'Fattura 2', N'vendita', N'FA', N'7', N'F', N'FOR1', "
                   "50, 11, 61)\nGO\n"
                   "INSERT INTO CONTATORI (Progr_Mov_Mag, Progr_Mov_Cont) VALUES (4, 3)"));

    const QString prefix = [&] {
        const QString path = rows(first, QStringLiteral("SELECT physical_name FROM "
                                                        "sys.database_files WHERE type_desc = "
                                                        "'LOG'"))
                                 .value(0);
        return path.left(std::max(path.lastIndexOf(QLatin1Char('\\')),
                                  path.lastIndexOf(QLatin1Char('/'))) +
                         1);
    }();
    for (int closing = 2025; closing <= 2027; ++closing) {
        SCOPED_TRACE(closing);
        const QString closing_db = QStringLiteral("Chain#%1").arg(closing);
        const QString opening = QStringLiteral("Chain#%1").arg(closing + 1);
        ASSERT_EQ(run_year(QStringLiteral("Chain"), closing), app::kExitDone) << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral(
            "Tarvin 2005 [informazione] APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE\n")))
            << err.toStdString();

        // The moves name the logical files the backup holds, the first year's names all along
        // the chain, and new files named after the new year.
        EXPECT_TRUE(err.contains(QStringLiteral("MOVE N'Chain#2024' TO N'%1%2', MOVE "
                                                "N'Chain#2024_log' TO N'%1%2_log.ldf'")
                                     .arg(prefix, opening)))
            << err.toStdString();
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT type_desc, name, physical_name FROM "
                                               "sys.database_files ORDER BY type_desc DESC")),
                  QStringList({QStringLiteral("ROWS|Chain#2024|%1%2").arg(prefix, opening),
                               QStringLiteral("LOG|Chain#2024_log|%1%2_log.ldf")
                                   .arg(prefix, opening)}));
        // The closing year still has its own files.
        EXPECT_EQ(rows(closing_db, QStringLiteral("SELECT physical_name FROM sys.database_files "
                                                  "WHERE type_desc = 'ROWS'")),
                  QStringList{closing == 2025 ? prefix + QStringLiteral("Chain#2025.mdf")
                                              : prefix + closing_db});

        // The opening loads of the stock carried over, numbered from 0, each at the run's
        // time of day to the second; the stock recomputed from them.
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag, CodArt, DEP, Qta, TipoMov, "
                                               "YEAR(DataMov) FROM MOV_MAG ORDER BY "
                                               "Progr_Mov_Mag")),
                  QStringList({QStringLiteral("0|A1|01|5|RIAPERTURA|%1").arg(closing + 1),
                               QStringLiteral("1|A1|02|2|RIAPERTURA|%1").arg(closing + 1),
                               QStringLiteral("2|A2|02|3|RIAPERTURA|%1").arg(closing + 1)}));
        db::Connection c = connect(opening);
        for (db::RecordSet rs = c.query(QStringLiteral("SELECT oRAMov FROM MOV_MAG")); !rs.eof();
             rs.move_next())
            EXPECT_EQ(std::get<QDateTime>(rs.field(0)).time(), QTime(9, 30, 15));
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT CodArt, Giacenza1, Giacenza2 FROM ANAG_ART "
                                               "ORDER BY CodArt")),
                  QStringList({"A1|5|2", "A2|0|3", "A3|0|0"}));

        // The accounting copies, numbered from 1 in the order read, keyed by their own
        // year, amounts left to the default where they were 0.
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont, Tipo_Mov, "
                                               "Imponibile_Mov_Cont, Totale_Mov_Cont FROM "
                                               "MOV_CONT ORDER BY Progr_Mov_Cont")),
                  QStringList({"1|2025*C*CLI1*FT*1|VENDITA|100|122",
                               "2|2025*C*CLI1*BON*1|INCASSO|0|122",
                               "3|2025*F*FOR1*FA*7|VENDITA|50|61"}));
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Mag, Progr_Mov_Cont FROM "
                                               "CONTATORI")),
                  QStringList{"3|3"});
    }
}

} // namespace
