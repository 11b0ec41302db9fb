#include "db/handles.h"

#include <gtest/gtest.h>

namespace {

using db::Diagnostic;

TEST(StripPrefixes, RemovesEveryBracketedDriverName) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"[FreeTDS][SQL Server]Invalid object name 'x'.", "Invalid object name 'x'."},
        {"[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'.",
         "Login failed for user 'sa'."},
        {"[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Bad", "Bad"},
        {"No prefix [kept] inside", "No prefix [kept] inside"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::detail::strip_prefixes(c.in), QString(c.out)) << c.in;
}

TEST(CommandNumber, MissingTableHasItsOwnNumber) {
    const struct {
        std::vector<Diagnostic> records;
        std::int32_t number;
    } cases[] = {
        {{{"42S02", 208, "Invalid object name 'T'."}}, db::kTableMissing},
        {{{"42000", 208, "Invalid object name 'T'."}}, db::kTableMissing},
        {{{"01000", 0, "note"}, {"42S02", 0, "missing"}}, db::kTableMissing},
        {{{"42000", 102, "Incorrect syntax near 'x'."}}, db::kCommandFailed},
        {{{"23000", 2627, "Violation of PRIMARY KEY constraint"}}, db::kCommandFailed},
        {{{"08S01", 0, "Communication link failure"}}, db::kConnectionFailed},
        {{}, db::kCommandFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::detail::command_number(c.records), c.number);
}

// The description is the error's first record, as ADO gives it; an informational record
// before it is passed over; every record stays in records().
TEST(Error, DescriptionIsTheFirstErrorRecord) {
    const struct {
        std::vector<db::Diagnostic> records;
        const char* description;
    } cases[] = {
        {{{"42000", 102, "First."}, {"01000", 0, "Second."}, {"42000", 102, "First."}}, "First."},
        {{{"23000", 2627, "Violation."}, {"01000", 3621, "The statement has been terminated."}},
         "Violation."},
        {{{"01000", 0, "Changed database context."}, {"42S02", 208, "Invalid object name."}},
         "Invalid object name."},
        {{{"01000", 0, "Only a notice."}}, "Only a notice."},
        {{}, ""},
    };
    for (const auto& c : cases) {
        const db::Error e(db::kCommandFailed, c.records);
        EXPECT_EQ(e.description(), QString(c.description));
        EXPECT_STREQ(e.what(), c.description);
        EXPECT_EQ(e.records().size(), c.records.size());
        EXPECT_EQ(e.number(), db::kCommandFailed);
    }
}

TEST(Scrub, RemovesTheSecretWherePresent) {
    std::vector<Diagnostic> records{{"28000", 18456, "bad PWD=hunter2;UID=sa"},
                                    {"01000", 0, "nothing here"}};
    db::detail::scrub(records, "hunter2");
    EXPECT_FALSE(records[0].message.contains("hunter2"));
    EXPECT_EQ(records[1].message, QString("nothing here"));
}

TEST(Scrub, HidesTheSecretOnlyWhereItStandsOnItsOwn) {
    // Hiding the "ab" of "Unable" would show the reader what the password is.
    const struct {
        const char* text;
        const char* secret;
        const char* expected;
    } cases[] = {
        {"Unable to connect", "ab", "Unable to connect"},
        {"PWD=ab;UID=sa", "ab", "PWD=********;UID=sa"},
        {"PWD={ab}", "ab", "PWD={********}"},
        {"ab", "ab", "********"},
        {"ab ab", "ab", "******** ********"},
        {"x;{'=y", ";{'=", "x********y"},
        {"Login failed: 'p@ss'", "p@ss", "Login failed: '********'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(db::detail::scrubbed(c.text, c.secret), QString(c.expected));
    }
}

} // namespace
