// The number a step's message shows for what the driver said.
#include "yearopen/context.h"

#include <gtest/gtest.h>

namespace {

using Stage = db::Error::Stage;

TEST(ShownNumber, IsTheOneTheOperatorHasAlwaysSeen) {
    const struct {
        const char* what;
        std::vector<db::Diagnostic> records;
        Stage stage;
        std::int32_t shown;
    } cases[] = {
        {"missing table", {{"42S02", 208, "Invalid object name 'T'."}}, Stage::Command,
         yearopen::kTableMissing},
        {"missing table after a notice",
         {{"01000", 0, "note"}, {"42000", 208, "Invalid object name 'T'."}}, Stage::Command,
         yearopen::kTableMissing},
        {"syntax", {{"42000", 102, "Incorrect syntax near 'x'."}}, Stage::Command,
         yearopen::kCommandFailed},
        {"invalid column", {{"42S22", 207, "Invalid column name 'x'."}}, Stage::Command,
         yearopen::kCommandFailed},
        {"broken link", {{"08S01", 0, "Communication link failure"}}, Stage::Command,
         yearopen::kConnectionFailed},
        {"lost under a command", {{"HY000", 0, "Unexpected EOF from the server"}}, Stage::Lost,
         yearopen::kConnectionFailed},
        {"lost with a missing table", {{"42S02", 208, "Invalid object name 'T'."}}, Stage::Lost,
         yearopen::kConnectionFailed},
        {"login", {{"28000", 18456, "Login failed for user 'sa'."}}, Stage::Login,
         yearopen::kConnectionFailed},
        {"used while closed", {{"08003", 0, "Operation is not allowed when the object is closed."}},
         Stage::Command, yearopen::kObjectClosed},
        {"opened twice", {{"08002", 0, "Operation is not allowed when the object is open."}},
         Stage::Command, yearopen::kObjectOpen},
        {"no such field", {{"07009", 0, "Item cannot be found in the collection."}},
         Stage::Command, yearopen::kItemNotFound},
        {"no current row", {{"24000", 0, "Either BOF or EOF is True."}}, Stage::Command,
         yearopen::kCommandFailed},
        {"out of turn", {{"HY010", 0, "Function sequence error"}}, Stage::Command,
         yearopen::kCommandFailed},
        {"time-out", {{"HYT00", 0, "Query timeout expired"}}, Stage::Command,
         yearopen::kCommandFailed},
        {"the log's own", {{"", 75, "il file di log non è aperto"}}, Stage::Command, 75},
        {"no records", {}, Stage::Command, yearopen::kCommandFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(yearopen::shown_number(db::Error(c.records, c.stage)), c.shown) << c.what;
}

} // namespace
