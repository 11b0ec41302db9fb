#include "app/settings.h"
#include "app/settings_password.h"
#include "qt_print.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RewriteCase {
    const char* content;
    const char* expected; // nullptr: no password line to replace
};

TEST(ProtectedPassword, ReplacesOnlyThePasswordLineOfTheConnectionSection) {
    const RewriteCase cases[] = {
        {"[connection]\npassword=\"a;b\"\ndriver=FreeTDS\n",
         "[connection]\npassword_protected=SEALED\ndriver=FreeTDS\n"},
        // Line endings, comments, indents and the other sections stay as they were.
        {"; the sa password\r\n[run]\r\npassword=keep\r\n[Connection]\r\n  Password = x \r\n"
         "driver=FreeTDS",
         "; the sa password\r\n[run]\r\npassword=keep\r\n[Connection]\r\n"
         "  password_protected=SEALED\r\ndriver=FreeTDS"},
        // A stale protected line and a second password line go; one protected line stays.
        {"[connection]\npassword_protected=OLD\npassword=x\npassword=y\n[run]\nclosing_year=2025\n",
         "[connection]\npassword_protected=SEALED\n[run]\nclosing_year=2025\n"},
        {"[connection]\n;password=x\ndriver=FreeTDS\n[other]\npassword=y\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto rewritten = app::with_protected_password(c.content, QStringLiteral("SEALED"));
        if (!c.expected) {
            EXPECT_FALSE(rewritten.has_value());
            continue;
        }
        ASSERT_TRUE(rewritten.has_value());
        EXPECT_EQ(*rewritten, QByteArray(c.expected));
    }
}

#ifndef Q_OS_WIN
// Only the Windows user who protected a password can read it back; elsewhere the file says
// it in clear, and is left as it is.
TEST(ProtectedPassword, OutsideWindowsTheClearPasswordIsReadAndTheFileLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("riapertura.ini"));
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    const QByteArray both = "[connection]\npassword=hunter2\npassword_protected=AQAA\n";
    write(both);
    EXPECT_EQ(app::load_settings(path).connection.password, QStringLiteral("hunter2"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), both);

    write("[connection]\npassword_protected=AQAA\n");
    try {
        app::load_settings(path);
        ADD_FAILURE() << "a protected password was accepted outside Windows";
    } catch (const app::SettingsError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("impostare invece password")))
            << error.message().toStdString();
    }
}
#endif

} // namespace
