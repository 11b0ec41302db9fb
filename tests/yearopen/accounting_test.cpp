#include "company_fixture.h"
#include "yearopen/accounting.h"
#include "yearopen/writer.h"

namespace {

class AccountingCopy : public CompanySuite {
protected:
    // tipo_mov: the new year's type of Tipo_Mov, for a table that refuses some of them.
    void prepare(const QString& company, const char* tipo_mov = "nvarchar(30)") {
        closing = create_company(company + QStringLiteral("#2023"));
        opening = create_company(company + QStringLiteral("#2024"));
        // Amounts left unset must show the column's own default.
        sql(opening,
            QStringLiteral("DROP TABLE MOV_CONT\nGO\n"
                           "CREATE TABLE MOV_CONT (Progr_Mov_Cont int NOT NULL PRIMARY KEY, "
                           "ID_Mov_Cont nvarchar(100) NOT NULL, Data_Mov_Cont datetime NULL, "
                           "Descrizione_Operazione nvarchar(255) NULL, Tipo_Mov %1 NULL, "
                           "Tipo_Documento nvarchar(10) NULL, Numero_Documento nvarchar(20) NULL, "
                           "TipoCliFor nchar(1) NULL, CodCliFor nvarchar(20) NULL, "
                           "CodAgente nvarchar(10) NULL, ID_Generico nvarchar(30) NULL, "
                           "Sezione nchar(1) NULL, Imponibile_Mov_Cont money NOT NULL DEFAULT 11, "
                           "Imposta_Mov_Cont money NOT NULL DEFAULT 22, "
                           "Totale_Mov_Cont money NOT NULL DEFAULT 33, Dep nvarchar(2) NULL, "
                           "Giorni_Scadenza int NULL, ID_PArtita nvarchar(100) NULL, "
                           "Stato_Partita smallint NOT NULL DEFAULT 0, Cod_Cantiere float NULL, "
                           "Cod_SubCantiere float NULL, UltimoAggiornamento datetime NULL, "
                           "[User] nvarchar(30) NULL)\nGO\n"
                           "INSERT INTO CONTATORI (Progr_Mov_Cont) VALUES (0)")
                .arg(QString::fromUtf8(tipo_mov)));
    }
    // Closing-year movements: number, date, kind, code, document type and number, description,
    // movement type, amounts, due days.
    void movement(int n, const char* date, const char* kind, const char* code, const char* type,
                  const char* number, const char* description, const char* tipo_mov,
                  const char* amounts, const char* giorni) {
        sql(closing,
            QStringLiteral("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, "
                           "TipoCliFor, CodCliFor, Tipo_Documento, Numero_Documento, "
                           "Descrizione_Operazione, Tipo_Mov, Imponibile_Mov_Cont, "
                           "Imposta_Mov_Cont, Totale_Mov_Cont, Giorni_Scadenza, Dep, Sezione, "
                           "Stato_Partita, Cod_Cantiere, Cod_SubCantiere) VALUES (%1, 'old', %2, "
                           "%3, %4, %5, %6, %7, %8, %9, %10, "
                           "'01', 'D', 1, 5, 6)")
                .arg(n)
                .arg(QString::fromUtf8(date), QString::fromUtf8(kind), QString::fromUtf8(code),
                     QString::fromUtf8(type), QString::fromUtf8(number),
                     QString::fromUtf8(description), QString::fromUtf8(tipo_mov),
                     QString::fromUtf8(amounts), QString::fromUtf8(giorni)));
    }
    QStringList copies() {
        return rows(opening,
                    QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Tipo_Mov, "
                                   "Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, "
                                   "Giorni_Scadenza, Cod_Cantiere, Cod_SubCantiere, [User], "
                                   "Stato_Partita, Dep FROM MOV_CONT ORDER BY Progr_Mov_Cont"));
    }
    QString closing, opening;
};

