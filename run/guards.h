// What a run holds on the server and must give back however it ends, each held by an object
// that gives it back when it goes out of scope: the run's lock, the closing year read-only,
// the closing year single-user while it is restored, a rehearsal's database, the backup file.
// What could not be given back is collected in one GiveBackReport and told to the operator
// once, when everything has been let go.
#pragma once

#include "db/db.h"
#include "yearopen/context.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace run {

// The instructions for whatever could not be given back, said once ("ATTENZIONE: ...") when
// the report goes out of scope. The guards give back on the run's own session; when that
// fails, on one new session to master that the report opens for all of them.
class GiveBackReport {
public:
    // `closing_year_left`, when given, is set as the report goes: whether the closing year is
    // left read-only or single-user, with an instruction that says what to run.
    explicit GiveBackReport(yearopen::Context& context, bool* closing_year_left = nullptr)
        : m_context(context), m_closing_year_left_out(closing_year_left) {}
    GiveBackReport(const GiveBackReport&) = delete;
    GiveBackReport& operator=(const GiveBackReport&) = delete;
    ~GiveBackReport();

    // A session to master for the guards whose own session failed; throws db::Error when
    // none can be opened.
    db::Connection& fallback();
    // What the operator must do by hand; `closing_year` when it gives the closing year back.
    void add(const QStringList& instructions, bool closing_year = false) {
        m_problems << instructions;
        m_closing_year_left = m_closing_year_left || (closing_year && !instructions.isEmpty());
    }
    // Why it could not be done here: said once, after the last instruction.
    void note(const QString& reason) { m_reason = reason; }

private:
    yearopen::Context& m_context;
    std::optional<db::Connection> m_fallback;
    QStringList m_problems;
    QString m_reason;
    bool m_closing_year_left = false;
    bool* m_closing_year_left_out;
};

// The run's own session on master, holding the run's application lock from construction to
// destruction: the lock ends with the session, however the program ends. It also gives the
// closing year back when the window has closed the shared connection.
class RunLock {
public:
    explicit RunLock(yearopen::Context& context);
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() { m_master.close(); }

    // Opens the session and takes the lock without waiting: false when another session
    // holds it (the session is closed again). Throws db::Error when the server cannot be
    // reached.
    bool take();
    db::Connection& master() { return m_master; }

private:
    yearopen::Context& m_context;
    db::Connection m_master;
};

// Something given back on the server when the guard goes out of scope, unless dismissed
// first: `give_back` does it on a session to master and returns what it could not do;
// `instructions` says what the operator must run when no session works.
class ServerGuard {
public:
    using GiveBack = std::function<QStringList(db::Connection& master)>;
    using Instructions = std::function<QStringList()>;
    // `closing_year`: what it gives back is the closing year's (its users, its writes).
    ServerGuard(RunLock& lock, GiveBackReport& report, GiveBack give_back,
                Instructions instructions, bool closing_year = false);
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;
    ~ServerGuard();
    // Nothing is left to give back: the run did it itself.
    void dismiss() { m_held = false; }

private:
    RunLock& m_lock;
    GiveBackReport& m_report;
    GiveBack m_give_back;
    Instructions m_instructions;
    bool m_closing_year;
    bool m_held = true;
};

// The closing year made read-only by the run from its backup to its end: writable again
// when the guard goes.
class ClosingYearReadOnly : public ServerGuard {
public:
    ClosingYearReadOnly(RunLock& lock, GiveBackReport& report, const QString& closing_database);
};
// The closing year single-user while the restore is under way: given back to its users
// unless the restore ended well (it gives it back itself: dismiss()).
class SingleUserRestore : public ServerGuard {
public:
    SingleUserRestore(RunLock& lock, GiveBackReport& report, const QString& closing_database);
};
// A rehearsal's own database and the backup device its restore registers: dropped when the
// guard goes, the device only when it was not there before the guard.
class RehearsalDatabase : public ServerGuard {
public:
    RehearsalDatabase(RunLock& lock, GiveBackReport& report, const QString& rehearsal_database,
                      const QString& backup_path);
};

// The backup file in the backup folder: deleted when the guard goes (a leftover that cannot
// be deleted is deleted by the next run).
class BackupFile {
public:
    explicit BackupFile(QString path) : m_path(std::move(path)) {}
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;
    ~BackupFile();
    const QString& path() const { return m_path; }
    // Throws RunFailure when it is there and cannot be deleted.
    void remove() const;

private:
    QString m_path;
};

// The mark that the new year is unfinished: set by its restore and kept by every way out of
// the run but its completion, which clears it. Nothing is given back when it goes: a year
// whose run did not complete must stay marked.
class UnfinishedMark {
public:
    UnfinishedMark(RunLock& lock, QString database)
        : m_lock(lock), m_database(std::move(database)) {}
    // Throws db::Error when the server refuses.
    void clear();

private:
    RunLock& m_lock;
    QString m_database;
};

} // namespace run
