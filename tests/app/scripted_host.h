// A host for tests: answers message boxes from a script and records what the steps show.
#pragma once

#include "host/host.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <vector>

namespace testing_host {

struct Box {
    QString text;
    run::Buttons buttons;
    run::Icon icon;
    QString title;
    bool operator==(const Box&) const = default;
};

class ScriptedHost final : public run::Host {
public:
    explicit ScriptedHost(QDate today = QDate(2024, 6, 1));

    // The answers to the next Yes/No questions, in order; an unscripted question is answered
    // No, so that a test never goes further than it meant to.
    void answer(std::initializer_list<run::Answer> answers);

    void caption(const QString& text) override { captions.push_back(text); }
    void company(const QString& name) override { companies.push_back(name); }
    void step_done(run::Step step, bool ticked) override { steps[step] = ticked; }
    void progress(const run::Progress& p) override { progress_shown.push_back(p); }
    run::Answer ask(const QString& text, run::Buttons buttons, run::Icon icon,
                    const QString& title) override;
    void process_events() override { ++events_processed; }
    void busy(bool value) override { is_busy = value; }
    void offer_run(bool enabled) override { run_enabled = enabled; }
    void offer_close(bool enabled) override { close_enabled = enabled; }
    QString address() const override { return address_text; }
    QString port() const override { return port_text; }
    QString temp_folder() const override { return temp_text; }
    const run::Clock& clock() const override { return other_clock ? *other_clock : fixed_clock; }
    void close_window() override { window_closed = true; }
    void end_program() override { program_ended = true; }
    bool closed() const override { return window_closed || program_ended; }

    QString address_text = QStringLiteral("127.0.0.1");
    QString port_text = QStringLiteral("1433");
    QString temp_text = QStringLiteral("C:\\WIndows\\Temp\\");
    run::FixedClock fixed_clock;
    const run::Clock* other_clock = nullptr; // in place of fixed_clock when set

    std::vector<Box> boxes;
    QStringList captions;
    QStringList companies;
    std::map<run::Step, bool> steps;
    std::vector<run::Progress> progress_shown;
    int events_processed = 0;
    bool is_busy = false;
    bool run_enabled = false;
    bool close_enabled = true;
    bool window_closed = false;
    bool program_ended = false;

private:
    std::deque<run::Answer> m_answers;
};

} // namespace testing_host
