// The reopening run behind ESEGUI: the confirmation, the closing year's backup, its
// restore as the new year's database, and the per-company steps for company slots 1 to 5.
// The window and the batch front end run it through the same Host.
//
// Its flow: start() asks for the confirmation; run() takes the run's lock; run_locked()
// reads the preflight and decides on it, makes the closing year read-only, backs it up,
// restores it as the new year and walks the company steps' table for each active slot;
// finish() clears the new year's unfinished mark and says so. Whatever it holds on the
// server is held by a guard (run/guards.h), given back as the guard goes out of scope, and
// what could not be given back is said once at the end. A window that closes under the run
// stops it with run::Stopped, caught once, in run_locked().
#pragma once

#include "db/db.h"
#include "run/run_observer.h"
#include "server/backup_restore.h"
#include "server/company_year.h"
#include "yearopen/context.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace run {

class RunLock;
class BackupFile;
class UnfinishedMark;
class ClosingYearReadOnly;
struct Preflight;

// The company part of a database name as the company list shows it. A text that is exactly
// one of the companies the listing found is that company, whole; any other text is cut before
// its first "(ID" and loses its surrounding blanks.
QString company_part(const QString& company_text, const QStringList& companies_listed);

class ReopeningRun {
public:
    enum class Outcome {
        Declined,   // the operator answered No: nothing has changed
        NotStarted, // stopped before the backup or at the backup or restore: still Connected
        Failed,     // stopped by the general failure handler after the restore
        Closed,     // the window closed, or the program was ended, while the run was going
        Completed,  // the completion message has been shown
    };

    // open_log opens the run log when "Crea file Log" is ticked (it throws
    // db::Error with a message for the operator when the file cannot be opened).
    ReopeningRun(yearopen::Context& context, db::Connection& shared_connection,
                 std::function<bool()> log_requested, std::function<void()> open_log);

    // What ESEGUI does (the window's cmd_Click): the company as its list shows it, the
    // closing year as the year list shows it, and the companies the listing found.
    Outcome start(const QString& company_text, const QString& closing_year_text,
                  const QStringList& companies_listed);
    // Follows the run from then on (the verification); none by default.
    void set_observer(RunObserver* observer) { m_observer = observer; }
    // A rehearsal ("Prova") opens the year into a database of its own, which it drops at the
    // end with the backup device it registered; it disconnects nobody and leaves the closing
    // year as it is.
    void set_rehearsal(bool rehearsal) { m_rehearsal = rehearsal; }
    // The rehearsal's database for a new year's name.
    static QString rehearsal_database(const QString& new_database);
    // The last run could not give the closing year back (it is left read-only or
    // single-user): its box said what to run.
    bool closing_year_left() const { return m_closing_year_left; }

private:
    // The two years of this run.
    struct Years {
        server::CompanyYear closing;
        QString closing_database;
        QString new_database; // the rehearsal's own for a rehearsal
    };

    Outcome run(const Years& years);
    Outcome run_locked(RunLock& lock, const Years& years);
    // Decides on what the preflight found: false when the run must not start (the reason
    // has been shown). Throws RunFailure for a closing year left single-user.
    bool may_start(RunLock& lock, const Preflight& found, const Years& years);
    // The steps' table, walked for each company slot.
    void run_companies(const Years& years);
    // The end of a run whose steps all went: the completion message.
    Outcome finish(const Years& years, UnfinishedMark& mark, const BackupFile& backup_file,
                   RunLock& lock, std::optional<ClosingYearReadOnly>& read_only);
    // Acts on how a step ended, the one place that does: throws Stopped when the run stops
    // there, and RunFailure when the step met a time-out (the server may be stalled).
    void carry_on(const yearopen::StepResult& result);
    // Whether the backup or the restore ended Done. A failure has been shown (`refusal`,
    // "NON CREO BACKUP"); a time-out throws RunFailure and a closed window Stopped.
    bool copy_done(server::CopyEnd end, const QString& refusal);
    // What the run is doing, and on which database, for a time-out's message.
    void at(const QString& step, const QString& database);
    // The new year is there and finished: said, with the closing year given back if a run
    // left it read-only. Returns false.
    bool refuse_finished_year(RunLock& lock, const Years& years);
    // No file of the new year's names already on the server, and the temporary folder there:
    // false (said) otherwise.
    bool files_free(RunLock& lock, const Years& years);
    QString backup_path() const;

    yearopen::Context& m_context;
    db::Connection& m_shared; // the window's (cnCondivisa), on master: the backup and the restore
    std::function<bool()> m_log_requested;
    std::function<void()> m_open_log;
    bool m_rehearsal = false;
    QString m_new_year_name; // the new year's name, which only a finished year has
    QString m_working; // the database the run restores and works on until it is finished
    bool m_closing_year_left = false; // the last run's report said so
    QString m_step; // what the run is doing, for a time-out's message
    QString m_step_database;
    int m_failures = 0; // reported by the steps, which went on from them
    RunObserver* m_observer = nullptr;
};

} // namespace run
