// The server's refusals as the operator reads them, from a server that words its messages
// in Italian: the right, the database and the statement come from what the program sent
// and the error's number; a database that is not there is said so, with no GRANT.
#include "server/permissions.h"
#include "tests/support/standin.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Secret-1:x");

class ItalianRefusals : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--language"), QStringLiteral("Italiano")};
        options.logins = {"lettore:" + kPassword + ":db_datareader",
                          "terminatore:" + kPassword + ":dbcreator,diskadmin,ALTER ANY CONNECTION",
                          "completo:" + kPassword + ":dbcreator,diskadmin,processadmin"};
        server = std::make_unique<test_support::Standin>(options);
        server->run_script(QStringLiteral("CREATE DATABASE [ACME#2023]"));
    }
    static void TearDownTestSuite() { server.reset(); }

    static db::Connection as(const QString& login) {
        db::Connection c;
        c.open(server->odbc_connection_string(QStringLiteral("master"), login, kPassword));
        return c;
    }
    // The operator's text for the failure of `sql`, sent as `sent`.
    static QString refusal_of(db::Connection& c, const QString& sql, const server::Sent& sent) {
        try {
            c.execute(sql);
        } catch (const db::Error& e) {
            return server::describe_refusal(c, e, sent);
        }
        ADD_FAILURE() << "did not fail: " << sql.toStdString();
        return {};
    }
    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(ItalianRefusals, TheRightIsNamedFromWhatWasSentNotFromTheItalianText) {
    using server::Request;
    db::Connection reader = as(QStringLiteral("lettore"));
    const QString backup =
        refusal_of(reader, QStringLiteral("BACKUP DATABASE [ACME#2023] TO DISK = N'C:\\WIndows\\"
                                          "Temp\\X.bak' WITH COPY_ONLY, INIT"),
                   {Request::Backup, QStringLiteral("ACME#2023")});
    EXPECT_TRUE(backup.contains("al login lettore manca db_backupoperator in [ACME#2023]"))
        << backup.toStdString();
    // The server's own words follow, in Italian.
    EXPECT_TRUE(backup.contains("negata") || backup.contains("terminato in modo anomalo"))
        << backup.toStdString();

    const QString restore = refusal_of(
        reader,
        QStringLiteral("RESTORE DATABASE [ACME#2024] FROM DISK = N'C:\\WIndows\\Temp\\X.bak'"),
        {Request::Restore, QStringLiteral("ACME#2024")});
    EXPECT_TRUE(restore.contains("manca dbcreator")) << restore.toStdString();
    EXPECT_TRUE(restore.contains("ALTER SERVER ROLE [dbcreator] ADD MEMBER [lettore];"));

    const QString alter = refusal_of(
        reader, QStringLiteral("ALTER DATABASE [ACME#2023] SET SINGLE_USER WITH ROLLBACK IMMEDIATE"),
        {Request::UserAccess, QStringLiteral("ACME#2023")});
    EXPECT_TRUE(alter.contains("manca ALTER su [ACME#2023]")) << alter.toStdString();
}

TEST_F(ItalianRefusals, AClosingYearThatIsNotThereIsSaidSoWithNoGrant) {
    db::Connection reader = as(QStringLiteral("lettore"));
    const QString alter = refusal_of(
        reader, QStringLiteral("ALTER DATABASE [NESSUNO#2023] SET READ_ONLY WITH ROLLBACK IMMEDIATE"),
        {server::Request::UserAccess, QStringLiteral("NESSUNO#2023")});
    EXPECT_TRUE(alter.startsWith("Il database NESSUNO#2023 non esiste sul server"))
        << alter.toStdString();
    EXPECT_FALSE(alter.contains("GRANT")) << alter.toStdString();
    EXPECT_FALSE(alter.contains("ALTER SERVER ROLE")) << alter.toStdString();

    const server::RightsCheck check = server::missing_database_rights(
        reader, QStringLiteral("NESSUNO#2023"), QStringLiteral("lettore"));
    EXPECT_TRUE(check.database_missing);
    EXPECT_TRUE(check.missing.empty());
    EXPECT_FALSE(server::missing_database_rights(reader, QStringLiteral("ACME#2023"),
                                                 QStringLiteral("lettore"))
                     .database_missing);
}

TEST_F(ItalianRefusals, TheRightsCheckAsksForViewServerStateWhereProcessadminDoesNotBringIt) {
    db::Connection complete = as(QStringLiteral("completo"));
    EXPECT_TRUE(server::missing_server_rights(complete, QStringLiteral("completo")).missing.empty());

    db::Connection killer = as(QStringLiteral("terminatore"));
    const server::RightsCheck check =
        server::missing_server_rights(killer, QStringLiteral("terminatore"));
    ASSERT_EQ(check.missing.size(), 1u);
    EXPECT_EQ(check.missing.front().right, QStringLiteral("VIEW SERVER STATE"));
    EXPECT_EQ(check.missing.front().grant,
              QStringLiteral("USE master; GRANT VIEW SERVER STATE TO [terminatore];"));
}

} // namespace
