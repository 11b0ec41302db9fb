// What the run reads of the server before it changes anything, in one value: the state of
// the closing year and of the new year, and the rights of the login in the closing year.
// The run decides on it alone whether and how it may start (ReopeningRun); a new
// precondition is a new member here, read in read_preflight(), and decided on there.
#pragma once

#include "db/db.h"
#include "server/permissions.h"

#include <QString>
#include <optional>

namespace run {

// One year's database as the server has it.
struct YearState {
    bool exists = false;
    QString user_access; // "MULTI_USER", "SINGLE_USER", "RESTRICTED_USER"; empty when absent
    bool read_only = false;
    // It carries the mark of a reopening that did not complete. Read only where it decides
    // something: not of a closing year that another session holds single-user (it cannot be
    // read then), nor of a rehearsal's own database (replaced whatever it holds).
    bool unfinished = false;
    bool single_user() const { return user_access == QLatin1String("SINGLE_USER"); }
};

struct Preflight {
    server::RightsCheck rights; // in the closing year; none missing when `missing` is empty
    YearState closing;
    // Why the closing year's CONTATORI cannot say which row is the counters' (the steps
    // could number from one row and write another); read of a closing year that is neither
    // held single-user nor unfinished.
    std::optional<QString> counter_row_refusal;
    YearState opening; // the new year's database (a rehearsal's own one for a rehearsal)
};

// Reads the preflight: the rights on `shared_connection` (the window's, open on master), the
// two years' states on `master` (the run's own session), both years in one request to
// sys.databases and each mark from its own database. Throws db::Error when the server
// cannot be asked.
Preflight read_preflight(db::Connection& shared_connection, db::Connection& master,
                         const QString& closing_database, const QString& opening_database,
                         const QString& user, bool rehearsal);

} // namespace run
