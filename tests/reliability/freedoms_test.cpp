// The run under what SQL Server is free to do and the stand-in does: a least-privilege
// login whose language is Italiano, a closing year of two data files and two log files, and
// the site's own backup chain, which the run's backup must not join.
#include "small_company.h"

#include <gtest/gtest.h>

namespace reliability {
namespace {

const QString kPassword = QStringLiteral("Least-Priv1");
const QString kData =
    QStringLiteral(R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");

TEST(ServerFreedoms, AnItalianLeastPrivilegeLoginReopensAYearOfSeveralFiles) {
    test_support::StandinOptions options;
    options.extra_arguments = {QStringLiteral("--language"), QStringLiteral("Italiano")};
    options.logins = {"riapertura:" + kPassword +
                      ":dbcreator,diskadmin,processadmin,db_backupoperator,db_datareader,"
                      "db_datawriter"};
    test_support::Standin server(options);
    const QString company = QStringLiteral("MULTI");
    const QString closing = closing_name(company);
    const QString opening = opening_name(company);
    CompanyData data;
    data.files = "ON PRIMARY (NAME = N'MULTI_dati', FILENAME = N'" + kData +
                 "MULTI_dati.mdf'), (NAME = N'MULTI_dati2', FILENAME = N'" + kData +
                 "MULTI_dati2.ndf') LOG ON (NAME = N'MULTI_log', FILENAME = N'" + kData +
                 "MULTI_log.ldf'), (NAME = N'MULTI_log2', FILENAME = N'" + kData +
                 "MULTI_log2.ldf')";
    load_company(server, company, data);
    const QString files = QStringLiteral("SELECT name + '|' + physical_name FROM "
                                         "sys.database_files ORDER BY file_id");
    const QStringList closing_files = test_support::query_rows(server, closing, files);
    // The site's own full backup: the base of its differential backups.
    server.run_script("BACKUP DATABASE " + QStringLiteral("[%1]").arg(closing) +
                      " TO DISK = N'C:\\WIndows\\Temp\\sito.bak' WITH INIT");

    Settings settings(kPassword, QStringLiteral("riapertura"));
    QTemporaryDir temp;
    const test_support::ProgramRun r = test_support::run_batch(server, {company, temp.path() + QLatin1Char('/'), settings.path()});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(kCompletion))) << r.err;

    // Every file moved, each named after the new year; the closing year's are its own still.
    EXPECT_EQ(test_support::query_rows(server, opening, files),
              (QStringList{"MULTI_dati|" + kData + opening,
                           "MULTI_log|" + kData + opening + "_log.ldf",
                           "MULTI_dati2|" + kData + opening + "_2",
                           "MULTI_log2|" + kData + opening + "_log_2.ldf"}));
    EXPECT_EQ(test_support::query_rows(server, closing, files), closing_files);
    // The run's backup stands outside the site's chain: the site's stays the last full
    // backup that is not COPY_ONLY.
    EXPECT_EQ(test_support::query_rows(
                  server, "msdb",
                  "SELECT CAST(is_copy_only AS varchar(1)) + '|' + type FROM dbo.backupset WHERE "
                  "database_name = N'" + closing + "' ORDER BY backup_set_id"),
              (QStringList{"0|D", "1|D"}));
}

} // namespace
} // namespace reliability
