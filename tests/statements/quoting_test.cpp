#include "run/reopening_run.h"
#include "server/backup_restore.h"
#include "server/sql_quote.h"

#include <gtest/gtest.h>

namespace {

using namespace server;

struct QuoteCase {
    const char* name;
    const char* identifier;
    const char* literal;
};

TEST(Quoting, BracketsAndQuotesAreDoubled) {
    const QuoteCase cases[] = {
        {"ACME#2023", "[ACME#2023]", "N'ACME#2023'"},
        {"A]B", "[A]]B]", "N'A]B'"},
        {"O'Neil", "[O'Neil]", "N'O''Neil'"},
        {"]]'';--", "[]]]]'';--]", "N']]'''';--'"},
        {"Caffè Società#2023", "[Caffè Società#2023]", "N'Caffè Società#2023'"},
        {"", "[]", "N''"},
    };
    for (const QuoteCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(server::sql::identifier(name), QString::fromUtf8(c.identifier)) << c.name;
        EXPECT_EQ(server::sql::literal(name), QString::fromUtf8(c.literal)) << c.name;
    }
}

TEST(BackupStatement, OverwritesTheFileAndQuotesNameAndFolder) {
    EXPECT_EQ(
        backup_statement(QStringLiteral("ACME#2023"), QStringLiteral("C:\\WIndows\\Temp\\")),
        QStringLiteral("BACKUP DATABASE [ACME#2023] TO DISK = N'C:\\WIndows\\Temp\\RIAPERTURA.bak' "
                       "WITH COPY_ONLY, NOFORMAT, INIT, NAME = N'ACME#2023-Completo Database Backup', "
                       "SKIP, NOREWIND, NOUNLOAD, STATS = 10"));
    EXPECT_EQ(backup_statement(QStringLiteral("O'Brien]s#2023"), QStringLiteral("/tmp/it's here/")),
              QStringLiteral(
                  "BACKUP DATABASE [O'Brien]]s#2023] TO DISK = N'/tmp/it''s here/RIAPERTURA.bak' "
                  "WITH COPY_ONLY, NOFORMAT, INIT, NAME = N'O''Brien]s#2023-Completo Database Backup', "
                  "SKIP, NOREWIND, NOUNLOAD, STATS = 10"));
}

// A backup set name may have 128 characters: a long company name keeps its start, and a
// cut never splits a character that takes two UTF-16 units.
TEST(BackupStatement, TheSetNameIsCutTo128CharactersKeepingItsStart) {
    const QString suffix = QStringLiteral("-Completo Database Backup");
    EXPECT_EQ(backup_set_name(QStringLiteral("ACME#2023")), QStringLiteral("ACME#2023") + suffix);
    const QString fits = QString(128 - suffix.size(), QLatin1Char('a'));
    EXPECT_EQ(backup_set_name(fits), fits + suffix);
    const QString long_name = QString(123, QLatin1Char('b')) + QStringLiteral("#2023");
    EXPECT_EQ(backup_set_name(long_name), long_name);
    const QString longer = QString(120, QLatin1Char('c')) + QStringLiteral("#2023");
    EXPECT_EQ(backup_set_name(longer), (longer + suffix).left(128));
    const QString emoji = QString(127, QLatin1Char('d')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(backup_set_name(emoji), QString(127, QLatin1Char('d')));
    EXPECT_TRUE(backup_statement(long_name, QStringLiteral("C:\\T\\"))
                    .contains(QStringLiteral("NAME = N'") + long_name + QStringLiteral("',")));
}

TEST(RestoreStatements, NameTheBackupFileAsTheBackupWroteIt) {
    const QString folder = QStringLiteral("C:\\T'mp\\");
    EXPECT_EQ(filelist_statement(folder),
              QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'C:\\T''mp\\RIAPERTURA.bak'"));
    EXPECT_EQ(
        device_batch(folder),
        QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.backup_devices WHERE physical_name = "
                       "N'C:\\T''mp\\RIAPERTURA.bak') EXEC master.dbo.sp_addumpdevice "
                       "@devtype = N'disk', @logicalname = N'C:\\T''mp\\RIAPERTURA.bak', "
                       "@physicalname = N'C:\\T''mp\\RIAPERTURA.bak'"));
    EXPECT_EQ(single_user_statement(QStringLiteral("A]#2023")),
              QStringLiteral("ALTER DATABASE [A]]#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE"));
    EXPECT_EQ(multi_user_statement(QStringLiteral("A]#2023")),
              QStringLiteral("ALTER DATABASE [A]]#2023] SET MULTI_USER WITH ROLLBACK IMMEDIATE"));

    const RestorePlan plan{{{QStringLiteral("ACME#2023"), QStringLiteral("D:\\Data\\ACME#2024")},
                            {QStringLiteral("ACME#2023_Log"),
                             QStringLiteral("D:\\Data\\ACME#2024_log.ldf")}}};
    EXPECT_EQ(
        restore_statement(QStringLiteral("ACME#2024"), folder, plan),
        QStringLiteral("RESTORE DATABASE [ACME#2024] FROM DISK = N'C:\\T''mp\\RIAPERTURA.bak' "
                       "WITH FILE = 1, MOVE N'ACME#2023' TO N'D:\\Data\\ACME#2024', MOVE "
                       "N'ACME#2023_Log' TO N'D:\\Data\\ACME#2024_log.ldf', NOUNLOAD, STATS = 10"));
}

// The moves come from the backup's own file list: a database restored from an older year
// keeps that year's logical names, and every one of its files is named after the new year.
TEST(RestorePlan, MovesEveryFileOfTheBackupToANameAfterTheNewYear) {
    struct Case {
        const char* what;
        std::vector<BackupFile> files;
        const char* closing;
        const char* opening;
        std::vector<std::pair<const char*, const char*>> moves; // logical, file in the folder
    };
    const auto D = [](const char* n) { return BackupFile{QString::fromUtf8(n), "D"}; };
    const auto L = [](const char* n) { return BackupFile{QString::fromUtf8(n), "L"}; };
    const Case cases[] = {
        {"its own names: as the first year has always been restored",
         {D("ACME#2023"), L("ACME#2023_log")}, "ACME#2023", "ACME#2024",
         {{"ACME#2023", "ACME#2024"}, {"ACME#2023_Log", "ACME#2024_log.ldf"}}},
        {"restored from an earlier year", {D("ACME#2025"), L("ACME#2025_log")}, "ACME#2026",
         "ACME#2027", {{"ACME#2025", "ACME#2027"}, {"ACME#2025_log", "ACME#2027_log.ldf"}}},
        {"log listed first", {L("X_LOG"), D("X_DATA")}, "ACME#2026", "ACME#2027",
         {{"X_LOG", "ACME#2027_log.ldf"}, {"X_DATA", "ACME#2027"}}},
        {"two data files, a full-text catalogue and two logs",
         {D("main"), L("journal"), D("second"), BackupFile{"ft", "F"}, L("journal2")}, "B#2023",
         "B#2024",
         {{"main", "B#2024"},
          {"journal", "B#2024_log.ldf"},
          {"second", "B#2024_2"},
          {"ft", "B#2024_3"},
          {"journal2", "B#2024_log_2.ldf"}}},
        {"no year in the names", {D("Company"), L("Company_log")}, "Company#2023",
         "Company#2024", {{"Company", "Company#2024"}, {"Company_log", "Company#2024_log.ldf"}}},
        {"a quote and accents", {D("Caffè O'Brien#2022"), L("Caffè O'Brien#2022_log")},
         "Caffè O'Brien#2023", "Caffè O'Brien#2024",
         {{"Caffè O'Brien#2022", "Caffè O'Brien#2024"},
          {"Caffè O'Brien#2022_log", "Caffè O'Brien#2024_log.ldf"}}},
    };
    const QString prefix = QStringLiteral("C:\\SQL\\DATA\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RestorePlan plan = restore_plan(c.files, QString::fromUtf8(c.closing),
                                              QString::fromUtf8(c.opening), prefix);
        ASSERT_EQ(plan.moves.size(), c.moves.size());
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            EXPECT_EQ(plan.moves[i].logical, QString::fromUtf8(c.moves[i].first));
            EXPECT_EQ(plan.moves[i].target, prefix + QString::fromUtf8(c.moves[i].second));
        }
    }
}

