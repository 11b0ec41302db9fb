#include "app/batch.h"
#include "app/command_line.h"
#include "app/platform.h"
#include "qt_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

QStringList words(const std::vector<const char*>& list) {
    QStringList result;
    for (const char* word : list)
        result << QString::fromUtf8(word);
    return result;
}

TEST(CommandLine, UsageErrors) {
    // A vector, not an initializer_list: the list's array would not outlive this table.
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--bogus"}, "opzione sconosciuta --bogus"},
        {{"--batch"}, "--batch vuole --company NOME oppure --list"},
        {{"--batch", "--yes", "--log"}, "--batch vuole --company NOME oppure --list"},
        {{"--batch", "--company"}, "--company vuole un valore"},
        {{"--company", "ACME"}, "--company, --yes, --log, --rehearsal e --report vanno con --batch"},
        {{"--yes"}, "--company, --yes, --log, --rehearsal e --report vanno con --batch"},
        {{"--batch", "--list", "ACME"}, "argomento inatteso ACME"},
        {{"--rehearsal"}, "--company, --yes, --log, --rehearsal e --report vanno con --batch"},
        {{"--batch", "--list", "--rehearsal"}, "--rehearsal va con --company, non con --list"},
        {{"--batch=yes", "--list"}, "opzione sconosciuta --batch=yes"},
        // The driver would take 65536 + P as P.
        {{"--port", "65536"}, "--port vuole un numero di porta da 1 a 65535, non \"65536\""},
        {{"--port", "66969"}, "--port vuole un numero di porta da 1 a 65535, non \"66969\""},
        {{"--port", "0"}, "--port vuole un numero di porta da 1 a 65535, non \"0\""},
        {{"--port", "-1"}, "--port vuole un numero di porta da 1 a 65535, non \"-1\""},
        {{"--port", "14 33"}, "--port vuole un numero di porta da 1 a 65535, non \"14 33\""},
        {{"--port=1433x"}, "--port vuole un numero di porta da 1 a 65535, non \"1433x\""},
        {{"--port="}, "--port vuole un numero di porta da 1 a 65535, non \"\""},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(expected);
        try {
            app::parse_command_line(words(arguments));
            ADD_FAILURE() << "accepted";
        } catch (const app::UsageError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(expected));
        }
    }
}

TEST(CommandLine, ATemporaryFolderGetsItsClosingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\tmp", "D:\\tmp\\"},   {"D:\\tmp\\", "D:\\tmp\\"}, {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"}, {"\\\\srv\\share", "\\\\srv\\share\\"},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(app::parse_command_line(words({"--temp", given})).temp,
                  QString::fromUtf8(expected));
    }
    EXPECT_EQ(app::parse_command_line(words({"--port", "65535"})).port, QStringLiteral("65535"));
    EXPECT_EQ(app::parse_command_line(words({"--port", "1"})).port, QStringLiteral("1"));
}

