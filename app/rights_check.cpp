#include "app/rights_check.h"

#include "server/permissions.h"

namespace app {
namespace {

bool report(run::Host& host, const server::RightsCheck& found, const QString& title) {
    if (found.missing.empty())
        return true;
    host.message_box(server::missing_rights_message(found.login, found.missing), run::Buttons::Ok,
                     run::Icon::Critical, title);
    return false;
}

} // namespace

bool server_rights_ok(db::Connection& shared_connection, run::Host& host, const QString& user) {
    try {
        return report(host, server::missing_server_rights(shared_connection, user),
                      QStringLiteral("Errore"));
    } catch (const db::Error& error) {
        // As any other failure of Connetti.
        host.message_box(error.description(), run::Buttons::Ok, run::Icon::Critical,
                         QStringLiteral("Errore"));
        return false;
    }
}

bool database_rights_ok(db::Connection& shared_connection, run::Host& host,
                        const QString& closing_database, const QString& user) {
    return report(host, server::missing_database_rights(shared_connection, closing_database, user),
                  QStringLiteral("Tarvin"));
}

} // namespace app
