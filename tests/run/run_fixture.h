// The reopening run driven through the real window, offscreen, against the suite's
// stand-in: closing-year databases of the product's schema with five company slots, a window
// per start of the program, its boxes recorded and answered as the operator would.
#pragma once

#include "app/frmRiapri.h"
#include "company_fixture.h"
#include "tests/support/batch_harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Which of the window's controls the operator can use.
struct WindowState {
    bool connetti = false;
    bool years = false;
    bool esegui = false;
    bool chiudi = false;
    bool operator==(const WindowState&) const = default;
};
inline constexpr WindowState kConnected{false, false, true, true};
inline constexpr WindowState kRunning{false, false, false, false};
inline constexpr WindowState kFinished{false, false, false, true};

void PrintTo(const WindowState& state, std::ostream* os);

// A box as it was shown, with the window as it stood then.
struct ShownBox {
    app::MessageBoxRequest request;
    WindowState state;
    bool busy = false; // the hourglass was on
};

// Makes a folder the current one for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString m_previous;
};

class RunSuite : public CompanySuite {
protected:
    void SetUp() override;
    void TearDown() override;

    // <company>#2023 with the company slots 1 to 5 named "<company> <n>", those listed
    // active; one article with a stock of 5 in deposit 01 and the counters row.
    QString closing_year(const QString& company, std::initializer_list<int> active);

    // A new window, as a new start of the program, pointed at the suite's server and at the
    // test's temporary folder.
    app::frmRiapri& open_window();
    // Connetti, then the company picked in its list.
    void connect_to(const QString& company);
    void press_esegui();
    void type_temp_folder(const QString& text);
    // A fresh temporary folder is the program's current one until the test ends; returns
    // its path.
    QString use_temporary_current_folder();
    void tick_log(bool ticked);
    // Runs `act` while the window takes its events for the n-th time from now: the
    // operator's hand at a given row of a step.
    void at_event_pass(int n, std::function<void()> act);
    // The same, counted from the moment the event list gets `caption` (as it shows it,
    // lower-cased). The backup and the restore take events for as long as they last, so a
    // count meant for a step starts at one of its captions, not at a box before them.
    void at_event_pass_after(const QString& caption, int n, std::function<void()> act);

    template <typename W> W* find(const char* name) const {
        W* widget = window->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QStringList events() const;    // lstEventi, top to bottom
    WindowState state() const;     // as it stands now
    QStringList ticked() const;    // the step boxes ticked now, in their order
    QString company_shown() const; // lblAzienda
    QStringList texts_shown() const;
    bool database_exists(const QString& name);
    // The backup file in the test's folder.
    QString backup_file() const { return folder() + QStringLiteral("RIAPERTURA.bak"); }
    // The test's temporary folder as typed, with its closing separator.
    QString folder() const { return temp.path() + QLatin1Char('/'); }

    // The batch front end run in this process, on the host's clock, against the suite's
    // server, with the test's folder and a settings file of its own closing `closing`.
    struct BatchRun {
        int code = -1;
        QString out, err; // standard output and error
    };
    BatchRun run_batch_here(const QString& company, int closing, bool log = false);

    // Called with each box before it is answered: the operator's hand during the run.
    std::function<void(const app::MessageBoxRequest&)> on_box;
    run::Answer confirm = run::Answer::Yes; // the answer to the confirmation
    // The backup's and the restore's time-out of the windows opened from now; 0: the default.
    int backup_timeout_s = 0;
    std::vector<ShownBox> shown;
    int program_ends = 0;
    QTemporaryDir temp;
    std::unique_ptr<app::frmRiapri> window;

private:
    std::optional<test_support::SettingsFile> m_settings;
    std::unique_ptr<QTemporaryDir> m_current;
    std::unique_ptr<CurrentFolder> m_here;
};

// The confirmation's text, and the start of the general failure's.
inline const QString kConfirmation =
    QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\nContinuare?");
inline const QString kGeneralError = QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ");

// The captions one active company n sets, lower-cased, as the event list shows them.
QStringList company_events(int n);
// The first of them: the first caption after the restore.
QString first_company_event(int n);
