#include "company_fixture.h"
#include "yearopen/writer.h"

namespace {

// A server that drops every session after its 12th request: the writer's connection goes
// in the middle of the movements.
TEST(MovementWriterLost, ALostConnectionIsReportedOnceAndEndsTheWriting) {
    test_support::StandinOptions options;
    options.extra_arguments = {QStringLiteral("--fail-after-requests"), QStringLiteral("12")};
    test_support::Standin standin(options);
    standin.run_script(QStringLiteral(
        "CREATE DATABASE [Persa#2024]\n"
        "GO\n"
        "USE [Persa#2024]; "
        "CREATE TABLE MOV_CONT (Progr_Mov_Cont int NOT NULL PRIMARY KEY, ID_Mov_Cont "
        "nvarchar(100) NOT NULL, Data_Mov_Cont datetime NULL, Descrizione_Operazione "
        "nvarchar(255) NULL, Tipo_Mov nvarchar(30) NULL, Tipo_Documento nvarchar(10) NULL, "
        "Numero_Documento nvarchar(20) NULL, TipoCliFor nchar(1) NULL, CodCliFor nvarchar(20) "
        "NULL, CodAgente nvarchar(10) NULL, ID_Generico nvarchar(30) NULL, Sezione nchar(1) NULL, "
        "Imponibile_Mov_Cont money NOT NULL DEFAULT 0, Imposta_Mov_Cont money NOT NULL DEFAULT 0, "
        "Totale_Mov_Cont money NOT NULL DEFAULT 0, Dep nvarchar(2) NULL, Giorni_Scadenza int "
        "NULL, ID_PArtita nvarchar(100) NULL, Stato_Partita smallint NULL, "
        "Cod_Cantiere float NULL, Cod_SubCantiere float NULL, UltimoAggiornamento datetime NULL, "
        "[User] nvarchar(30) NULL); "
        "CREATE TABLE CONTATORI (Progr_Mov_Cont int NOT NULL DEFAULT 0); "
        "INSERT INTO CONTATORI VALUES (0)"));

    testing_host::ScriptedHost host;
    host.address_text = standin.address();
    host.port_text = QString::number(standin.port());
    yearopen::Context context{host, {}, 2023};
    context.connection.password = standin.password();
    context.connection.driver = test_support::Standin::driver();
    db::Connection cn;
    context.open(cn, QStringLiteral("Persa#2024"));
    {
        yearopen::MovementWriter writer(context, cn, QStringLiteral("MOV_CONT"),
                                        QStringLiteral("Progr_mov_cont"), 2);
        for (int n = 1; n <= 40; ++n)
            writer.add({
                .Data_Movimento = QDateTime(QDate(2023, 6, 1), QTime(0, 0)),
                .Tp_CLI_FOR = QStringLiteral("C"),
                .Cod_CLIFOR = QStringLiteral("1"),
                .Tipo_Documento = QStringLiteral("FT"),
                .Num_Documento = QString::number(n),
            });
    }

    QStringList lost;
    for (const testing_host::Box& box : host.boxes)
        if (box.text.contains(QLatin1String("in procedure GENERO_MOVIMENTO_CONTABILE")))
            lost << box.text;
    ASSERT_EQ(lost.size(), 1) << box_texts(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lost[0].startsWith(QStringLiteral("Error -2147467259 ("))) << lost[0].toStdString();
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(context.failures_reported, 1);
}

} // namespace
