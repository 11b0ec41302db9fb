// The server-level statements (BACKUP, RESTORE, sp_addumpdevice, ALTER DATABASE ... SET
// SINGLE_USER, sys.database_files, sys.backup_devices) register here.
#include "../extension.h"

namespace standin {

void register_server_ops(Extensions&) {}

} // namespace standin
