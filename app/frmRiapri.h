// The program's one window: the operator's inputs, the Connetti step, and the progress
// display through which the steps of the run report.
#pragma once

#include "app/message_box.h"
#include "app/run_log.h"
#include "app/settings.h"
#include "db/db.h"
#include "host/host.h"
#include "server/discovery.h"
#include "yearopen/verification.h"

#include <QTimer>
#include <QWidget>

class QToolButton;
#include <memory>

namespace Ui {
class frmRiapri;
}

namespace app {

// What the window starts with besides its own defaults.
struct WindowOptions {
    QString address;     // empty: the default "127.0.0.1"
    QString port;        // empty: the default "1433"
    QString temp_folder; // empty: the default (platform::default_temp_folder())
};

class frmRiapri final : public QWidget, public run::Host {
public:
    frmRiapri(run::Settings settings, const run::Clock& clock, WindowOptions options = {},
              QWidget* parent = nullptr);
    ~frmRiapri() override;

    // Tests show their own boxes; by default the window runs them modally. A presenter set
    // here also takes the report's place, until set_report_presenter gives one of its own.
    void set_message_box_presenter(MessageBoxPresenter presenter);
    // What ending the program does; by default it leaves the event loop.
    void set_program_end(std::function<void()> end);
    // How the verification report is shown at the end of a run; by default the report
    // dialog, modally. pdf: the file written beside the run log, or "" when none was.
    using ReportPresenter = std::function<void(const yearopen::verification::Reconciliation&,
                                               const QString& pdf)>;
    void set_report_presenter(ReportPresenter presenter);

    // run::Host
    void caption(const QString& text) override;
    void company(const QString& name) override;
    void step_done(run::Step step, bool ticked) override;
    void progress(const run::Progress& progress) override;
    void fix_years() override;
    run::Answer ask(const QString& text, run::Buttons buttons, run::Icon icon,
                    const QString& title) override;
    void process_events() override;
    void busy(bool busy) override;
    void offer_run(bool enabled) override;
    void offer_close(bool enabled) override;
    QString address() const override;
    QString port() const override;
    QString temp_folder() const override;
    const run::Clock& clock() const override { return m_clock; }
    void close_window() override;
    void end_program() override;
    bool closed() const override { return m_closed; }

    db::Connection& cnCondivisa() { return m_cnCondivisa; }
    const run::Settings& settings() const { return m_settings; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class ComboLists;

    void Form_Load(const WindowOptions& options);
    void cmdConnetti_Click();
    void list_companies_of_the_closing_year();
    void cmd_Click();
    void cmdChiudi_Click();
    // The "Impostazioni di collegamento" dialog, before Connetti; what it saves is read back.
    void cmdImpostazioni_Click();
    void show_years();
    void Form_QueryUnload();
    void lblArt_Change();
    void open_log();
    void show_report(const yearopen::verification::Reconciliation& result);
    // The caption and the progress are shown at most 30 times a second, however often the
    // steps set them: a repaint costs far more than a row.
    void schedule_display();
    void show_display();

    std::unique_ptr<Ui::frmRiapri> m_ui;
    std::unique_ptr<ComboLists> m_lists;
    run::Settings m_settings;
    const run::Clock& m_clock;
    MessageBoxPresenter m_presenter;
    std::function<void()> m_end_program;
    ReportPresenter m_report_presenter;

    QToolButton* m_settings_button = nullptr;
    db::Connection m_cnCondivisa;
    RunLog m_log; // open from the first run that asks for it to the end of the program

    QString m_caption; // of lblArt, as last set; the label shows it at the display's pace
    run::Progress m_progress;
    QTimer m_display;

    bool m_busy = false;
    bool m_connecting = false;
    bool m_running = false; // ESEGUI's run is in progress
    bool m_closed = false;
    bool m_ending = false; // Chiudi: the closing handler does not run
};

} // namespace app
