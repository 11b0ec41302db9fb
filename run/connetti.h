// Connetti without its widgets: the window and the batch front end both connect through it.
#pragma once

#include "db/db.h"
#include "host/host.h"
#include "run/settings.h"
#include "server/connection.h"
#include "server/discovery.h"
#include "yearopen/context.h"

#include <QString>

namespace run {

inline const QString kMasterDatabase = QStringLiteral("MASTER");
inline const QString kConnettiErrorTitle = QStringLiteral("Errore");
// The year list refuses a selection that none of its items has, in the words its toolkit
// always used for a value it cannot take.
inline const QString kInvalidPropertyValue = QStringLiteral("Invalid property value");

// What the operator is told of a closing year, company#year, that a reopening left
// unfinished: no new year is made from a half-made one; it says what to do instead.
QString unfinished_closing_year_text(const QString& company, int year);

// The connection settings for an opening now: the address and port as they stand in the
// host, the password and the driver from the settings file.
server::ConnectionSettings connection_settings(const Host& host, const Settings& settings);
// What the run's steps open their connections with: the same settings, on `host`.
yearopen::Context run_context(Host& host, const Settings& settings);

// What Connetti does (connetti): opens `shared_connection` on the master database (closing
// it first when a failed attempt left it open, so that a retry works), lists the company
// databases, selects the closing year in the year list and checks the login's server rights.
// On a failure it shows the error's description under "Errore" with a critical icon and
// returns false; what the listing added stays in the lists. When the closing year is there
// only as years a reopening left unfinished, the failure names them instead.
bool connect_and_list(db::Connection& shared_connection, Host& host, server::DatabaseLists& lists,
                      const Settings& settings);

} // namespace run