const QString kMissing = yearopen::missing_values_message(QStringLiteral("MOV_CONT"));

TEST_F(AccountingCopy, CopiesEveryAcceptedRowNumberedFromOne) {
    prepare(QStringLiteral("Copia"));
    movement(1, "'20231231'", "'F'", "'00042'", "'FT'", "' 7 '", "'fattura'", "' pag '",
             "100, 22, 122", "30");
    movement(2, "'20220315'", "'C'", "' 9 '", "'NC'", "'3'", "NULL", "'inc'", "0, 0, 50", "NULL");
    movement(3, "'20230101'", "'C'", "'1'", "'   '", "'4'", "'senza tipo'", "'x'", "1, 1, 1",
             "NULL");
    movement(4, "'20230601'", "'C'", "'2'", "'FT'", "NULL", "'senza numero'", "NULL", "-5, 0, -5",
             "10");
    copy_accounting_movements(closing, opening);

    // The row without a document type is refused with its message; the numbers go on.
    ASSERT_EQ(host.boxes.size(), 1u) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(host.boxes[0], (testing_host::Box{kMissing, run::Buttons::Ok, run::Icon::Critical,
                                                QStringLiteral("CONTATTARE IL GESTORE - ")}));
    EXPECT_EQ(
        copies(),
        QStringList({"1|2023*F*00042*FT*7|31/12/2023 00:00:00|PAG|100|22|122|30|0|0|"
                     "Operatore|1|01",
                     "2|2022*C* 9 *NC*3|15/03/2022 00:00:00|INC|11|22|50|0|0|0|Operatore|1|01",
                     "3|2023*C*2*FT*|01/06/2023 00:00:00|NULL|-5|22|-5|10|0|0|Operatore|1|01"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont FROM CONTATORI")),
              QStringList({"3"}));
    EXPECT_EQ(host.captions, QStringList({"STO CREANDO I MOVIMENTI CONTABILI...",
                                          "RIPRISTINO MOVIMENTO CONTABILI COMPLETATI..."}));
    EXPECT_TRUE(host.steps[run::Step::CreazioneMovimContabili]);
    EXPECT_GE(host.events_processed, 1); // once per chunk of movements
}

TEST_F(AccountingCopy, ARowTheTableRefusesCostsOnlyThatRowAndItsNumber) {
    prepare(QStringLiteral("Doppio"));
    sql(opening, QStringLiteral("CREATE UNIQUE INDEX UX_ID ON MOV_CONT (ID_Mov_Cont)"));
    for (const char* number : {"'1'", "'2'", "'3'", "'2'", "'5'"})
        movement(
            1 + static_cast<int>(copies().size() +
                                 rows(closing, QStringLiteral("SELECT 1 FROM MOV_CONT")).size()),
            "'20231010'", "'F'", "'A'", "'FT'", number, "'d'", "'t'", "1, 2, 3", "NULL");
    copy_accounting_movements(closing, opening);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].text.startsWith(QStringLiteral("Error -2147217900 (")))
        << host.boxes[0].text.toStdString();
    EXPECT_TRUE(host.boxes[0].text.endsWith(
        QStringLiteral(") in procedure GENERO_MOVIMENTO_CONTABILE of Form frmRiapri")));
    EXPECT_EQ(host.boxes[0].icon, run::Icon::None);
    EXPECT_EQ(
        rows(opening, QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont FROM MOV_CONT "
                                     "ORDER BY Progr_Mov_Cont")),
        QStringList({"1|2023*F*A*FT*1", "2|2023*F*A*FT*2", "3|2023*F*A*FT*3", "5|2023*F*A*FT*5"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont FROM CONTATORI")),
              QStringList({"5"}));
}

// A value the new year's column cannot take dooms the transaction of the batch it is in:
// the batch is rolled back and written row by row, so that only that row is missing, once
// reported, and no other row is written twice or outside the numbering.
TEST_F(AccountingCopy, ARowThatDoomsItsBatchCostsOnlyThatRow) {
    prepare(QStringLiteral("Condannata"), "int");
    movement(1, "'20231010'", "'F'", "'A'", "'FT'", "'1'", "'d'", "'X'", "1, 2, 3", "NULL");
    movement(2, "'20231010'", "'F'", "'A'", "'FT'", "'2'", "'d'", "'1'", "1, 2, 3", "NULL");
    movement(3, "'20231010'", "'F'", "'A'", "'FT'", "'3'", "'d'", "'2'", "1, 2, 3", "NULL");
    copy_accounting_movements(closing, opening);

    ASSERT_EQ(host.boxes.size(), 1u) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(host.boxes[0].text.contains(QStringLiteral("'X'"))) << host.boxes[0].text.toStdString();
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont, Tipo_Mov FROM "
                                           "MOV_CONT ORDER BY Progr_Mov_Cont")),
              QStringList({"2|2023*F*A*FT*2|1", "3|2023*F*A*FT*3|2"}));
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont FROM CONTATORI")),
              QStringList({"3"}));
}

