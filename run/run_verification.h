// The verification of one run: the closing year's snapshot before the backup, each active
// company checked after its steps, and the closing year compared again at the end.
#pragma once

#include "run/run_observer.h"
#include "yearopen/context.h"
#include "yearopen/verification.h"

#include <exception>
#include <optional>

namespace run {

class RunVerification final : public RunObserver {
public:
    RunVerification(yearopen::Context& context, QString company, bool rehearsal = false);

    void before_backup(const QString& closing_database, const QString& new_database) override;
    void beside_backup() override;
    void after_backup() override;
    void company_done(int n, const QString& name) override;

    // The result once the run has returned; nullopt when it never reached its backup.
    // run_completed: the run got to its completion message, so nothing changed after the
    // last company's steps and the snapshot taken beside that company's check is the
    // closing year after the run; otherwise the snapshot is taken now.
    std::optional<yearopen::verification::Reconciliation> finish(bool run_completed);

private:
    void take_first_snapshot();

    yearopen::Context& m_context;
    std::optional<yearopen::verification::Reconciliation> m_result;
    bool m_first_snapshot_due = false;     // to be taken beside the backup
    std::exception_ptr m_beside_failure;   // what failed there, for after_backup
    std::optional<yearopen::verification::Snapshot> m_last_snapshot; // beside the last check
};

} // namespace run
