// The batch front end: what the window runs, without a window. Captions go to standard
// output, message boxes to standard error.
#pragma once

#include "app/command_line.h"
#include "app/settings.h"
#include "host/host.h"
#include "server/discovery.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <functional>
#include <vector>

namespace app {

inline const QString kDefaultAddress = QStringLiteral("127.0.0.1");
inline const QString kDefaultPort = QStringLiteral("1433");

class BatchHost final : public run::Host {
public:
    BatchHost(const CommandLine& line, const run::Clock& clock, QTextStream& out, QTextStream& err);

    void caption(const QString& text) override;
    void company(const QString&) override {} // standard output holds the captions alone
    void step_done(run::Step, bool) override {}
    // On one self-updating line of standard error, when that is a terminal.
    void progress(const run::Progress& progress) override;
    // Written as its title, icon and text; a question is answered Yes only with --yes.
    run::Answer ask(const QString& text, run::Buttons buttons, run::Icon icon,
                    const QString& title) override;
    void process_events() override {}
    void busy(bool) override {}
    void offer_run(bool enabled) override { m_run_enabled = enabled; }
    QString address() const override { return m_address; }
    QString port() const override { return m_port; }
    QString temp_folder() const override { return m_temp_folder; }
    const run::Clock& clock() const override { return m_clock; }
    void close_window() override { m_closed = true; }
    void end_program() override { m_closed = true; }
    bool closed() const override { return m_closed; }

    bool run_enabled() const { return m_run_enabled; }
    // Where each caption goes besides standard output, with --log: the run log.
    void set_log(std::function<void(const QString&)> log) { m_log = std::move(log); }
    // The progress line, for tests: standard error is taken to be a terminal, and
    // standard output to be another place.
    void show_progress_line(bool shown) { m_progress_line = shown; }
    void clear_progress_line();

private:
    QString m_address, m_port, m_temp_folder;
    bool m_yes;
    const run::Clock& m_clock;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_run_enabled = false;
    bool m_closed = false;
    std::function<void(const QString&)> m_log;
    bool m_progress_line;      // standard error is a terminal
    bool m_shared_terminal;    // ... and so is standard output: captions clear the line first
    bool m_line_shown = false; // the line is on the terminal now
    run::Work m_line_work = run::Work::None;
    QElapsedTimer m_line_drawn; // at most ten redraws a second
};

// The two lists of the window, kept side by side.
class BatchLists final : public server::DatabaseLists {
public:
    void clear() override { m_databases.clear(); }
    void add(const server::CompanyYear& database) override { m_databases.push_back(database); }
    void select_first() override {}
    bool select_year(const QString& year) override;
    const std::vector<server::CompanyYear>& databases() const { return m_databases; }

private:
    std::vector<server::CompanyYear> m_databases;
};

// Runs the batch front end for a parsed command line; returns the exit code.
int run_batch(const CommandLine& line, const run::Clock& clock, QTextStream& out, QTextStream& err);

} // namespace app
