// The "Impostazioni di collegamento" dialog: what Salva writes is what the program reads
// back, every other line of an existing file stays, and the file is its owner's alone.
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "qt_print.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

app::ConnectionChoice office_choice() {
    app::ConnectionChoice c;
    c.address = QStringLiteral("192.168.1.10");
    c.port = QStringLiteral("1433");
    c.user = QStringLiteral("riapertura");
    c.password = QStringLiteral(R"(a"b\c;d, e )");
    c.driver = QStringLiteral("FreeTDS");
    c.encryption = {server::Encrypt::No, false};
    c.closing_year = 2025;
    return c;
}

TEST(SettingsWriter, KeysAreSetInTheirSectionAndEveryOtherLineStays) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[connection]\nport=2\n"},
        {"; mine\n[connection]\nPort = 1 ; old\nuser=x\n\n[run]\nport=9\n",
         "; mine\n[connection]\nport=2\nuser=x\n\n[run]\nport=9\n"},
        {"[connection]\r\nport=1\r\nport=3\r\n", "[connection]\r\nport=2\r\n"},
        {"[run]\nclosing_year=2024\n", "[run]\nclosing_year=2024\n\n[connection]\nport=2\n"},
        {"[connection]\n  password=old\nuser=x\n", "[connection]\nuser=x\nport=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(app::with_values(c.before, "connection",
                                   {{"port", QByteArray("2")}, {"password", std::nullopt}}),
                  QByteArray(c.after));
    }
}

class SettingsDialogFile : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("cartella/riapertura.ini")); }
    QTemporaryDir m_dir;
};

TEST_F(SettingsDialogFile, SaveWritesWhatTheProgramReadsBackAndKeepsTheRest) {
    app::SettingsDialog first(path(), office_choice(), {QStringLiteral("FreeTDS")});
    QTest::mouseClick(first.save_button(), Qt::LeftButton);
    ASSERT_EQ(first.result(), QDialog::Accepted) << first.test_result().toStdString();
    EXPECT_EQ(QFile::permissions(path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    run::Settings read = app::load_settings(path());
    EXPECT_EQ(read.connection.address, QStringLiteral("192.168.1.10"));
    EXPECT_EQ(read.connection.port, QStringLiteral("1433"));
    EXPECT_EQ(read.connection.user, QStringLiteral("riapertura"));
    EXPECT_EQ(read.connection.password, office_choice().password);
    EXPECT_EQ(read.connection.driver, QStringLiteral("FreeTDS"));
    EXPECT_EQ(read.connection.encryption.encrypt, server::Encrypt::No);
    EXPECT_FALSE(read.connection.encryption.trust_server_certificate);
    EXPECT_EQ(read.years.closing, 2025);

    // Opened again later: the fields start from the file, and a change keeps the rest.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[run]\nstatement_timeout_s=900\n");
    file.close();
    app::ConnectionChoice changed = office_choice();
    changed.port = QStringLiteral("SQLEXPRESS");
    changed.encryption = {server::Encrypt::Yes, true};
    app::SettingsDialog again(path(), changed, {QStringLiteral("FreeTDS")});
    QTest::mouseClick(again.save_button(), Qt::LeftButton);
    read = app::load_settings(path());
    EXPECT_EQ(read.connection.port, QStringLiteral("SQLEXPRESS"));
    EXPECT_EQ(read.connection.encryption.encrypt, server::Encrypt::Yes);
    EXPECT_EQ(read.connection.statement_timeout_s, 900);
    EXPECT_EQ(read.connection.password, office_choice().password);
}

TEST_F(SettingsDialogFile, WhatIsMissingIsSaidAndNothingIsWritten) {
    app::ConnectionChoice c = office_choice();
    c.password.clear();
    c.address.clear();
    app::SettingsDialog dialog(path(), c, {QStringLiteral("FreeTDS")});
    int tried = 0;
    dialog.set_tester([&](const app::ConnectionChoice&) {
        ++tried;
        return QString();
    });
    QTest::mouseClick(dialog.test_button(), Qt::LeftButton);
    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    EXPECT_EQ(tried, 0);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.test_result(), QStringLiteral("Manca l'indirizzo del server, la password."));
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace
