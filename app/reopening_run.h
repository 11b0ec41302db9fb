// The reopening run behind ESEGUI: the confirmation, the closing year's backup, its
// restore as the new year's database, and the per-company steps for company slots 1 to 5.
// The window and the batch front end run it through the same Host.
#pragma once

#include "app/run_observer.h"
#include "db/db.h"
#include "server/backup_restore.h"
#include "yearopen/context.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace app {

// The company part of a database name as the company list shows it. A text that is exactly
// one of the companies the listing found is that company, whole; any other text is cut before
// its first "(ID" and loses its surrounding blanks.
QString company_part(const QString& company_text, const QStringList& companies_listed);
// The company part of a database name: the text before its last "#".
QString company_of(const QString& database);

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
    Outcome run(const QString& closing_database, const QString& new_database);
    Outcome run_locked(const QString& closing_database, const QString& new_database);
    Outcome process_companies(const QString& closing_database, const QString& new_database);
    // What this run may start from: false when it must stop (the reason has been shown).
    bool ready_to_start(const QString& closing_database, const QString& new_database);
    // The way out of every run that got past its confirmation: the closing year back to
    // its users and the backup file gone, whatever happened.
    void clean_up(const QString& closing_database, const QString& new_database);
    // What clean_up does on a session of master; the operator's instructions for what it
    // could not do.
    QStringList give_back(db::Connection& master, const QString& closing_database,
                          const QString& new_database);
    // Acts on how a step ended, the one place that does: false when the run stops there.
    // Throws when the step met a time-out (the server may be stalled).
    bool carry_on(const yearopen::StepResult& result, const QString& database);
    // Where the run goes when the backup or the restore on `database` did not end Done:
    // `refusal` follows a failure ("NON CREO BACKUP"); a time-out throws, as in the steps.
    Outcome copy_stopped(server::CopyEnd end, const QString& database, const QString& refusal);
    QString backup_path() const;
    void delete_backup_file() const;

    yearopen::Context& m_context;
    db::Connection& m_shared; // the window's (cnCondivisa), on master: the backup and the restore
    std::function<bool()> m_log_requested;
    std::function<void()> m_open_log;
    // The run's own session on master: it holds the run's lock for the whole run and
    // gives the closing year back even when the window has closed the shared connection.
    db::Connection m_control;
    bool m_rehearsal = false;
    bool m_single_user_attempted = false; // the restore has been called, not yet ended well
    bool m_read_only_attempted = false;   // the closing year has been made read-only
    bool m_rehearsal_restore_attempted = false;
    bool m_device_was_registered = false; // before the rehearsal's restore
    bool m_closing_year_left = false;
    QString m_step;                       // what the run is doing, for a time-out's message
    QString m_step_database;
    int m_failures = 0; // reported by the steps, which went on from them
    RunObserver* m_observer = nullptr;
};

} // namespace app
