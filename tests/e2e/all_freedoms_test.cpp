// The whole run, through the batch front end, on a company that takes SQL Server's
// freedoms (all_freedoms.sql): the verification passes, and the new year is exactly the
// one worked out by hand below.
#include "company_fixture.h"
#include "tests/support/batch_harness.h"

#include <QDir>
#include <QFile>

namespace {

const QString kData =
    QStringLiteral(R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");

class AllFreedoms : public CompanySuite {
protected:
    // Every login of this server speaks Italiano: its messages, its date format.
    static void SetUpTestSuite() {
        start_standin({.extra_arguments = {QStringLiteral("--language"), QStringLiteral("Italiano")}});
    }

    QStringList in_new_year(const char* query) {
        return test_support::query_rows(standin(), opening, QString::fromUtf8(query));
    }

    const int Y = test_support::closing_year_today();
    QString closing, opening;
};

TEST_F(AllFreedoms, TheNewYearIsTheOneWorkedOutByHand) {
    closing = QStringLiteral("LIBERA#%1").arg(Y);
    opening = QStringLiteral("LIBERA#%1").arg(Y + 1);
    // Two data files and two log files, under the collation the product's databases have.
    standin().run_script(
        QStringLiteral("CREATE DATABASE [%1] ON PRIMARY (NAME = N'LIBERA_dati', FILENAME = "
                       "N'%2LIBERA_dati.mdf'), (NAME = N'LIBERA_dati2', FILENAME = "
                       "N'%2LIBERA_dati2.ndf') LOG ON (NAME = N'LIBERA_log', FILENAME = "
                       "N'%2LIBERA_log.ldf'), (NAME = N'LIBERA_log2', FILENAME = "
                       "N'%2LIBERA_log2.ldf') COLLATE SQL_Latin1_General_CP1_CI_AS")
            .arg(closing, kData));
    QFile schema(QStringLiteral(RIAPERTURA_DEMO_DIR "/schema.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    sql(closing, QString::fromUtf8(schema.readAll()));
    sql(closing, test_support::script_for_year(
                     QStringLiteral(RIAPERTURA_E2E_DIR "/all_freedoms.sql"), Y));
    test_support::BatchProgram program(standin(), Y);
    const QString report = QDir(program.work_folder()).filePath(QStringLiteral("verifica"));
    const test_support::BatchResult r =
        program.run(QStringLiteral("LIBERA"), {QStringLiteral("--report"), report});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.join('\n').toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Error "))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Verifica superata"))) << r.out.join('\n').toStdString();

    // The opening movements, in the closing year's reading order, numbered from 0; the
    // codes as the char(20) column gave them, padded.
    EXPECT_EQ(in_new_year("SELECT Progr_Mov_Mag, DEP, RTRIM(CodArt), DATALENGTH(CodArt), Qta, "
                          "CodIva, CostoMedio, TipoMov FROM MOV_MAG ORDER BY Progr_Mov_Mag"),
              QStringList({"0|01|A-1|20|5|22|1.5|RIAPERTURA", "1|02|AB|20|3|22|2|RIAPERTURA",
                           "2|01|A-C|20|2|10|0.25|RIAPERTURA", "3|02|A-C|20|-1|10|0.25|RIAPERTURA",
                           "4|01|FERMO|20|4|22|3|RIAPERTURA", "5|02|FERMO|20|4|22|3|RIAPERTURA"}));
    // The blocked article is gone; the others' stock recomputed from those movements.
    EXPECT_EQ(in_new_year("SELECT ID_Articolo, RTRIM(CodArt), DATALENGTH(CodArt), "
                          "DATALENGTH(DescrArt), Giacenza1, Giacenza2, Giacenza3, Giacenza4, "
                          "Giacenza5 FROM ANAG_ART ORDER BY ID_Articolo"),
              QStringList({"1|A-1|20|40|5|0|0|0|0", "2|AB|20|40|0|3|0|0|0",
                           "3|A-C|20|40|2|-1|0|0|0"}));
    // The movements copied: the unset taxable amount of the second takes the default, -1.
    EXPECT_EQ(in_new_year("SELECT Progr_Mov_Cont, ID_Mov_Cont, Imponibile_Mov_Cont, "
                          "Imposta_Mov_Cont, Totale_Mov_Cont, Tipo_Mov, Descrizione_Operazione, "
                          "Giorni_Scadenza, [User] FROM MOV_CONT ORDER BY Progr_Mov_Cont"),
              QStringList({QStringLiteral("1|%1*C*CLI-1*FT*1|100|22|122|VENDITA|FATTURA 1|30|Operatore").arg(Y),
                           QStringLiteral("2|%1*C*CLI-1*RI*2|-1|0|50|INCASSO|INCASSO|0|Operatore").arg(Y),
                           QStringLiteral("3|%1*F*FOR-2*FA*3|40|8.8|48.8|ACQUISTO|ACQUISTO|60|Operatore")
                               .arg(Y)}));
    // The trigger written for one row saw one row per statement: three, added up one by one.
    EXPECT_EQ(in_new_year("SELECT righe, totale, ultimo FROM REGISTRO_CONT"),
              QStringList({"3|220.8|3"}));
    // The counter row read first (the first of the key here) reset and advanced, the other
    // left as it was.
    EXPECT_EQ(in_new_year("SELECT ID_Contatori, Progr_Fatture, Progr_Mov_Mag, Progr_Mov_Cont FROM "
                          "CONTATORI ORDER BY ID_Contatori"),
              QStringList({"1|0|6|3", "2|8|12|3"}));
    // The causal named in a padded char(30) column has its tables emptied; the kept one not.
    EXPECT_EQ(in_new_year("SELECT (SELECT COUNT(*) FROM T_RICEVUTE), (SELECT COUNT(*) FROM "
                          "C_RICEVUTE), (SELECT COUNT(*) FROM T_DISTINTA_BASE)"),
              QStringList({"0|0|1"}));

    // Every file of the new year named after it.
    EXPECT_EQ(in_new_year("SELECT name, physical_name FROM sys.database_files ORDER BY file_id"),
              (QStringList{"LIBERA_dati|" + kData + opening, "LIBERA_log|" + kData + opening + "_log.ldf",
                           "LIBERA_dati2|" + kData + opening + "_2",
                           "LIBERA_log2|" + kData + opening + "_log_2.ldf"}));
    // The register walked in code order twice (before and after the initialisation), the
    // codes in their char(20) column compared by the non-Unicode rules: the hyphen counts.
    QStringList walked;
    for (QString line : r.out)
        if (line.startsWith(QStringLiteral("ripristino in corso articolo: ")))
            walked << line.simplified();
    EXPECT_EQ(walked, QStringList({"ripristino in corso articolo: a-1 - vite",
                                   "ripristino in corso articolo: a-c - rondella",
                                   "ripristino in corso articolo: ab - dado",
                                   "ripristino in corso articolo: fermo - articolo bloccato",
                                   "ripristino in corso articolo: a-1 - vite",
                                   "ripristino in corso articolo: a-c - rondella",
                                   "ripristino in corso articolo: ab - dado"}));

    // Why MOV_CONT went row by row: in the captions (and so the run log), in the summary,
    // in the report.
    const QString why = QStringLiteral("Movimenti contabili copiati: MOV_CONT ha il trigger "
                                       "trg_registro_cont su INSERT");
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("riga per riga: ") + why);
    })) << r.out.join('\n').toStdString();
    QFile log(program.log_file());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(QString::fromLatin1(log.readAll())
                    .contains(QStringLiteral("riga per riga: MOV_CONT ha il trigger "
                                             "trg_registro_cont"),
                              Qt::CaseInsensitive));
    QFile html(report + QStringLiteral("/verifica_Riapertura_%1_LIBERA.html").arg(Y + 1));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << html.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains(why));
}

} // namespace
