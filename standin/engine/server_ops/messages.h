// The messages SQL Server sends for its server-level operations, with SQL Server's own
// numbers, severities, states and texts, and the one error type of this layer.
#pragma once

#include "base/values.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace standin::server_ops {

// A failed operation: the messages SQL Server sends for it, in order (for example 3201
// then 3013).
class OpError : public std::exception {
public:
    explicit OpError(std::vector<Message> messages);
    OpError(Message first, Message second);
    const std::vector<Message>& messages() const { return m_messages; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::vector<Message> m_messages;
    std::string m_what;
};

// The statement word that SQL Server puts into 3013 and 3014 ("BACKUP DATABASE",
// "RESTORE DATABASE", "RESTORE FILELIST").
enum class Operation { BackupDatabase, RestoreDatabase, RestoreFileList, RestoreHeaderOnly };
std::string_view operation_text(Operation op);

// A message of the server's own, by its number, severity, state and text.
Message server_message(std::int32_t number, std::uint8_t severity, std::uint8_t state,
                       std::string text);

// Progress and completion (severity 10, sent as INFO).
Message percent_processed(int percent); // 3211
Message pages_processed(std::int64_t pages, std::string_view database, std::string_view file,
                        int position);                                            // 4035
Message successfully_processed(Operation op, std::int64_t pages, double seconds); // 3014

// Failures.
Message terminating_abnormally(Operation op);                                              // 3013
Message cannot_open_device(std::string_view device, std::string_view os_error);            // 3201
Message write_failed(std::string_view device, std::string_view os_error);                  // 3202
Message read_failed(std::string_view device, std::string_view os_error);                   // 3203
Message media_incorrectly_formed(std::string_view device);                                 // 3241
Message cannot_find_file_id(int position, std::string_view device);                        // 4038
Message database_does_not_exist(std::string_view database);                                // 911
Message cannot_alter_database(std::string_view database);                                  // 5011
Message alter_database_failed();                                                           // 5069
Message logical_file_not_in_database(std::string_view logical, std::string_view database); // 3234
Message backup_of_other_database(std::string_view database);                               // 3154
Message exclusive_access_denied();                                                         // 3101
Message in_use_by_this_session(std::string_view database);                                 // 3102
Message file_in_use_by_database(std::string_view path, std::string_view database);         // 1834
Message file_exists_use_replace(std::string_view file, std::string_view path);             // 3142
Message cannot_restore_file_to(std::string_view logical, std::string_view path);           // 3156
Message directory_lookup_failed(std::string_view path, std::string_view os_error);         // 5133
Message restore_planning_problems();                                                       // 3119
Message single_user_in_use(std::string_view database);                                     // 924
Message rollback_nonqualified();                                                           // 5060
Message logical_device_exists(std::string_view name);                                      // 15026
Message unknown_device_type(std::string_view type);                                        // 15044
Message incorrect_syntax_near(std::string_view token);                                     // 102
Message missing_procedure_parameter(std::string_view procedure, std::string_view parameter); // 201
Message unknown_parameter(std::string_view parameter, std::string_view procedure);           // 8145
Message too_many_arguments(std::string_view procedure);                                      // 8144
Message in_transaction();                                                                    // 3021
Message not_supported(std::string_view what); // 40000, the stand-in's own

} // namespace standin::server_ops
