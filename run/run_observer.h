// What follows a run from outside it: told before the backup and after each active
// company's steps, and free to read the server then (the verification does).
#pragma once

#include <QString>

namespace run {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Before the closing year's backup. May throw db::Error: the run stops untouched.
    virtual void before_backup(const QString& closing_database, const QString& new_database) = 0;
    // While the server works on the backup of a closing year that cannot change meanwhile
    // (read-only from before before_backup to the end of the run): work that can go beside
    // it, on this thread and on connections of its own. Must not throw.
    virtual void beside_backup() {}
    // Once the backup is made. May throw db::Error (what failed beside the backup): the run
    // stops before the restore, with nothing changed but the backup file.
    virtual void after_backup() {}
    // After company slot n's steps and its message; name is its Ragione_Sociale1.
    virtual void company_done(int n, const QString& name) = 0;
};

} // namespace run