TEST_F(AccountingCopy, DescriptionsAreCutToTheirFirst254CharactersThenStripped) {
    prepare(QStringLiteral("Lunga"));
    const QString description = QString(10, QLatin1Char(' ')) + QString(245, QLatin1Char('a'));
    movement(1, "'20231231'", "'F'", "'1'", "'FT'", "'1'",
             qPrintable(QStringLiteral("'%1'").arg(description)), "'t'", "1, 1, 1", "NULL");
    copy_accounting_movements(closing, opening);
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Descrizione_Operazione FROM MOV_CONT")),
              QStringList({QString(244, QLatin1Char('A'))}));
}

TEST_F(AccountingCopy, ASecondCompanyCopiesAgainFromAnEmptiedTable) {
    prepare(QStringLiteral("Due"));
    movement(1, "'20231231'", "'F'", "'1'", "'FT'", "'1'", "'x'", "'t'", "1, 1, 1", "NULL");
    movement(2, "'20231231'", "'F'", "'1'", "'FT'", "'2'", "'y'", "'t'", "1, 1, 1", "NULL");
    copy_accounting_movements(closing, opening);
    sql(opening,
        QStringLiteral("DELETE FROM MOV_CONT\nGO\nUPDATE CONTATORI SET Progr_Mov_Cont = 0"));
    copy_accounting_movements(closing, opening);
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Progr_Mov_Cont, ID_Mov_Cont FROM MOV_CONT "
                                           "ORDER BY Progr_Mov_Cont")),
              QStringList({"1|2023*F*1*FT*1", "2|2023*F*1*FT*2"}));
    EXPECT_TRUE(host.boxes.empty()) << box_texts(host).join(QLatin1Char('\n')).toStdString();
}

// The copy stamps the date and the time of day in whole seconds, however precise the clock
// is, on the server's path and on the row writer's alike.
TEST_F(AccountingCopy, TheLastUpdateIsStampedInWholeSeconds) {
    const run::FixedClock precise(QDateTime(QDate(2024, 1, 2), QTime(9, 15, 30, 789)));
    host.other_clock = &precise;
    for (const bool row_at_a_time : {false, true}) {
        SCOPED_TRACE(row_at_a_time ? "row writer" : "server");
        context.row_at_a_time = row_at_a_time;
        prepare(row_at_a_time ? QStringLiteral("Righe") : QStringLiteral("Server"));
        movement(1, "'20231231'", "'F'", "'1'", "'FT'", "'1'", "'x'", "'t'", "1, 1, 1", "NULL");
        copy_accounting_movements(closing, opening);
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT CONVERT(varchar(23), UltimoAggiornamento, "
                                               "121) FROM MOV_CONT")),
                  QStringList({"2024-01-02 09:15:30.000"}));
    }
}

} // namespace
