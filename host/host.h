// The run's interface to whoever shows it (Host), with its clock, the two years, its steps and
// its progress. Three implementations of Host: the window, the batch front end, and the
// tests' scripted host. Header only and free of widgets, so that server/ (the backup and the
// restore report through it), the steps and the run can all use it.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <utility>

namespace run {

enum class Icon { None, Information, Exclamation, Critical };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// The five step ticks of the status frame, in the order of the run.
enum class Step {
    Copia,
    RipristinoMagazzino,
    Inizializzazione,
    CreazioneMagazzino,
    CreazioneMovimContabili
};

// Today and now, injectable so that the year gate and the timestamps can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still at the moment it is given.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }

private:
    QDateTime m_at;
};

// The two years of the year change: the closing year and the one after it.
struct Years {
    int closing = 2023;
    int opening() const { return closing + 1; }
    QString closing_text() const { return QString::number(closing); }
    QString opening_text() const { return QString::number(opening()); }
    // The new year's first and last day, both inclusive: Connetti is allowed only then.
    bool in_opening_year(const QDate& day) const {
        return day >= QDate(opening(), 1, 1) && day <= QDate(opening(), 12, 31);
    }
};

// What the progress bar shows: the work under way and how far it has got.
enum class Work {
    None,               // no bar
    Backup,             // percent of the closing year's backup
    Restore,            // percent of its restore as the new year
    Articles,           // articles recomputed of the register's
    OpeningStock,       // articles whose opening stock has been written, of the register's
    AccountingMovements // accounting movements copied of the closing year's
};

struct Progress {
    Work work = Work::None;
    std::int64_t done = 0;
    std::int64_t total = 0; // 0: not known
};

// The window closed (or the program was told to end) while the run was going: thrown where
// the run finds it out, and caught once, by the run, which then just stops.
struct Stopped {};

// Whoever shows the run: the window, the batch front end, or a test's scripted host. The run
// tells it what is under way and asks it what the operator decides; how that looks is the
// host's own affair.
class Host {
public:
    virtual ~Host() = default;

    // What the run is doing now, one line (the window's lblArt); every caption goes to the
    // event list and the run log.
    virtual void caption(const QString& text) = 0;
    // The company being processed (lblAzienda).
    virtual void company(const QString& name) = 0;
    // One of the run's five steps done (ticked) or not yet (the status frame).
    virtual void step_done(Step step, bool ticked) = 0;
    // How far the work under way has got. Cheap to call once per row: hosts show it at their
    // own pace.
    virtual void progress(const Progress& progress) { (void)progress; }
    // A question or a notice the operator must answer before the run goes on (a modal
    // message box). An empty title means "no title of its own": the application's name
    // stands in for it.
    virtual Answer ask(const QString& text, Buttons buttons, Icon icon, const QString& title) = 0;
    // A notice: asked with OK as its only answer.
    void tell(const QString& text, Icon icon, const QString& title) {
        ask(text, Buttons::Ok, icon, title);
    }
    // Lets the host handle what is waiting for it (the window repaints, takes a click).
    virtual void process_events() = 0;
    // The run is going (the window shows the busy cursor), or no longer.
    virtual void busy(bool busy) = 0;
    // Whether the operator may start a run now (ESEGUI) or close the program (Chiudi).
    virtual void offer_run(bool offered) = 0;
    virtual void offer_close(bool offered) { (void)offered; }
    // The two years can no longer change (txtDbNew and txtDbOld), once the steps have begun.
    virtual void fix_years() {}

    // The server and the backup folder as the operator has set them now.
    virtual QString address() const = 0;
    virtual QString port() const = 0;
    virtual QString temp_folder() const = 0;

    virtual const Clock& clock() const = 0;

    virtual void close_window() = 0; // runs the closing handler
    virtual void end_program() = 0;  // ends at once, without the closing handler
    // True once the window has closed (or the program has been told to end): a running
    // step stops at its next step boundary.
    virtual bool closed() const = 0;
    // Throws Stopped once closed() is true.
    void stop_if_closed() const {
        if (closed())
            throw Stopped{};
    }
};

} // namespace run
