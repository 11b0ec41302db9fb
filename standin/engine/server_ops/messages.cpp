#include "messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace standin::server_ops {
namespace {

std::string str(std::string_view s) {
    return std::string(s);
}

// "%d.%03d", as SQL Server prints seconds and MB/sec.
std::string thousandths(double value) {
    const auto scaled = static_cast<long long>(std::llround(std::max(value, 0.0) * 1000.0));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%03lld", scaled / 1000, scaled % 1000);
    return buf;
}

std::string join_texts(const std::vector<Message>& messages) {
    std::string out;
    for (const Message& m : messages) {
        if (!out.empty())
            out += '\n';
        out += "Msg " + std::to_string(m.number) + ": " + m.text;
    }
    return out;
}

} // namespace

OpError::OpError(std::vector<Message> messages)
    : m_messages(std::move(messages)), m_what(join_texts(m_messages)) {}

OpError::OpError(Message first, Message second)
    : OpError(std::vector<Message>{std::move(first), std::move(second)}) {}

std::string_view operation_text(Operation op) {
    switch (op) {
    case Operation::BackupDatabase:
        return "BACKUP DATABASE";
    case Operation::RestoreDatabase:
        return "RESTORE DATABASE";
    case Operation::RestoreFileList:
        return "RESTORE FILELIST";
    case Operation::RestoreHeaderOnly:
        return "RESTORE HEADERONLY";
    }
    return "BACKUP DATABASE";
}

Message percent_processed(int percent) {
    return server_message(3211, 10, 1, std::to_string(percent) + " percent processed.");
}

Message pages_processed(std::int64_t pages, std::string_view database, std::string_view file,
                        int position) {
    return server_message(4035, 10, 1,
                "Processed " + std::to_string(pages) + " pages for database '" + str(database) +
                    "', file '" + str(file) + "' on file " + std::to_string(position) + ".");
}

Message successfully_processed(Operation op, std::int64_t pages, double seconds) {
    // A copy that the clock cannot see still took some time; SQL Server never reports
    // a zero duration either.
    const double elapsed = std::max(seconds, 0.001);
    const double megabytes = static_cast<double>(pages) * 8192.0 / (1024.0 * 1024.0);
    return server_message(3014, 10, 1,
                str(operation_text(op)) + " successfully processed " + std::to_string(pages) +
                    " pages in " + thousandths(elapsed) + " seconds (" +
                    thousandths(megabytes / elapsed) + " MB/sec).");
}

Message terminating_abnormally(Operation op) {
    return server_message(3013, 16, 1, str(operation_text(op)) + " is terminating abnormally.");
}

Message cannot_open_device(std::string_view device, std::string_view os_error) {
    return server_message(3201, 16, 1,
                "Cannot open backup device '" + str(device) + "'. Operating system error " +
                    str(os_error) + ".");
}

Message write_failed(std::string_view device, std::string_view os_error) {
    return server_message(3202, 16, 1, "Write on \"" + str(device) + "\" failed: " + str(os_error));
}

Message read_failed(std::string_view device, std::string_view os_error) {
    return server_message(3203, 16, 1, "Read on \"" + str(device) + "\" failed: " + str(os_error));
}

Message media_incorrectly_formed(std::string_view device) {
    return server_message(3241, 16, 0,
                "The media family on device '" + str(device) +
                    "' is incorrectly formed. SQL Server cannot process this media family.");
}

Message cannot_find_file_id(int position, std::string_view device) {
    return server_message(4038, 16, 1,
                "Cannot find file ID " + std::to_string(position) + " on device '" + str(device) +
                    "'.");
}

Message database_does_not_exist(std::string_view database) {
    return server_message(911, 16, 1,
                "Database '" + str(database) +
                    "' does not exist. Make sure that the name is entered correctly.");
}

Message cannot_alter_database(std::string_view database) {
    return server_message(5011, 14, 5,
                "User does not have permission to alter database '" + str(database) +
                    "', the database does not exist, or the database is not in a state that "
                    "allows access checks.");
}

Message alter_database_failed() {
    return server_message(5069, 16, 1, "ALTER DATABASE statement failed.");
}

Message logical_file_not_in_database(std::string_view logical, std::string_view database) {
    return server_message(3234, 16, 2,
                "Logical file '" + str(logical) + "' is not part of database '" + str(database) +
                    "'. Use RESTORE FILELISTONLY to list the logical file names.");
}

Message backup_of_other_database(std::string_view database) {
    return server_message(3154, 16, 4,
                "The backup set holds a backup of a database other than the existing '" +
                    str(database) + "' database.");
}

Message exclusive_access_denied() {
    return server_message(3101, 16, 1,
                "Exclusive access could not be obtained because the database is in use.");
}

Message in_use_by_this_session(std::string_view database) {
    return server_message(3102, 16, 1,
                "RESTORE cannot process database '" + str(database) +
                    "' because it is in use by this session. It is recommended that the master "
                    "database be used when performing this operation.");
}

Message file_in_use_by_database(std::string_view path, std::string_view database) {
    return server_message(1834, 16, 1,
                "The file '" + str(path) +
                    "' cannot be overwritten.  It is being used by "
                    "database '" +
                    str(database) + "'.");
}

Message file_exists_use_replace(std::string_view file, std::string_view path) {
    return server_message(3142, 16, 1,
                "File \"" + str(file) + "\" cannot be restored over the existing \"" + str(path) +
                    "\". Reissue the RESTORE statement using WITH REPLACE to overwrite "
                    "pre-existing files, or WITH MOVE to identify an alternate location.");
}

Message cannot_restore_file_to(std::string_view logical, std::string_view path) {
    return server_message(3156, 16, 4,
                "File '" + str(logical) + "' cannot be restored to '" + str(path) +
                    "'. Use WITH MOVE to identify a valid location for the file.");
}

Message directory_lookup_failed(std::string_view path, std::string_view os_error) {
    return server_message(5133, 16, 1,
                "Directory lookup for the file \"" + str(path) +
                    "\" failed with the operating system error " + str(os_error) + ".");
}

Message restore_planning_problems() {
    return server_message(3119, 16, 1,
                "Problems were identified while planning for the RESTORE statement. Previous "
                "messages provide details.");
}

Message single_user_in_use(std::string_view database) {
    return server_message(924, 14, 1,
                "Database '" + str(database) +
                    "' is already open and can only have one user at a time.");
}

Message rollback_nonqualified() {
    return server_message(5060, 10, 1,
                "Nonqualified transactions are being rolled back. Estimated rollback "
                "completion: 100%.");
}

Message logical_device_exists(std::string_view name) {
    return server_message(15026, 16, 1, "Logical device '" + str(name) + "' already exists.");
}

Message unknown_device_type(std::string_view type) {
    return server_message(15044, 16, 1,
                "'" + str(type) +
                    "' is an unknown device type. Use 'disk', 'tape', or "
                    "'virtual_device'.");
}

Message incorrect_syntax_near(std::string_view token) {
    return server_message(102, 15, 1, "Incorrect syntax near '" + str(token) + "'.");
}

Message missing_procedure_parameter(std::string_view procedure, std::string_view parameter) {
    return server_message(201, 16, 4,
                "Procedure or function '" + str(procedure) + "' expects parameter '" +
                    str(parameter) + "', which was not supplied.");
}

Message unknown_parameter(std::string_view parameter, std::string_view procedure) {
    return server_message(8145, 16, 1,
                str(parameter) + " is not a parameter for procedure " + str(procedure) + ".");
}

Message too_many_arguments(std::string_view procedure) {
    return server_message(8144, 16, 2,
                "Procedure or function " + str(procedure) + " has too many arguments specified.");
}

Message in_transaction() {
    return server_message(3021, 16, 1,
                          "Cannot perform a backup or restore operation within a transaction.");
}

Message not_supported(std::string_view what) {
    return server_message(40000, 16, 1, str(what) + " is not supported by this server.");
}

Message server_message(std::int32_t number, std::uint8_t severity, std::uint8_t state,
                       std::string text) {
    Message m;
    m.number = number;
    m.severity = severity;
    m.state = state;
    m.text = std::move(text);
    return m;
}

} // namespace standin::server_ops
