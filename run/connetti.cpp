#include "run/connetti.h"

#include "run/rights_check.h"
#include "server/run_safety.h"

namespace run {

server::ConnectionSettings connection_settings(const Host& host, const Settings& settings) {
    server::ConnectionSettings now = settings.connection;
    now.address = host.address();
    now.port = host.port();
    return now;
}

yearopen::Context run_context(Host& host, const Settings& settings) {
    yearopen::Context context{host, settings.connection, settings.years.closing};
    context.backup_timeout_s = settings.backup_timeout_s;
    context.row_at_a_time = settings.row_at_a_time;
    return context;
}

QString unfinished_closing_year_text(const QString& company, int year) {
    const QString database = server::CompanyYear(company, year).database();
    return QStringLiteral("L'anno %1 di %2 non è stato completato da una riapertura precedente "
                          "(il database %3 è segnato \"%4\"): non se ne può aprire l'anno "
                          "%5. Ripetere prima la riapertura dell'anno %1 (closing_year=%6 "
                          "nella sezione [run] delle impostazioni), oppure, se l'anno %1 è "
                          "stato controllato ed è in uso, togliere il segno sul server: "
                          "\"%7\"")
        .arg(year)
        .arg(company, database, server::kUnfinishedValue)
        .arg(year + 1)
        .arg(year - 1)
        .arg(server::clear_unfinished_statement(database));
}

bool connect_and_list(db::Connection& shared_connection, Host& host, server::DatabaseLists& lists,
                      const Settings& settings) {
    try {
        if (shared_connection.is_open())
            shared_connection.close();
        server::open_connection(shared_connection, connection_settings(host, settings),
                                kMasterDatabase);
    } catch (const db::Error& error) {
        host.ask(error.description(), Buttons::Ok, Icon::Critical, kConnettiErrorTitle);
        return false;
    }
    server::list_databases(shared_connection, host, lists);
    if (!lists.select_year(settings.years.closing_text())) {
        // The year list shows those as "<year> (incompleta)", which is not the closing year.
        QStringList unfinished;
        for (const QString& database :
             server::unfinished_databases_of_year(shared_connection, settings.years.closing_text()))
            unfinished << unfinished_closing_year_text(
                server::CompanyYear::of_database(database)->company, settings.years.closing);
        host.ask(unfinished.isEmpty() ? kInvalidPropertyValue
                                      : unfinished.join(QStringLiteral("\r\n")),
                 Buttons::Ok, Icon::Critical, kConnettiErrorTitle);
        return false;
    }
    // ESEGUI is offered only to a login that may do what it does.
    return server_rights_ok(shared_connection, host, settings.connection.user);
}

} // namespace run
