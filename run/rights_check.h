// The server-wide rights the run needs, checked at the end of Connetti (the closing year's
// are read with the run's preflight). A missing right stops there with a message that names
// it and the statement that grants it.
#pragma once

#include "db/db.h"
#include "host/host.h"

#include <QString>

namespace run {

// On `shared_connection` (open on master): false, after the message under "Errore", when the
// login lacks dbcreator, diskadmin or processadmin (or the server cannot be asked).
bool server_rights_ok(db::Connection& shared_connection, Host& host, const QString& user);

} // namespace run
