#include "run/rights_check.h"

#include "server/permissions.h"

namespace run {
namespace {

bool report(Host& host, const server::RightsCheck& found, const QString& title) {
    if (found.missing.empty())
        return true;
    host.tell(server::missing_rights_message(found.login, found.missing), Icon::Critical, title);
    return false;
}

} // namespace

bool server_rights_ok(db::Connection& shared_connection, Host& host, const QString& user) {
    try {
        return report(host, server::missing_server_rights(shared_connection, user),
                      QStringLiteral("Errore"));
    } catch (const db::Error& error) {
        // As any other failure of Connetti.
        host.tell(error.description(), Icon::Critical, QStringLiteral("Errore"));
        return false;
    }
}

} // namespace run
