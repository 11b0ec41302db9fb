#include "app/run_verification.h"

#include <algorithm>

namespace app {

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
    db::Connection closing;
    m_context.open(closing, closing_database);
    r.closing_year.emplace();
    r.closing_year->before = verification::take_snapshot(closing);
    r.at = m_context.now();
}

void RunVerification::company_done(int n, const QString& name) {
    verification::Reconciliation& r = *m_result;
    for (const QString& why : m_context.row_path_reasons)
        if (std::find(r.row_by_row.begin(), r.row_by_row.end(), why) == r.row_by_row.end())
            r.row_by_row.push_back(why);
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
}

std::optional<verification::Reconciliation> RunVerification::finish() {
    if (!m_result || !m_result->at.isValid())
        return std::nullopt;
    verification::Reconciliation& r = *m_result;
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

} // namespace app
