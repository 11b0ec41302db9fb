// The engine's one error type, and SQL Server's messages for the faults the engine reports.
// Numbers, severities, states and texts are SQL Server's own (sys.messages, us_english).
#pragma once

#include "values.h"

#include <string>
#include <string_view>

namespace standin {

// What an error does to the rest of the batch, as SQL Server decides it with XACT_ABORT
// OFF: a statement-level error ends only its statement; a compile or name-resolution error
// ends the batch; a conversion error ends the batch and rolls back an open transaction.
enum class Abort { Statement, Batch, BatchAndTransaction };

struct SqlError {
    Message message;
    Abort abort = Abort::Statement;
    bool terminated_note = false; // followed by 3621 "The statement has been terminated."
};

SqlError make_error(std::int32_t number, std::uint8_t severity, std::uint8_t state,
                    std::string text, Abort abort);

namespace err {
SqlError syntax_near(std::string_view near);    // 102
SqlError syntax_near_end();                     // 102 at the end
SqlError invalid_object(std::string_view name); // 208
SqlError invalid_column(std::string_view name); // 207
SqlError null_into_not_null(std::string_view column, std::string_view table, bool update); // 515
SqlError duplicate_key(bool primary, std::string_view constraint, std::string_view object,
                       std::string_view value); // 2627
SqlError duplicate_index_key(std::string_view object, std::string_view index,
                             std::string_view value);                             // 2601
SqlError truncation();                                                            // 8152
SqlError database_exists(std::string_view name);                                  // 1801
SqlError unknown_database(std::string_view name);                                 // 911
SqlError cannot_open_database(std::string_view name);                             // 4060
SqlError object_exists(std::string_view name);                                    // 2714
SqlError cannot_drop_table(std::string_view name);                                // 3701
SqlError cannot_drop_database(std::string_view name);                             // 3701 (database)
SqlError database_in_use(std::string_view name);                                  // 3702
SqlError read_only_database(std::string_view name);                               // 3906
SqlError unknown_procedure(std::string_view name);                                // 2812
SqlError commit_without_begin();                                                  // 3902
SqlError rollback_without_begin();                                                // 3903
SqlError date_conversion();                                                       // 241
SqlError date_out_of_range(std::string_view from_type, std::string_view to_type); // 242
SqlError identity_insert(std::string_view table);                                 // 544
SqlError insert_count_mismatch();                                                 // 213
SqlError more_values_than_columns();                                              // 110
SqlError more_columns_than_values();                                              // 109
SqlError lock_timeout();                                                          // 1222
SqlError deadlock(std::int32_t spid);                                             // 1205
SqlError must_declare(std::string_view variable);                                 // 137
SqlError not_supported(std::string_view what); // 40000-range notice
SqlError internal(std::string_view what);      // anything SQLite says
} // namespace err

} // namespace standin
