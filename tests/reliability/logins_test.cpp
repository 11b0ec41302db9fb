// The run under logins other than sa: a sysadmin, a login with exactly the rights the run
// needs, and that login with each right missing in turn. What the run does, what it says,
// and that a run stopped for a missing right has changed nothing on the server.
#include "small_company.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace reliability {
namespace {

const QString kPassword = QStringLiteral("Least-Priv1");

// The rights of the least-privilege login (the README's set-up creates it so).
const QStringList kNeeded = {"dbcreator",         "diskadmin",     "processadmin",
                             "db_backupoperator", "db_datareader", "db_datawriter"};

QStringList without(const QString& role) {
    QStringList roles = kNeeded;
    roles.removeAll(role);
    return roles;
}

struct LoginCase {
    QString login;
    QStringList roles;
    bool completes;
    QString title;    // of the box that stops the run
    QStringList said; // what that box holds
};

std::vector<LoginCase> cases() {
    std::vector<LoginCase> out{
        {"amministratore", {"sysadmin"}, true, {}, {}},
        {"riapertura", kNeeded, true, {}, {}},
    };
    const auto server_role = [](const QString& role, const QString& login) {
        return QStringLiteral("ALTER SERVER ROLE [%1] ADD MEMBER [%2];").arg(role, login);
    };
    for (const QString role : {"dbcreator", "diskadmin", "processadmin"}) {
        const QString login = "senza_" + role;
        out.push_back({login, without(role), false, "Errore",
                       {"Il login " + login + " non ha i diritti che la riapertura richiede; "
                                              "non è stato modificato nulla.",
                        "Manca " + role + ", per ", server_role(role, login)}});
    }
    // Ending sessions without seeing them: sys.dm_exec_sessions would show nobody to end.
    {
        const QString login = QStringLiteral("senza_view_server_state");
        out.push_back({login, without("processadmin") << "ALTER ANY CONNECTION", false, "Errore",
                       {"Manca VIEW SERVER STATE, per ",
                        "USE master; GRANT VIEW SERVER STATE TO [" + login + "];"}});
    }
    for (const QString role : {"db_backupoperator", "db_datareader", "db_datawriter"}) {
        const QString login = "senza_" + role;
        const QString database = "[" + closing_name(login) + "]";
        out.push_back(
            {login, without(role), false, "Tarvin",
             {"Il login " + login + " non ha i diritti che la riapertura richiede",
              "Manca " + role + " in " + database + ", per ",
              "USE " + database + "; IF DATABASE_PRINCIPAL_ID(N'" + login + "') IS NULL CREATE "
                  "USER [" + login + "] FOR LOGIN [" + login + "]; ALTER ROLE [" + role +
                  "] ADD MEMBER [" + login + "];"}});
    }
    return out;
}

TEST(Logins, EachLoginRunsOrStopsBeforeChangingAnythingNamingTheMissingRight) {
    const std::vector<LoginCase> table = cases();
    test_support::StandinOptions options;
    for (const LoginCase& c : table)
        options.logins << c.login + ":" + kPassword + ":" + c.roles.join(',');
    test_support::Standin server(options);
    // One company per login, named after it, so each run has a closing year of its own.
    for (const LoginCase& c : table)
        load_company(server, c.login);

    for (const LoginCase& c : table) {
        SCOPED_TRACE(c.login.toStdString());
        const QStringList before = databases(server);
        const QStringList devices =
            test_support::query_rows(server, "master", "SELECT name FROM sys.backup_devices");
        const test_support::Snapshot closing =
            test_support::snapshot(server, closing_name(c.login));
        Settings settings(kPassword, c.login);
        QTemporaryDir temp;
        const test_support::ProgramRun r = test_support::run_batch(
            server, {c.login, temp.path() + QLatin1Char('/'), settings.path(), {}});
        ASSERT_TRUE(r.finished);
        if (c.completes) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(kCompletion))) << r.err;
            EXPECT_TRUE(databases(server).contains(opening_name(c.login)));
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(r.err.contains(c.title + " [errore] ")) << r.err;
        for (const QString& text : c.said)
            EXPECT_TRUE(r.err.contains(text)) << "missing: " << text << "\nin: " << r.err;
        EXPECT_FALSE(r.err.contains(QString::fromUtf8(kCompletion)));
        EXPECT_FALSE(r.all().contains(kPassword));
        // Nothing changed: no new database, the closing year as it was, no device
        // registered, no backup file written.
        EXPECT_EQ(databases(server), before);
        EXPECT_EQ(test_support::snapshot(server, closing_name(c.login)), closing);
        EXPECT_EQ(test_support::query_rows(server, "master", "SELECT name FROM sys.backup_devices"),
                  devices);
        EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(
            test_support::query_rows(server, "master",
                                     "SELECT user_access_desc FROM sys.databases WHERE name = N'" +
                                         closing_name(c.login) + "'"),
            QStringList{"MULTI_USER"});
    }
}

} // namespace
} // namespace reliability
