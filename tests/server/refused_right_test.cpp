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

// The right comes from the error's number and from what was sent; the text may be in any
// language, or say anything at all.
TEST(RefusedRight, EachPermissionErrorNamesItsRightAndItsGrantWhateverItsText) {
    using server::Request;
    struct Case {
        std::vector<std::int32_t> numbers;
        server::Sent sent;
        const char* right; // nullptr: not a refusal the run can name
        const char* grant;
    };
    const Case cases[] = {
        {{3013, 262}, {Request::Restore, "ACME#2024"}, "dbcreator",
         "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{262}, {Request::FileList, "ACME#2023"}, "dbcreator",
         "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{262, 3013}, {Request::Backup, "AC]ME#2023"}, "db_backupoperator in [AC]]ME#2023]",
         "USE [AC]]ME#2023]; IF DATABASE_PRINCIPAL_ID(N'riapertura') IS NULL CREATE USER "
         "[riapertura] FOR LOGIN [riapertura]; ALTER ROLE [db_backupoperator] ADD MEMBER "
         "[riapertura];"},
        {{262}, {Request::CompanyData, "ACME#2024"}, nullptr, nullptr},
        {{3110}, {Request::Restore, "ACME#2024"}, "dbcreator",
         "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{5011, 5069}, {Request::UserAccess, "ACME#2023"}, "ALTER su [ACME#2023]",
         "ALTER SERVER ROLE [dbcreator] ADD MEMBER [riapertura];"},
        {{5011}, {Request::Other, "ACME#2024"}, nullptr, nullptr},
        {{15247}, {Request::RegisterDevice, "ACME#2023"}, "diskadmin",
         "ALTER SERVER ROLE [diskadmin] ADD MEMBER [riapertura];"},
        {{15247}, {Request::Other, ""}, nullptr, nullptr},
        {{6102}, {Request::EndSessions, "ACME#2023"}, "processadmin",
         "ALTER SERVER ROLE [processadmin] ADD MEMBER [riapertura];"},
        {{300}, {Request::EndSessions, "ACME#2023"}, "VIEW SERVER STATE",
         "USE master; GRANT VIEW SERVER STATE TO [riapertura];"},
        {{229}, {Request::CompanyData, "ACME#2024"}, "db_datareader e db_datawriter in [ACME#2024]",
         "ALTER ROLE [db_datareader] ADD MEMBER [riapertura]; ALTER ROLE [db_datawriter] ADD "
         "MEMBER [riapertura];"},
        {{916}, {Request::CompanyData, "ACME#2023"}, "accesso a [ACME#2023]",
         "USE [ACME#2023]; CREATE USER [riapertura] FOR LOGIN [riapertura];"},
        {{3154}, {Request::Restore, "ACME#2024"}, nullptr, nullptr},
        {{208}, {Request::CompanyData, "ACME#2024"}, nullptr, nullptr},
    };
    // Texts that would mislead a reader of words: Italian, and English naming another right.
    const char* const texts[] = {
        "Autorizzazione CREATE DATABASE negata nel database 'master'.",
        "The SELECT permission was denied on the object 'X', database 'ALTRO', schema 'dbo'.",
        "",
    };
    for (const Case& c : cases)
        for (const char* text : texts) {
            std::vector<std::pair<std::int32_t, const char*>> records;
            for (std::int32_t n : c.numbers)
                records.push_back({n, text});
            const db::Error error = refusal(records);
            SCOPED_TRACE(std::to_string(c.numbers.front()) + " " + text);
            const std::optional<server::MissingRight> right =
                server::refused_right(error, c.sent, QStringLiteral("riapertura"));
            if (!c.right) {
                EXPECT_FALSE(right.has_value());
                continue;
            }
            ASSERT_TRUE(right.has_value());
            EXPECT_EQ(right->right.toStdString(), c.right);
            EXPECT_TRUE(right->grant.contains(QString::fromUtf8(c.grant)))
                << right->grant.toStdString();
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
