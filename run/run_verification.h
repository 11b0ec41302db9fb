// The verification of one run: the closing year's snapshot before the backup, each active
// company checked after its steps, and the closing year compared again at the end.
#pragma once

#include "run/run_observer.h"
#include "yearopen/context.h"
#include "yearopen/verification.h"

#include <optional>

namespace run {

class RunVerification final : public RunObserver {
public:
    RunVerification(yearopen::Context& context, QString company, bool rehearsal = false);

    void before_backup(const QString& closing_database, const QString& new_database) override;
    void company_done(int n, const QString& name) override;

    // The result once the run has returned; nullopt when it never reached its backup.
    std::optional<yearopen::verification::Reconciliation> finish();

private:
    yearopen::Context& m_context;
    std::optional<yearopen::verification::Reconciliation> m_result;
};

} // namespace run
