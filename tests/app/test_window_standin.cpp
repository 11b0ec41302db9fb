// Connetti through the real widgets against a stand-in server, one server per test so that
// each starts with its own set of company databases.
#include "app/batch.h"
#include "app/frmRiapri.h"
#include "app/settings_dialog.h"
#include "qt_print.h"
#include "run/connetti.h"
#include "tests/support/standin.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

QStringList items(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

class ConnettiOnAServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::Standin::available())
            GTEST_SKIP() << "this build has no stand-in";
        m_server = std::make_unique<test_support::Standin>();
    }

    void create_databases(const QStringList& names) {
        for (const QString& name : names) {
            QString quoted = name;
            quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
            m_server->run_script(QStringLiteral("CREATE DATABASE [%1]").arg(quoted));
        }
    }

    run::Settings settings() const {
        run::Settings settings;
        settings.connection.password = m_password.isEmpty() ? m_server->password() : m_password;
        settings.connection.driver = test_support::Standin::driver();
        settings.years.closing = 2023;
        return settings;
    }

    void open_window() {
        m_window = std::make_unique<app::frmRiapri>(
            settings(), m_clock,
            app::WindowOptions{m_server->address(), QString::number(m_server->port()), {}});
        m_window->set_message_box_presenter([this](const app::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return run::Answer::Ok;
        });
        m_window->show();
    }

    void press_connetti() { QTest::mouseClick(button("cmdConnetti"), Qt::LeftButton); }

    QPushButton* button(const char* name) {
        return m_window->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    QComboBox* list(const char* name) {
        return m_window->findChild<QComboBox*>(QString::fromUtf8(name));
    }

    void expect_connected() {
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(list("CbAnnoContabile")->currentText(), QStringLiteral("2023"));
        EXPECT_FALSE(list("CbAnnoContabile")->isEnabled());
        EXPECT_TRUE(button("cmd")->isEnabled());
        EXPECT_FALSE(button("cmdConnetti")->isEnabled());
        // New settings would not reach the connection already made.
        EXPECT_FALSE(m_window->findChild<QWidget*>(QStringLiteral("cmdImpostazioni"))->isEnabled());
        EXPECT_EQ(list("cmbAzienda")->currentIndex(), 0);
    }

    void expect_refused(const QString& text) {
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, text);
        EXPECT_EQ(m_boxes[0].title, QStringLiteral("Errore"));
        EXPECT_EQ(m_boxes[0].icon, run::Icon::Critical);
        EXPECT_EQ(m_boxes[0].buttons, run::Buttons::Ok);
        EXPECT_TRUE(list("CbAnnoContabile")->isEnabled());
        EXPECT_FALSE(button("cmd")->isEnabled());
        EXPECT_TRUE(button("cmdConnetti")->isEnabled());
    }

    // What `riapertura --batch --list` prints; it prints nothing on its error stream.
    QString list_in_batch() {
        QTemporaryDir folder;
        const QString config = folder.filePath(QStringLiteral("riapertura.ini"));
        {
            QFile file(config);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[connection]\npassword=\"" + m_server->password().toUtf8() +
                       "\"\ndriver=" + test_support::Standin::driver().toUtf8() +
                       "\n[run]\nclosing_year=2023\n");
            file.close();
            QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        app::CommandLine line;
        line.batch = line.list = true;
        line.server = m_server->address();
        line.port = QString::number(m_server->port());
        line.config = config;
        QString out, err;
        QTextStream out_stream(&out), err_stream(&err);
        EXPECT_EQ(app::run_batch(line, m_clock, out_stream, err_stream), app::kExitDone);
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        return out;
    }

    std::unique_ptr<test_support::Standin> m_server;
    QString m_password; // empty: the server's own
    run::FixedClock m_clock{QDateTime(QDate(2024, 2, 1), QTime(9, 0))};
    std::unique_ptr<app::frmRiapri> m_window;
    std::vector<app::MessageBoxRequest> m_boxes;
};

