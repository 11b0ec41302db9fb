#include "run/guards.h"

#include "run/connetti.h"
#include "run/run_failure.h"
#include "server/run_safety.h"

#include <QFile>

namespace run {

GiveBackReport::~GiveBackReport() {
    if (m_closing_year_left_out)
        *m_closing_year_left_out = m_closing_year_left;
    if (m_problems.isEmpty())
        return;
    if (!m_reason.isEmpty())
        m_problems.last() += QStringLiteral(" (") + m_reason + QLatin1Char(')');
    try {
        m_context.host.tell(QStringLiteral("ATTENZIONE: ") +
                                m_problems.join(QStringLiteral("\r\nATTENZIONE: ")),
                            Icon::Critical, QStringLiteral("Tarvin"));
    } catch (...) {
        // The window is gone: there is nobody left to tell.
    }
}

db::Connection& GiveBackReport::fallback() {
    if (!m_fallback) {
        m_fallback.emplace();
        m_context.open(*m_fallback, kMasterDatabase);
    } else if (!m_fallback->is_open()) {
        // It could not be opened for a guard before: not tried again.
        m_context.open(*m_fallback, kMasterDatabase);
    }
    return *m_fallback;
}

RunLock::RunLock(yearopen::Context& context) : m_context(context) {}

bool RunLock::take() {
    try {
        m_context.open(m_master, kMasterDatabase);
        if (server::take_run_lock(m_master))
            return true;
    } catch (const db::Error&) {
        m_master.close();
        throw;
    }
    m_master.close();
    return false;
}

ServerGuard::ServerGuard(RunLock& lock, GiveBackReport& report, GiveBack give_back,
                         Instructions instructions, bool closing_year)
    : m_lock(lock), m_report(report), m_give_back(std::move(give_back)),
      m_instructions(std::move(instructions)), m_closing_year(closing_year) {}

ServerGuard::~ServerGuard() {
    if (!m_held)
        return;
    try {
        try {
            m_report.add(m_give_back(m_lock.master()), m_closing_year);
        } catch (const db::Error&) {
            // The run's session may be what failed: a new one tries again.
            m_report.add(m_give_back(m_report.fallback()), m_closing_year);
        }
    } catch (const db::Error& e) {
        m_report.add(m_instructions(), m_closing_year);
        m_report.note(e.description());
    } catch (...) {
        m_report.add(m_instructions(), m_closing_year);
    }
}

ClosingYearReadOnly::ClosingYearReadOnly(RunLock& lock, GiveBackReport& report,
                                         const QString& closing_database)
    : ServerGuard(
          lock, report,
          [closing_database](db::Connection& master) {
              if (server::is_read_only(master, closing_database) &&
                  !server::give_back_read_write(master, closing_database))
                  return QStringList{server::read_write_instruction(closing_database)};
              return QStringList{};
          },
          [closing_database] {
              return QStringList{server::read_write_instruction(closing_database)};
          },
          true) {}

SingleUserRestore::SingleUserRestore(RunLock& lock, GiveBackReport& report,
                                     const QString& closing_database)
    : ServerGuard(
          lock, report,
          [closing_database](db::Connection& master) {
              if (server::user_access(master, closing_database) == QLatin1String("SINGLE_USER") &&
                  !server::give_back_multi_user(master, closing_database))
                  return QStringList{server::multi_user_instruction(closing_database)};
              return QStringList{};
          },
          [closing_database] {
              return QStringList{server::multi_user_instruction(closing_database)};
          },
          true) {}

RehearsalDatabase::RehearsalDatabase(RunLock& lock, GiveBackReport& report,
                                     const QString& rehearsal_database, const QString& backup_path)
    : ServerGuard(
          lock, report,
          // Read before the restore registers it: the device stays only when it was there
          // before.
          [rehearsal_database, backup_path,
           device_was_registered =
               server::device_registered(lock.master(), backup_path)](db::Connection& master) {
              if (server::database_exists(master, rehearsal_database))
                  server::drop_database(master, rehearsal_database);
              if (!device_was_registered && server::device_registered(master, backup_path))
                  server::drop_device(master, backup_path);
              return QStringList{};
          },
          [=] {
              return QStringList{
                  QStringLiteral("il database di prova %1 e il dispositivo di backup "
                                 "%2 vanno eliminati dal server")
                      .arg(rehearsal_database, backup_path)};
          }) {}

BackupFile::~BackupFile() {
    try {
        remove();
    } catch (...) {
        // Nothing more can be done here: a leftover file is deleted by the next run.
    }
}

void BackupFile::remove() const {
    // The server writes the file; it is only here when the server runs on this machine.
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        throw RunFailure(QStringLiteral("impossibile cancellare il file %1").arg(m_path));
}

void UnfinishedMark::clear() {
    server::clear_unfinished(m_lock.master(), m_database);
}

} // namespace run
