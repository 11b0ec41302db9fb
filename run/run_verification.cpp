#include "run/run_verification.h"

#include <algorithm>
#include <utility>

namespace run {

namespace verification = yearopen::verification;

RunVerification::RunVerification(yearopen::Context& context, QString company, bool rehearsal)
    : m_context(context) {
    verification::Reconciliation r;
    r.company = std::move(company);
    r.rehearsal = rehearsal;
    r.new_year = context.new_year();
    m_result.emplace(std::move(r)); // its time is set when the run reaches its backup
}

void RunVerification::before_backup(const QString& closing_database, const QString& new_database) {
    verification::Reconciliation& r = *m_result;
    r.closing_database = closing_database;
    r.new_database = new_database;
    r.closing_year.emplace();
    // A rehearsal leaves the closing year open to its users: its first snapshot must come
    // before the backup. Otherwise the year is read-only from here on, and the snapshot
    // goes beside the backup.
    if (r.rehearsal)
        take_first_snapshot();
    else
        m_first_snapshot_due = true;
}

void RunVerification::take_first_snapshot() {
    verification::Reconciliation& r = *m_result;
    db::Connection closing;
    m_context.open(closing, r.closing_database);
    r.closing_year->before = verification::take_snapshot(closing);
    r.at = m_context.now();
}

void RunVerification::beside_backup() {
    if (!m_first_snapshot_due)
        return;
    m_first_snapshot_due = false;
    try {
        take_first_snapshot();
    } catch (...) {
        m_beside_failure = std::current_exception();
    }
}

void RunVerification::after_backup() {
    beside_backup(); // when the backup ended before it could start
    if (m_beside_failure)
        std::rethrow_exception(std::exchange(m_beside_failure, nullptr));
}

void RunVerification::company_done(int n, const QString& name) {
    verification::Reconciliation& r = *m_result;
    for (const QString& why : m_context.row_path_reasons)
        if (std::find(r.row_by_row.begin(), r.row_by_row.end(), why) == r.row_by_row.end())
            r.row_by_row.push_back(why);
    const auto check = [&] {
        try {
            db::Connection new_year;
            m_context.open(new_year, r.new_database);
            r.companies.push_back(verification::check_company(new_year, r.closing_database,
                                                              m_context.closing_year, n, name));
        } catch (const db::Error& e) {
            r.failures.push_back(QStringLiteral("azienda n. %1: verifica non eseguita (%2)")
                                     .arg(n)
                                     .arg(e.description()));
        }
    };
    // The closing year's second snapshot, taken by the server while the check runs: after
    // this company's steps, which may be the run's last change. A later company takes it
    // again; a run that does not complete takes it at its end.
    m_last_snapshot.reset();
    bool checked = false;
    try {
        db::Connection closing;
        m_context.open(closing, r.closing_database);
        m_last_snapshot = verification::take_snapshot_beside(closing, [&] {
            checked = true;
            check();
        });
    } catch (const db::Error&) {
        m_last_snapshot.reset(); // taken again at the end
    }
    if (!checked)
        check();
}

std::optional<verification::Reconciliation> RunVerification::finish(bool run_completed) {
    if (!m_result || !m_result->at.isValid())
        return std::nullopt;
    verification::Reconciliation& r = *m_result;
    if (run_completed && m_last_snapshot) {
        r.closing_year->after = std::move(*m_last_snapshot);
        return m_result;
    }
    try {
        db::Connection closing;
        m_context.open(closing, r.closing_database);
        r.closing_year->after = verification::take_snapshot(closing);
    } catch (const db::Error& e) {
        r.closing_year.reset();
        r.failures.push_back(
            QStringLiteral("anno in chiusura: confronto non eseguito (%1)").arg(e.description()));
    }
    return m_result;
}

} // namespace run