TEST_F(ConnettiOnAServer, ListsEachCompanyOncePerYearAndSelectsTheClosingYear) {
    create_databases({"ACME#2022", "ACME#2023", "BETA#2023", "BETA#2023#copia"});
    open_window();
    press_connetti();
    // Each company once, of the closing year: the only year it can open from.
    EXPECT_EQ(items(list("cmbAzienda")), (QStringList{"ACME", "BETA"}));
    EXPECT_EQ(items(list("CbAnnoContabile")), (QStringList{"2022", "2023", "2023", "2023"}));
    EXPECT_EQ(list("CbAnnoContabile")->currentIndex(), 1);
    expect_connected();
    EXPECT_TRUE(m_window->cnCondivisa().is_open());
}

TEST_F(ConnettiOnAServer, ReadsDashNamesWhenNoNameHoldsAHash) {
    create_databases({"ACME-2023"});
    open_window();
    press_connetti();
    EXPECT_EQ(items(list("cmbAzienda")), QStringList{"ACME"});
    EXPECT_EQ(items(list("CbAnnoContabile")), QStringList{"2023"});
    expect_connected();
}

TEST_F(ConnettiOnAServer, WithoutADatabaseOfTheClosingYearTheSelectionFails) {
    const struct {
        const char* what;
        QStringList databases;
        QStringList companies, years;
    } cases[] = {
        {"no separator", {"Magazzino"}, {}, {}},
        {"other years only", {"ACME#2021", "BETA#2022"}, {"ACME", "BETA"}, {"2021", "2022"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server = std::make_unique<test_support::Standin>();
        m_boxes.clear();
        create_databases(c.databases);
        open_window();
        press_connetti();
        EXPECT_EQ(items(list("cmbAzienda")), c.companies);
        EXPECT_EQ(items(list("CbAnnoContabile")), c.years);
        expect_refused(run::kInvalidPropertyValue);
    }
}

TEST_F(ConnettiOnAServer, ARetryAfterAFailedSelectionConnects) {
    create_databases({"ACME#2022"});
    open_window();
    press_connetti();
    expect_refused(run::kInvalidPropertyValue);
    ASSERT_TRUE(m_window->cnCondivisa().is_open());

    create_databases({"ACME#2023"});
    m_boxes.clear();
    press_connetti();
    EXPECT_EQ(items(list("CbAnnoContabile")), (QStringList{"2022", "2023"}));
    expect_connected();
}

TEST_F(ConnettiOnAServer, ARefusedLoginShowsTheServersDescription) {
    create_databases({"ACME#2023"});
    m_password = QStringLiteral("Wrong_Pw_1");
    open_window();
    press_connetti();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("Login failed for user 'sa'")))
        << m_boxes[0].text.toStdString();
    EXPECT_FALSE(m_boxes[0].text.contains(m_password));
    expect_refused(m_boxes[0].text);
    EXPECT_EQ(items(list("CbAnnoContabile")).size(), 27);
    EXPECT_FALSE(m_window->cnCondivisa().is_open());
}

TEST_F(ConnettiOnAServer, TheBatchFrontEndListsWhatItFound) {
    create_databases({"ACME#2022", "ACME#2023", "BETA#2023"});
    const QString out = list_in_batch();
    EXPECT_EQ(out, QStringLiteral("ACME, 2022\nACME, 2023\nBETA, 2023\n"));
    EXPECT_FALSE(out.contains(m_server->password()));
}

// A year a reopening left unfinished carries its mark: both front ends say so after it,
// and the window still selects the closing year and offers its companies.
TEST_F(ConnettiOnAServer, BothFrontEndsListAYearLeftUnfinishedAsSuch) {
    create_databases({"ACME#2023", "ACME#2024", "BETA#2023", "BETA#2024"});
    m_server->run_script(QStringLiteral("EXEC [ACME#2024].sys.sp_addextendedproperty @name = "
                                        "N'riapertura', @value = N'incompleta'"));
    EXPECT_EQ(list_in_batch(),
              QStringLiteral("ACME, 2023\nACME, 2024 (incompleta)\nBETA, 2023\nBETA, 2024\n"));
    open_window();
    press_connetti();
    EXPECT_EQ(items(list("cmbAzienda")), (QStringList{"ACME", "BETA"}));
    EXPECT_EQ(items(list("CbAnnoContabile")),
              (QStringList{"2023", "2024 (incompleta)", "2023", "2024"}));
    expect_connected();
}

