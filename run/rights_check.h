// The rights the run needs, checked before it changes anything: the server-wide ones at
// the end of Connetti, the closing year's when ESEGUI names it. A missing right stops
// there with a message that names it and the statement that grants it.
#pragma once

#include "db/db.h"
#include "host/host.h"

#include <QString>

namespace run {

// On `shared_connection` (open on master): false, after the message under "Errore", when the
// login lacks dbcreator, diskadmin or processadmin (or the server cannot be asked).
bool server_rights_ok(db::Connection& shared_connection, Host& host, const QString& user);

// The same for the closing year's database closing_database, under "Tarvin"; a failure to ask the
// server is thrown (db::Error), for the run's own failure handling.
bool database_rights_ok(db::Connection& shared_connection, Host& host,
                        const QString& closing_database, const QString& user);

} // namespace run
