#include "run/preflight.h"

#include "server/run_safety.h"
#include "yearopen/counter_row.h"

namespace run {

Preflight read_preflight(db::Connection& shared_connection, db::Connection& master,
                         const QString& closing_database, const QString& opening_database,
                         const QString& user, bool rehearsal) {
    Preflight found;
    found.rights = server::missing_database_rights(shared_connection, closing_database, user);
    for (const server::DatabaseState& state :
         server::database_states(master, {closing_database, opening_database})) {
        YearState& year = state.name.compare(closing_database, Qt::CaseInsensitive) == 0
                              ? found.closing
                              : found.opening;
        year.exists = true;
        year.user_access = state.user_access;
        year.read_only = state.read_only;
    }
    if (found.closing.exists && !found.closing.single_user())
        found.closing.unfinished = server::is_marked_unfinished(master, closing_database);
    if (found.closing.exists && !found.closing.single_user() && !found.closing.unfinished)
        found.counter_row_refusal = yearopen::counter_row_refusal(master, closing_database);
    if (found.opening.exists && !rehearsal)
        found.opening.unfinished = server::is_marked_unfinished(master, opening_database);
    return found;
}

} // namespace run