TEST(FolderPrefix, CutsAtTheLastSeparatorOfEitherKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\MSSQL\\DATA\\ACME#2023_log.ldf", "C:\\Program Files\\MSSQL\\DATA\\"},
        {"/var/opt/mssql/data/ACME#2023_log.ldf", "/var/opt/mssql/data/"},
        {"C:\\mixed/folder\\x.ldf", "C:\\mixed/folder\\"},
        {"D:/data\\sub/x.ldf", "D:/data\\sub/"},
        {"nofolder.ldf", ""},
    };
    for (const auto& [path, prefix] : cases)
        EXPECT_EQ(folder_prefix(QString::fromUtf8(path)), QString::fromUtf8(prefix)) << path;
}

TEST(CompanyPart, CutsAtTheFirstIdMarkAndTrims) {
    const std::pair<const char*, const char*> cases[] = {
        {"ACME", "ACME"},        {"  ACME SPA  ", "ACME SPA"},
        {"ACME (ID 3)", "ACME"}, {"ACME (id 3)", "ACME (id 3)"},
        {"A(IDB(IDC", "A"},      {"", ""},
    };
    for (const auto& [text, part] : cases)
        EXPECT_EQ(run::company_part(QString::fromUtf8(text), {}), QString::fromUtf8(part)) << text;
}

// A company the listing found is used whole, whatever it holds; only other texts are cut.
TEST(CompanyPart, AListedCompanyIsUsedWhole) {
    const QStringList listed = {"BETA (IDRAULICA)", " GAMMA ", "ACME"};
    const std::pair<const char*, const char*> cases[] = {
        {"BETA (IDRAULICA)", "BETA (IDRAULICA)"},
        {" GAMMA ", " GAMMA "},
        {"BETA (IDRAULICA) ", "BETA"}, // not the listed text
        {"ACME (ID 3)", "ACME"},
        {"DELTA (IDROTERMICA)", "DELTA"},
    };
    for (const auto& [text, part] : cases)
        EXPECT_EQ(run::company_part(QString::fromUtf8(text), listed), QString::fromUtf8(part))
            << text;
}

} // namespace
