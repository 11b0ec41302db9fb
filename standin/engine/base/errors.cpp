#include "errors.h"

namespace standin {

SqlError make_error(std::int32_t number, std::uint8_t severity, std::uint8_t state,
                    std::string text, Abort abort) {
    SqlError e;
    e.message.number = number;
    e.message.severity = severity;
    e.message.state = state;
    e.message.text = std::move(text);
    e.abort = abort;
    return e;
}

namespace err {
namespace {
std::string q(std::string_view s) {
    return "'" + std::string(s) + "'";
}
SqlError terminated(SqlError e) {
    e.terminated_note = true;
    return e;
}
} // namespace

SqlError syntax_near(std::string_view near) {
    return make_error(102, 15, 1, "Incorrect syntax near " + q(near) + ".", Abort::Batch);
}
SqlError syntax_near_end() {
    return make_error(102, 15, 1, "Incorrect syntax near the end of the batch.", Abort::Batch);
}
SqlError invalid_object(std::string_view name) {
    return make_error(208, 16, 1, "Invalid object name " + q(name) + ".", Abort::Batch);
}
SqlError invalid_column(std::string_view name) {
    return make_error(207, 16, 1, "Invalid column name " + q(name) + ".", Abort::Batch);
}
SqlError null_into_not_null(std::string_view column, std::string_view table, bool update) {
    return terminated(make_error(515, 16, 2,
                                 "Cannot insert the value NULL into column " + q(column) +
                                     ", table " + q(table) + "; column does not allow nulls. " +
                                     (update ? "UPDATE" : "INSERT") + " fails.",
                                 Abort::Statement));
}
SqlError duplicate_key(bool primary, std::string_view constraint, std::string_view object,
                       std::string_view value) {
    return terminated(
        make_error(2627, 14, 1,
                   std::string("Violation of ") + (primary ? "PRIMARY KEY" : "UNIQUE KEY") +
                       " constraint " + q(constraint) + ". Cannot insert duplicate key in object " +
                       q(object) + ". The duplicate key value is " + std::string(value) + ".",
                   Abort::Statement));
}
SqlError duplicate_index_key(std::string_view object, std::string_view index,
                             std::string_view value) {
    return terminated(make_error(2601, 14, 1,
                                 "Cannot insert duplicate key row in object " + q(object) +
                                     " with unique index " + q(index) +
                                     ". The duplicate key value is " + std::string(value) + ".",
                                 Abort::Statement));
}
SqlError truncation() {
    return terminated(
        make_error(8152, 16, 30, "String or binary data would be truncated.", Abort::Statement));
}
SqlError database_exists(std::string_view name) {
    return make_error(1801, 16, 3,
                      "Database " + q(name) + " already exists. Choose a different database name.",
                      Abort::Statement);
}
SqlError unknown_database(std::string_view name) {
    return make_error(911, 16, 1,
                      "Database " + q(name) +
                          " does not exist. Make sure that the name is entered correctly.",
                      Abort::Batch);
}
SqlError cannot_open_database(std::string_view name) {
    return make_error(4060, 11, 1,
                      "Cannot open database \"" + std::string(name) +
                          "\" requested by the login. The login failed.",
                      Abort::Batch);
}
SqlError object_exists(std::string_view name) {
    return make_error(2714, 16, 6,
                      "There is already an object named " + q(name) + " in the database.",
                      Abort::Statement);
}
SqlError cannot_drop_table(std::string_view name) {
    return make_error(3701, 11, 5,
                      "Cannot drop the table " + q(name) +
                          ", because it does not exist or you do not have permission.",
                      Abort::Statement);
}
SqlError cannot_drop_database(std::string_view name) {
    return make_error(3701, 11, 1,
                      "Cannot drop the database " + q(name) +
                          ", because it does not exist or you do not have permission.",
                      Abort::Statement);
}
SqlError database_in_use(std::string_view name) {
    return make_error(3702, 16, 4,
                      "Cannot drop database \"" + std::string(name) +
                          "\" because it is currently in use.",
                      Abort::Statement);
}
SqlError read_only_database(std::string_view name) {
    return make_error(3906, 16, 1,
                      "Failed to update database \"" + std::string(name) +
                          "\" because the database is read-only.",
                      Abort::Statement);
}
SqlError unknown_procedure(std::string_view name) {
    return make_error(2812, 16, 62, "Could not find stored procedure " + q(name) + ".",
                      Abort::Statement);
}
SqlError commit_without_begin() {
    return make_error(3902, 16, 1,
                      "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                      Abort::Statement);
}
SqlError rollback_without_begin() {
    return make_error(3903, 16, 1,
                      "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                      Abort::Statement);
}
SqlError date_conversion() {
    return make_error(241, 16, 1,
                      "Conversion failed when converting date and/or time from character string.",
                      Abort::BatchAndTransaction);
}
SqlError date_out_of_range(std::string_view from_type, std::string_view to_type) {
    return terminated(make_error(242, 16, 3,
                                 "The conversion of a " + std::string(from_type) +
                                     " data type to a " + std::string(to_type) +
                                     " data type resulted in an out-of-range value.",
                                 Abort::Statement));
}
SqlError identity_insert(std::string_view table) {
    return make_error(544, 16, 1,
                      "Cannot insert explicit value for identity column in table " + q(table) +
                          " when IDENTITY_INSERT is set to OFF.",
                      Abort::Statement);
}
SqlError insert_count_mismatch() {
    return make_error(213, 16, 1,
                      "Column name or number of supplied values does not match table definition.",
                      Abort::Batch);
}
SqlError more_values_than_columns() {
    return make_error(110, 15, 1,
                      "There are fewer columns in the INSERT statement than values specified in "
                      "the VALUES clause. The number of values in the VALUES clause must match "
                      "the number of columns specified in the INSERT statement.",
                      Abort::Batch);
}
SqlError more_columns_than_values() {
    return make_error(109, 15, 1,
                      "There are more columns in the INSERT statement than values specified in "
                      "the VALUES clause. The number of values in the VALUES clause must match "
                      "the number of columns specified in the INSERT statement.",
                      Abort::Batch);
}
SqlError lock_timeout() {
    return terminated(
        make_error(1222, 16, 56, "Lock request time out period exceeded.", Abort::Statement));
}
SqlError deadlock(std::int32_t spid) {
    return make_error(1205, 13, 51,
                      "Transaction (Process ID " + std::to_string(spid) +
                          ") was deadlocked on lock resources with another process and has been "
                          "chosen as the deadlock victim. Rerun the transaction.",
                      Abort::BatchAndTransaction);
}
SqlError must_declare(std::string_view variable) {
    return make_error(137, 15, 2,
                      "Must declare the scalar variable \"" + std::string(variable) + "\".",
                      Abort::Batch);
}
SqlError not_supported(std::string_view what) {
    return make_error(40000, 16, 1, std::string(what) + " is not supported by this server.",
                      Abort::Batch);
}
SqlError internal(std::string_view what) {
    return make_error(50000, 16, 1, std::string(what), Abort::Statement);
}
} // namespace err

} // namespace standin
