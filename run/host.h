// The run's interface: the window as the run sees it (Host), with its clock and the two years.
// Three implementations of Host: the window, the batch front end, and the tests' scripted
// host. Header only and free of widgets, so that server/ (the backup and the restore report
// through it), the core and the batch front end can all use it.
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

class Host {
public:
    virtual ~Host() = default;

    // The caption of the progress label lblArt; feeds the event list and the run log.
    virtual void set_caption(const QString& text) = 0;
    // The caption of lblAzienda, the company being processed.
    virtual void set_company(const QString& name) = 0;
    virtual void set_step(Step step, bool ticked) = 0;
    // The progress bar. Cheap to call once per row: hosts show it at their own pace.
    virtual void set_progress(const Progress& progress) { (void)progress; }
    // A modal message box. An empty title means "no title of its own": the application's
    // name stands in for it.
    virtual Answer message_box(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) = 0;
    virtual void process_events() = 0;
    virtual void set_busy(bool busy) = 0;
    virtual void set_run_enabled(bool enabled) = 0;                 // the ESEGUI button
    virtual void set_close_enabled(bool enabled) { (void)enabled; } // the Chiudi button
    virtual void set_years_read_only() {} // txtDbNew and txtDbOld, once the run is Running

    // The window's texts as they stand now.
    virtual QString address() const = 0;
    virtual QString port() const = 0;
    virtual QString temp_folder() const = 0;

    virtual const Clock& clock() const = 0;

    virtual void close_window() = 0; // runs the closing handler
    virtual void end_program() = 0;  // ends at once, without the closing handler
    // True once the window has closed (or the program has been told to end): a running
    // step stops at its next step boundary.
    virtual bool closed() const = 0;
};

} // namespace run
