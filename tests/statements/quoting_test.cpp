#include "app/reopening_run.h"
#include "server/modulo_riaperturaanno.h"
#include "server/sql_quote.h"

#include <gtest/gtest.h>

namespace {

using namespace Modulo_RIAPERTURAANNO;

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
                       "WITH NOFORMAT, INIT, NAME = N'ACME#2023-Completo Database Backup', "
                       "SKIP, NOREWIND, NOUNLOAD, STATS = 10"));
    EXPECT_EQ(backup_statement(QStringLiteral("O'Brien]s#2023"), QStringLiteral("/tmp/it's here/")),
              QStringLiteral(
                  "BACKUP DATABASE [O'Brien]]s#2023] TO DISK = N'/tmp/it''s here/RIAPERTURA.bak' "
                  "WITH NOFORMAT, INIT, NAME = N'O''Brien]s#2023-Completo Database Backup', "
                  "SKIP, NOREWIND, NOUNLOAD, STATS = 10"));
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

    const RestorePlan plan{QStringLiteral("ACME#2023"), QStringLiteral("D:\\Data\\ACME#2024"),
                           QStringLiteral("ACME#2023_Log"),
                           QStringLiteral("D:\\Data\\ACME#2024_log.ldf")};
    EXPECT_EQ(
        restore_statement(QStringLiteral("ACME#2024"), folder, plan),
        QStringLiteral("RESTORE DATABASE [ACME#2024] FROM DISK = N'C:\\T''mp\\RIAPERTURA.bak' "
                       "WITH FILE = 1, MOVE N'ACME#2023' TO N'D:\\Data\\ACME#2024', MOVE "
                       "N'ACME#2023_Log' TO N'D:\\Data\\ACME#2024_log.ldf', NOUNLOAD, STATS = 10"));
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
        EXPECT_EQ(app::company_part(QString::fromUtf8(text)), QString::fromUtf8(part)) << text;
}

} // namespace
