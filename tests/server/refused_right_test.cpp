// The server's permission refusals, as the right that is missing and its statement.
#include "server/permissions.h"

#include <gtest/gtest.h>

namespace {

db::Error refusal(std::vector<std::pair<std::int32_t, const char*>> records) {
    std::vector<db::Diagnostic> out;
    for (const auto& [native, text] : records)
        out.push_back({QStringLiteral("42000"), native, QString::fromUtf8(text)});
    return db::Error(std::move(out));
}

TEST(RefusedRight, EachPermissionErrorNamesItsRightAndItsGrant) {
    struct Case {
        std::vector<std::pair<std::int32_t, const char*>> records;
        const char* right; // nullptr: not a refusal
        const char* grant;
    };
    const Case cases[] = {
        {{{3013, "RESTORE DATABASE is terminating abnormally."},
          {262, "CREATE DATABASE permission denied in database 'master'."}},
         "dbcreator", "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{{262, "BACKUP DATABASE permission denied in database 'AC]ME#2023'."},
          {3013, "BACKUP DATABASE is terminating abnormally."}},
         "db_backupoperator in [AC]]ME#2023]",
         "USE [AC]]ME#2023]; IF DATABASE_PRINCIPAL_ID(N'riapertura') IS NULL CREATE USER "
         "[riapertura] FOR LOGIN [riapertura]; ALTER ROLE [db_backupoperator] ADD MEMBER "
         "[riapertura];"},
        {{{3110, "User does not have permission to RESTORE database 'ACME#2024'."}},
         "dbcreator", "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{{5011, "User does not have permission to alter database 'ACME#2023', the database "
                 "does not exist, or the database is not in a state that allows access checks."},
          {5069, "ALTER DATABASE statement failed."}},
         "ALTER su [ACME#2023]", "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{{15247, "User does not have permission to perform this action."}}, "diskadmin",
         "ALTER SERVER ROLE [diskadmin] ADD MEMBER [riapertura];"},
        {{{6102, "User does not have permission to use the KILL statement."}}, "processadmin",
         "ALTER SERVER ROLE [processadmin] ADD MEMBER [riapertura];"},
        {{{229, "The INSERT permission was denied on the object 'MOV_MAG', database "
                "'ACME#2024', schema 'dbo'."}},
         "db_datawriter in [ACME#2024]", "ALTER ROLE [db_datawriter] ADD MEMBER [riapertura];"},
        {{{229, "The SELECT permission was denied on the object 'ANAG_ART', database "
                "'ACME#2023', schema 'dbo'."}},
         "db_datareader in [ACME#2023]", "ALTER ROLE [db_datareader] ADD MEMBER [riapertura];"},
        {{{916, "The server principal \"riapertura\" is not able to access the database "
                "\"ACME#2023\" under the current security context."}},
         "accesso a [ACME#2023]",
         "USE [ACME#2023]; CREATE USER [riapertura] FOR LOGIN [riapertura];"},
        {{{3154, "The backup set holds a backup of a database other than the existing "
                 "'ACME#2024' database."}},
         nullptr, nullptr},
        {{{208, "Invalid object name 'CAUSALI'."}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const db::Error error = refusal(c.records);
        SCOPED_TRACE(error.description().toStdString());
        const std::optional<server::MissingRight> right =
            server::refused_right(error, QStringLiteral("riapertura"));
        if (!c.right) {
            EXPECT_FALSE(right.has_value());
            continue;
        }
        ASSERT_TRUE(right.has_value());
        EXPECT_EQ(right->right.toStdString(), c.right);
        EXPECT_TRUE(right->grant.contains(QString::fromUtf8(c.grant))) << right->grant.toStdString();
        EXPECT_FALSE(right->purpose.isEmpty());
    }
}

TEST(RefusedRight, TheMessageListsEveryMissingRightWithItsStatement) {
    const QString message = server::missing_rights_message(
        QStringLiteral(R"(UFFICIO\mario)"),
        {{"diskadmin", "registrare il file di backup (sp_addumpdevice)",
          R"(ALTER SERVER ROLE [diskadmin] ADD MEMBER [UFFICIO\mario];)"},
         {"processadmin", "chiudere le sessioni", "ALTER SERVER ROLE [processadmin] ..."}});
    EXPECT_EQ(message.toStdString(),
              "Il login UFFICIO\\mario non ha i diritti che la riapertura richiede; non è stato "
              "modificato nulla.\r\n"
              "Manca diskadmin, per registrare il file di backup (sp_addumpdevice). Un "
              "amministratore lo concede con:\r\n"
              "ALTER SERVER ROLE [diskadmin] ADD MEMBER [UFFICIO\\mario];\r\n"
              "Manca processadmin, per chiudere le sessioni. Un amministratore lo concede "
              "con:\r\nALTER SERVER ROLE [processadmin] ...");
}

} // namespace
