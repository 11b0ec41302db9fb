#include "app/settings.h"
#include "qt_print.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#include <optional>

namespace {

class SettingsFile : public ::testing::Test {
protected:
    QString write(const QByteArray& content,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner) {
        const QString path = m_dir.filePath(QStringLiteral("riapertura.ini"));
        // The case before may have left it read-only: only root could open that for writing.
        QFile::remove(path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return path;
    }
    // The message of the refusal, or nothing when the file was accepted.
    std::optional<QString> refusal(const QString& path) {
        try {
            app::load_settings(path);
            return std::nullopt;
        } catch (const app::SettingsError& error) {
            return error.message();
        }
    }
    QTemporaryDir m_dir;
};

struct GoodCase {
    const char* content;
    const char* password;
    const char* driver;
    int closing_year;
};

TEST_F(SettingsFile, ReadsValuesAndFillsDefaults) {
    const GoodCase cases[] = {
        {"[connection]\npassword=Pw1\ndriver=/usr/lib/libtdsodbc.so\n[run]\nclosing_year=2025\n",
         "Pw1", "/usr/lib/libtdsodbc.so", 2025},
        {"[connection]\npassword=Pw1\n", "Pw1", "FreeTDS", 2023},
        {"[connection]\npassword=\"a,b;c\"\ndriver=\n[run]\nclosing_year= 2030 \n", "a,b;c",
         "FreeTDS", 2030},
        {"[connection]\r\npassword=\"a\\\\b\\\"c;d, e \"\r\n", "a\\b\"c;d, e ", "FreeTDS", 2023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const run::Settings settings = app::load_settings(write(c.content));
        EXPECT_EQ(settings.connection.password, QString::fromUtf8(c.password));
        EXPECT_EQ(settings.connection.driver, QString::fromUtf8(c.driver));
        EXPECT_EQ(settings.years.closing, c.closing_year);
        EXPECT_EQ(settings.years.opening(), c.closing_year + 1);
    }
}

TEST_F(SettingsFile, EncryptionDefaultsToAnEncryptedConnectionTrustingTheServer) {
    using server::Encrypt;
    const struct {
        const char* content;
        Encrypt encrypt;
        bool trust;
    } cases[] = {
        {"[connection]\npassword=Pw1\n", Encrypt::Yes, true},
        {"[connection]\npassword=Pw1\nencrypt=no\n", Encrypt::No, true},
        {"[connection]\npassword=Pw1\nencrypt= Strict \ntrust_server_certificate=NO\n",
         Encrypt::Strict, false},
        {"[connection]\npassword=Pw1\nencrypt=yes\ntrust_server_certificate=yes\n", Encrypt::Yes,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const run::Settings settings = app::load_settings(write(c.content));
        EXPECT_EQ(settings.connection.encryption.encrypt, c.encrypt);
        EXPECT_EQ(settings.connection.encryption.trust_server_certificate, c.trust);
    }
}

TEST_F(SettingsFile, RefusesBadValuesWithAMessageThatSaysWhatToFix) {
    const std::pair<const char*, const char*> cases[] = {
        {"[run]\nclosing_year=2023\n", "manca password nella sezione [connection]"},
        {"[connection]\npassword=\n", "manca password nella sezione [connection]"},
        {"[connection]\npassword=hunter2,x\n", "tra virgolette doppie"},
        {"[connection]\npassword=hunter2\n[run]\nclosing_year=next\n",
         "closing_year deve essere un anno di quattro cifre, come 2023, non \"next\""},
        {"[connection]\npassword=hunter2\n[run]\nclosing_year=99999\n", "non \"99999\""},
        {"[connection]\npassword=hunter2\nencrypt=maybe\n",
         "[connection] encrypt deve essere no, yes, strict, non \"maybe\""},
        {"[connection]\npassword=hunter2\ntrust_server_certificate=1\n",
         "[connection] trust_server_certificate deve essere no, yes, non \"1\""},
        {"[connection]\npassword=hunter2\n[bench]\nrow_at_a_time=maybe\n",
         "[bench] row_at_a_time deve essere no, yes, non \"maybe\""},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        const auto message = refusal(write(content));
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(message->contains(QString::fromUtf8(expected))) << message->toStdString();
        EXPECT_FALSE(message->contains(QStringLiteral("hunter2")));
    }
}

TEST_F(SettingsFile, TheLoginIsTheUserWithItsPasswordOrTheWindowsAccountWithout) {
    struct Case {
        const char* content;
        const char* user;
        server::Authentication authentication;
        const char* password;
    };
    const Case cases[] = {
        {"[connection]\npassword=Pw1\n", "sa", server::Authentication::Sql, "Pw1"},
        {"[connection]\nuser= riapertura \npassword=Pw1\nauthentication=SQL\n", "riapertura",
         server::Authentication::Sql, "Pw1"},
        // No password is read with Windows authentication, even when the file has one.
        {"[connection]\nauthentication=windows\ndriver=ODBC Driver 17 for SQL Server\n"
         "password=Pw1\n",
         "sa", server::Authentication::Windows, ""},
        {"[connection]\nauthentication=Windows\ndriver=ODBC Driver 18 for SQL Server\n", "sa",
         server::Authentication::Windows, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const run::Settings settings = app::load_settings(write(c.content));
        EXPECT_EQ(settings.connection.user, QString::fromUtf8(c.user));
        EXPECT_EQ(settings.connection.authentication, c.authentication);
        EXPECT_EQ(settings.connection.password, QString::fromUtf8(c.password));
    }
    const std::pair<const char*, const char*> refused[] = {
        {"[connection]\nuser=riapertura\n",
         "manca password nella sezione [connection]; impostarla alla password del login "
         "riapertura del server"},
        {"[connection]\npassword=hunter2\nauthentication=kerberos\n",
         "authentication deve essere sql (un login di SQL Server con la sua password) oppure windows"},
        // FreeTDS here has no Windows authentication: said plainly, with what to do instead.
        {"[connection]\nauthentication=windows\n",
         "authentication=windows vuole un driver ODBC di Microsoft per SQL Server: il driver "
         "FreeTDS (FreeTDS) qui non ha l'autenticazione di Windows"},
        {"[connection]\nauthentication=windows\ndriver=/usr/lib/odbc/libtdsodbc.so\n",
         "qui non ha l'autenticazione di Windows"},
    };
    for (const auto& [content, expected] : refused) {
        SCOPED_TRACE(content);
        const auto message = refusal(write(content));
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(message->contains(QString::fromUtf8(expected))) << message->toStdString();
        EXPECT_FALSE(message->contains(QStringLiteral("hunter2")));
    }
}

#ifndef Q_OS_WIN
TEST_F(SettingsFile, OnlyAFilePrivateToItsOwnerIsRead) {
    using P = QFileDevice;
    const P::Permissions owner = P::ReadOwner | P::WriteOwner;
    const std::pair<QFileDevice::Permissions, bool> cases[] = {
        {owner, true},
        {P::ReadOwner, true},
        {owner | P::ReadGroup, false},
        {owner | P::ReadOther, false},
        {owner | P::WriteGroup, false},
        {owner | P::ReadGroup | P::ReadOther, false},
    };
    for (const auto& [permissions, accepted] : cases) {
        SCOPED_TRACE(static_cast<int>(permissions));
        const QString path = write("[connection]\npassword=hunter2\n", permissions);
        const auto message = refusal(path);
        EXPECT_EQ(!message.has_value(), accepted);
        if (message) {
            EXPECT_TRUE(message->contains(QStringLiteral("chmod 600 ") + path));
            EXPECT_FALSE(message->contains(QStringLiteral("hunter2")));
        }
    }
}

TEST_F(SettingsFile, AFileOfAnotherUserIsRefused) {
    // It names the driver library the program loads. Root gives a file of its own away; an
    // ordinary user names one of root's.
    QString path = QStringLiteral("/etc/passwd");
    if (::geteuid() == 0) {
        path = write("[connection]\npassword=hunter2\n");
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), 65534, 65534), 0);
    }
    ASSERT_NE(QFileInfo(path).ownerId(), ::geteuid());
    const auto message = refusal(path);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->contains(QStringLiteral("appartiene a un altro utente"))) << message->toStdString();
    EXPECT_FALSE(message->contains(QStringLiteral("hunter2")));
}
#endif

TEST_F(SettingsFile, TimeOutsAreReadWithTheirDefaults) {
    const run::Settings defaults = app::load_settings(write("[connection]\npassword=Pw1\n"));
    EXPECT_EQ(defaults.connection.statement_timeout_s, 600);
    EXPECT_EQ(defaults.backup_timeout_s, 7200);
    const run::Settings set = app::load_settings(
        write("[connection]\npassword=Pw1\n[run]\nstatement_timeout_s=30\nbackup_timeout_s=90\n"));
    EXPECT_EQ(set.connection.statement_timeout_s, 30);
    EXPECT_EQ(set.backup_timeout_s, 90);
    for (const char* bad : {"0", "-5", "soon"}) {
        const auto message = refusal(write(
            QStringLiteral("[connection]\npassword=Pw1\n[run]\nstatement_timeout_s=%1\n")
                .arg(QString::fromUtf8(bad))
                .toUtf8()
                .constData()));
        ASSERT_TRUE(message.has_value()) << bad;
        EXPECT_TRUE(message->contains(QStringLiteral("statement_timeout_s deve essere un numero")));
    }
}

// The benchmark's switch to the steps that pass every row through the program.
TEST_F(SettingsFile, TheRowByRowStepsRunOnlyWhenTheBenchSectionAsks) {
    EXPECT_FALSE(app::load_settings(write("[connection]\npassword=Pw1\n")).row_at_a_time);
    EXPECT_FALSE(
        app::load_settings(write("[connection]\npassword=Pw1\n[bench]\nrow_at_a_time=no\n"))
            .row_at_a_time);
    EXPECT_TRUE(
        app::load_settings(write("[connection]\npassword=Pw1\n[bench]\nrow_at_a_time=Yes\n"))
            .row_at_a_time);
}

TEST_F(SettingsFile, AMissingFileIsNamedInTheMessage) {
    const QString path = m_dir.filePath(QStringLiteral("absent.ini"));
    const auto message = refusal(path);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->contains(QStringLiteral("manca il file delle impostazioni ") + path));
}

TEST(SettingsPath, OptionThenEnvironmentThenConfigFolder) {
    const QByteArray saved = qgetenv("RIAPERTURA_CONFIG");
    qputenv("RIAPERTURA_CONFIG", "/env/riapertura.ini");
    EXPECT_EQ(app::settings_path(QStringLiteral("/opt/r.ini")), QStringLiteral("/opt/r.ini"));
    EXPECT_EQ(app::settings_path(QString()), QStringLiteral("/env/riapertura.ini"));
    qunsetenv("RIAPERTURA_CONFIG");
    EXPECT_TRUE(
        app::settings_path(QString()).endsWith(QStringLiteral("/riapertura/riapertura.ini")));
    if (!saved.isEmpty())
        qputenv("RIAPERTURA_CONFIG", saved);
}

} // namespace