TEST(CommandLine, ReadsEveryOption) {
    const app::CommandLine line = app::parse_command_line(
        words({"--batch", "--company", "ACME SRL", "--server", "10.0.0.5", "--port=1500", "--temp",
               "D:\\tmp\\", "--log", "--yes", "--config", "/etc/r.ini"}));
    EXPECT_TRUE(line.batch);
    EXPECT_FALSE(line.list);
    EXPECT_EQ(line.company, QStringLiteral("ACME SRL"));
    EXPECT_EQ(line.server, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(line.port, QStringLiteral("1500"));
    EXPECT_EQ(line.temp, QStringLiteral("D:\\tmp\\"));
    EXPECT_TRUE(line.log);
    EXPECT_TRUE(line.yes);
    EXPECT_EQ(line.config, QStringLiteral("/etc/r.ini"));

    EXPECT_TRUE(app::parse_command_line(words({"--list"})).batch);
    EXPECT_FALSE(app::parse_command_line(words({"--port", "1500"})).batch);
}

TEST(BatchHost, MessageBoxesGoToStandardErrorAndOnlyYesAnswersYes) {
    struct Case {
        bool yes;
        run::Buttons buttons;
        run::Icon icon;
        const char* title;
        run::Answer answer;
        const char* written;
    };
    const Case cases[] = {
        {false, run::Buttons::Ok, run::Icon::Critical, "Errore", run::Answer::Ok,
         "Errore [errore] Prima\nDopo\n"},
        {false, run::Buttons::YesNo, run::Icon::Exclamation, "Tarvin", run::Answer::No,
         "Tarvin [attenzione] Prima\nDopo -> no (--yes per rispondere sì)\n"},
        {true, run::Buttons::YesNo, run::Icon::Exclamation, "Tarvin", run::Answer::Yes,
         "Tarvin [attenzione] Prima\nDopo -> sì\n"},
        {true, run::Buttons::Ok, run::Icon::None, "", run::Answer::Ok,
         "riapertura [messaggio] Prima\nDopo\n"},
    };
    const run::FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        app::CommandLine line;
        line.yes = c.yes;
        QString out, err;
        QTextStream out_stream(&out), err_stream(&err);
        app::BatchHost host(line, clock, out_stream, err_stream);
        EXPECT_EQ(host.ask(QStringLiteral("Prima\r\nDopo"), c.buttons, c.icon,
                           QString::fromUtf8(c.title)),
                  c.answer);
        EXPECT_EQ(err, QString::fromUtf8(c.written));
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(BatchHost, CaptionsGoToStandardOutputLowerCased) {
    const run::FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
    QString out, err;
    QTextStream out_stream(&out), err_stream(&err);
    app::BatchHost host(app::CommandLine{}, clock, out_stream, err_stream);
    host.caption(QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. 1 IN CORSO..."));
    EXPECT_EQ(out, QStringLiteral("ripristino magazzino azienda n. 1 in corso...\n"));
    EXPECT_EQ(host.address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(host.port(), QStringLiteral("1433"));
    EXPECT_EQ(host.temp_folder(), app::platform::default_temp_folder());
}

// On a terminal the progress takes one line of standard error that rewrites itself: the
// bar and the step's words, at most ten times a second but always at a new step and at the
// end of one; a message box or the run's end clears it first.
TEST(BatchHost, TheProgressIsOneSelfUpdatingLineOnATerminal) {
    const run::FixedClock clock(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    QString out, err;
    QTextStream out_stream(&out), err_stream(&err);
    app::BatchHost host(app::CommandLine{}, clock, out_stream, err_stream);
    host.show_progress_line(true);
    host.progress({run::Work::AccountingMovements, 1, 4});
    host.progress({run::Work::AccountingMovements, 2, 4}); // within the tenth of a second
    host.progress({run::Work::AccountingMovements, 4, 4}); // the step's end
    host.progress({run::Work::Backup, 30, 100});           // a new step
    host.ask(QStringLiteral("NON CREO BACKUP"), run::Buttons::Ok, run::Icon::None,
             QStringLiteral("Tarvin"));
    host.caption(QStringLiteral("STO CREANDO I MOVIMENTI CONTABILI..."));
    EXPECT_EQ(err, QStringLiteral("\r[#####...............] Movimenti contabili: movimento 1 di 4\x1b[K"
                                  "\r[####################] Movimenti contabili: movimento 4 di 4\x1b[K"
                                  "\r[######..............] Copia di salvataggio del database in "
                                  "corso: 30%\x1b[K"
                                  "\r\x1b[K"
                                  "Tarvin [messaggio] NON CREO BACKUP\n"));
    EXPECT_EQ(out, QStringLiteral("sto creando i movimenti contabili...\n"));
}

TEST(BatchHost, TheDefaultTemporaryFolderEndsInASeparator) {
#ifdef _WIN32
    EXPECT_EQ(app::platform::default_temp_folder(), QStringLiteral("C:\\WIndows\\Temp\\"));
#else
    EXPECT_EQ(app::platform::default_temp_folder(), QDir::tempPath() + QLatin1Char('/'));
#endif
}

// The real program, for its exit codes.
class Program : public ::testing::Test {
protected:
    struct Result {
        int code;
        QString out, err;
    };
    // unset: variables taken out of this process's environment for the program; set:
    // NAME=VALUE put in.
    Result run(const QStringList& arguments, const QStringList& unset = {},
               const QStringList& set = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RIAPERTURA_CONFIG"), m_config);
        for (const QString& variable : unset)
            environment.remove(variable);
        for (const QString& assignment : set)
            environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                               assignment.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(RIAPERTURA_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(-1));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    void write_config(const QByteArray& content) {
        QFile file(m_config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QFile::setPermissions(m_config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QTemporaryDir m_dir;
    QString m_config = m_dir.filePath(QStringLiteral("riapertura.ini"));
};

TEST_F(Program, UsageErrorsExitWithTwo) {
    for (const QStringList& arguments :
         {words({"--batch"}), words({"--frobnicate"}), words({"--batch", "--company"})}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Result result = run(arguments);
        EXPECT_EQ(result.code, app::kExitUsage);
        EXPECT_TRUE(result.err.contains(QStringLiteral("usage: riapertura")));
    }
}

TEST_F(Program, StopsWithOneWhenTheSettingsOrTheYearForbidIt) {
    const Result missing = run(words({"--batch", "--list"}));
    EXPECT_EQ(missing.code, app::kExitStopped);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("manca il file delle impostazioni ")));

    // A closing year long past: today is never in the year after it.
    write_config("[connection]\npassword=hunter2\n[run]\nclosing_year=2004\n");
    const Result refused = run(words({"--batch", "--company", "ACME", "--yes"}));
    EXPECT_EQ(refused.code, app::kExitStopped);
    EXPECT_TRUE(
        refused.err.contains(QStringLiteral("l'anno 2005 si può aprire solo durante il 2005")))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(QStringLiteral("hunter2")));
}

TEST_F(Program, AConnectionThatCannotBeOpenedStopsWithOne) {
    const int closing = QDate::currentDate().year() - 1;
    write_config("[connection]\npassword=hunter2\n[run]\nclosing_year=" +
                 QByteArray::number(closing) + "\n");
    const Result result = run(words({"--list", "--server", "127.0.0.1", "--port", "1"}));
    EXPECT_EQ(result.code, app::kExitStopped);
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("Errore [errore] ")))
        << result.err.toStdString();
    EXPECT_FALSE(result.err.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(result.out.isEmpty());
}

// What the program answers before it reads any settings: the version, the help, and the
// window asked for where there is no display (Qt would abort with 134).
TEST_F(Program, AnswersVersionHelpAndNoDisplayBeforeAnythingElse) {
    const QStringList no_display = {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                                    QStringLiteral("WAYLAND_DISPLAY")};
    // An X display nobody serves: a socket path that does not exist.
    const QStringList dead_display = {QStringLiteral("DISPLAY=:") +
                                      QString::number(4000 + QCoreApplication::applicationPid() % 1000)};
    struct Case {
        std::vector<const char*> arguments;
        QStringList unset, set;
        int code;
        const char* out; // what standard output starts with; "": empty
        const char* err; // what standard error starts with, in one line; nullptr: empty
    };
    const Case cases[] = {
        {{"--version"}, {}, {}, app::kExitDone, "riapertura " RIAPERTURA_VERSION "\n", nullptr},
        {{"--version"}, no_display, {}, app::kExitDone, "riapertura ", nullptr},
        {{"--help"}, {}, {}, app::kExitDone, "usage: riapertura", nullptr},
        {{"-h"}, no_display, {}, app::kExitDone, "usage: riapertura", nullptr},
        // Asked for alongside other options, they still answer alone.
        {{"--batch", "--list", "--version"}, {}, {}, app::kExitDone, "riapertura ", nullptr},
        {{"--company", "ACME", "-h"}, {}, {}, app::kExitDone, "usage: riapertura", nullptr},
        {{}, no_display, {}, app::kExitUsage, "", "riapertura: nessuno schermo su cui aprire la finestra"},
        {{"--server", "10.0.0.5"}, no_display, {}, app::kExitUsage, "",
         "riapertura: nessuno schermo su cui aprire la finestra"},
        {{}, no_display, dead_display, app::kExitUsage, "",
         "riapertura: la finestra non si può aprire qui ("},
        {{"--version=2"}, {}, {}, app::kExitUsage, "", "riapertura: opzione sconosciuta --version=2"},
    };
    for (const Case& c : cases) {
        const QStringList arguments = words(c.arguments);
        SCOPED_TRACE((arguments.join(' ') + QStringLiteral(" without ") + c.unset.join(' ') +
                      QStringLiteral(" with ") + c.set.join(' '))
                         .toStdString());
        const Result result = run(arguments, c.unset, c.set);
        EXPECT_EQ(result.code, c.code) << result.err.toStdString();
        if (*c.out == '\0')
            EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        else
            EXPECT_TRUE(result.out.startsWith(QString::fromUtf8(c.out))) << result.out.toStdString();
        if (c.err == nullptr) {
            EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        } else {
            EXPECT_TRUE(result.err.startsWith(QString::fromUtf8(c.err)))
                << result.err.toStdString();
            // A window that cannot open is said in one line, with no usage after it.
            if (result.err.contains(QStringLiteral("finestra")))
                EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << result.err.toStdString();
        }
    }
}

TEST(Help, NamesEveryOptionTheExitCodesAndTheSettingsFile) {
    const QString help = app::help_text(QStringLiteral("/home/u/.config/riapertura/riapertura.ini"));
    QFile manual(QStringLiteral(RIAPERTURA_MANUAL));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly)) << RIAPERTURA_MANUAL;
    const QString manual_text = QString::fromUtf8(manual.readAll());
    const QStringList options = app::option_names();
    EXPECT_GE(options.size(), 14);
    for (const QString& option : options) {
        SCOPED_TRACE(option.toStdString());
        // At the start of its line in the list of options ("  -h, --help" for the two).
        const QRegularExpression listed(QStringLiteral("^  (-h, )?") +
                                            QRegularExpression::escape(option) +
                                            QStringLiteral("[ ,]"),
                                        QRegularExpression::MultilineOption);
        EXPECT_TRUE(help.contains(listed)) << "--help lacks it";
        // troff writes each "-" of an option as "\-".
        QString in_troff = option;
        in_troff.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        EXPECT_TRUE(manual_text.contains(in_troff)) << "the manual lacks it";
    }
    for (const int code : {app::kExitDone, app::kExitStopped, app::kExitUsage,
                           app::kExitNotVerified, app::kExitNotGivenBack}) {
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1  ").arg(code))) << code;
        EXPECT_TRUE(manual_text.contains(QStringLiteral(".B %1\n").arg(code))) << code;
    }
    EXPECT_TRUE(help.contains(QStringLiteral("$RIAPERTURA_CONFIG")));
    EXPECT_TRUE(help.contains(QStringLiteral("/home/u/.config/riapertura/riapertura.ini")));
}

} // namespace
