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
    const server::RightsCheck found =
        server::missing_database_rights(shared_connection, closing_database, user);
    // A closing year the server does not have: no right would help.
    if (found.database_missing) {
        host.message_box(server::missing_database_message(closing_database), run::Buttons::Ok,
                         run::Icon::Critical, QStringLiteral("Tarvin"));
        return false;
    }
    return report(host, found, QStringLiteral("Tarvin"));
}

} // namespace app
