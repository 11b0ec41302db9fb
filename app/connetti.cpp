#include "app/connetti.h"

#include "app/rights_check.h"

namespace app {

server::ConnectionSettings connection_settings(const run::Host& host, const Settings& settings) {
    server::ConnectionSettings out{host.address(), host.port(), settings.password,
                                   settings.driver, settings.statement_timeout_s,
                                   settings.encryption};
    out.user = settings.user;
    out.authentication = settings.authentication;
    return out;
}

yearopen::Context run_context(run::Host& host, const Settings& settings) {
    yearopen::Context context{host, settings.password, settings.driver, settings.years.closing,
                              settings.encryption};
    context.statement_timeout_s = settings.statement_timeout_s;
    context.backup_timeout_s = settings.backup_timeout_s;
    context.user = settings.user;
    context.authentication = settings.authentication;
    context.row_at_a_time = settings.row_at_a_time;
    return context;
}

bool connect_and_list(db::Connection& shared_connection, run::Host& host,
                      server::DatabaseLists& lists, const Settings& settings) {
    try {
        if (shared_connection.is_open())
            shared_connection.close();
        server::open_connection(shared_connection, connection_settings(host, settings),
                                kMasterDatabase);
    } catch (const db::Error& error) {
        host.message_box(error.description(), run::Buttons::Ok, run::Icon::Critical,
                         kConnettiErrorTitle);
        return false;
    }
    server::list_databases(shared_connection, host, lists);
    if (!lists.select_year(settings.years.closing_text())) {
        host.message_box(kInvalidPropertyValue, run::Buttons::Ok, run::Icon::Critical,
                         kConnettiErrorTitle);
        return false;
    }
    // ESEGUI is offered only to a login that may do what it does.
    return server_rights_ok(shared_connection, host, settings.user);
}

} // namespace app