// A closing year that a reopening left unfinished is no year to open from: it is not
// offered, and when nothing else is, Connetti says why and what to do, not "Invalid
// property value".
TEST_F(ConnettiOnAServer, AClosingYearLeftUnfinishedIsNamedWithWhatToDo) {
    const auto told = [](const QString& company) {
        return QStringLiteral("L'anno 2023 di %1 non è stato completato da una riapertura "
                              "precedente (il database %1#2023 è segnato \"incompleta\"): non "
                              "se ne può aprire l'anno 2024. Ripetere prima la riapertura "
                              "dell'anno 2023 (closing_year=2022 nella sezione [run] delle "
                              "impostazioni), oppure, se l'anno 2023 è stato controllato ed è "
                              "in uso, togliere il segno sul server: \"EXEC [%1#2023].sys."
                              "sp_dropextendedproperty @name = N'riapertura'\"")
            .arg(company);
    };
    const struct {
        const char* what;
        QStringList databases;
        QStringList unfinished;
        QString refusal; // empty: connected
    } cases[] = {
        {"the only closing year", {"ACME#2022", "ACME#2023"}, {"ACME#2023"}, told("ACME")},
        {"two of them",
         {"ACME#2023", "BETA#2023"},
         {"ACME#2023", "BETA#2023"},
         told("ACME") + "\r\n" + told("BETA")},
        {"beside a finished one", {"ACME#2023", "BETA#2023"}, {"ACME#2023"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server = std::make_unique<test_support::Standin>();
        m_boxes.clear();
        create_databases(c.databases);
        for (const QString& database : c.unfinished)
            m_server->run_script(QStringLiteral("EXEC [%1].sys.sp_addextendedproperty @name = "
                                                "N'riapertura', @value = N'incompleta'")
                                     .arg(database));
        open_window();
        press_connetti();
        if (c.refusal.isEmpty()) {
            expect_connected();
            EXPECT_EQ(items(list("cmbAzienda")), QStringList{"BETA"});
        } else {
            expect_refused(c.refusal);
        }
    }
}

// "Prova collegamento" logs in through the chosen driver: what the stand-in answers is what
// the dialog says, and nothing is written by a test.
TEST(SettingsDialogOnAServer, ProvaCollegamentoSaysWhetherTheLoginSucceeded) {
    if (!test_support::Standin::available())
        GTEST_SKIP() << "this build has no stand-in";
    test_support::Standin server;
    QTemporaryDir dir;
    app::ConnectionChoice choice;
    choice.address = server.address();
    choice.port = QString::number(server.port());
    choice.password = server.password();
    choice.driver = test_support::Standin::driver();
    choice.closing_year = 2023;
    const QString path = dir.filePath(QStringLiteral("riapertura.ini"));
    {
        app::SettingsDialog dialog(path, choice, {choice.driver});
        QTest::mouseClick(dialog.test_button(), Qt::LeftButton);
        EXPECT_TRUE(dialog.test_result().startsWith(QStringLiteral("Collegamento riuscito")))
            << dialog.test_result().toStdString();
    }
    choice.password += QStringLiteral("x");
    app::SettingsDialog dialog(path, choice, {choice.driver});
    QTest::mouseClick(dialog.test_button(), Qt::LeftButton);
    EXPECT_TRUE(dialog.test_result().startsWith(QStringLiteral("Collegamento non riuscito: ")))
        << dialog.test_result().toStdString();
    EXPECT_TRUE(dialog.test_result().contains(QStringLiteral("Login failed"), Qt::CaseInsensitive) ||
                dialog.test_result().contains(QStringLiteral("18456")))
        << dialog.test_result().toStdString();
    EXPECT_FALSE(dialog.test_result().contains(choice.password));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
