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
        {"  [FreeTDS] [SQL Server]  Spaced out", "Spaced out"},
        {"  no prefix, blanks kept", "  no prefix, blanks kept"},
        {"[FreeTDS][unclosed", "[unclosed"},
        {"[FreeTDS]", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::detail::strip_prefixes(c.in), QString(c.out)) << c.in;
}

// A statement's calls made on the worker thread are read there as the driver gave them, and
// turned into messages and errors afterwards: the same as if checked at once.
TEST(CheckCall, TurnsTheRecordsReadAfterACallIntoMessagesOrAnError) {
    const auto raw = [](const char16_t* state, SQLINTEGER native, std::u16string message) {
        db::detail::RawDiagnostic r;
        std::copy(state, state + 5, r.state.begin());
        r.native = native;
        r.message.assign(message.begin(), message.end());
        return r;
    };
    std::vector<Diagnostic> warnings;
    db::detail::check(db::detail::CallOutcome{SQL_SUCCESS, {}}, &warnings);
    db::detail::check(db::detail::CallOutcome{SQL_NO_DATA, {}}, &warnings);
    EXPECT_TRUE(warnings.empty());

    db::detail::check(
        db::detail::CallOutcome{
            SQL_SUCCESS_WITH_INFO,
            {raw(u"01000", 3211, u"[FreeTDS][SQL Server]10 percent processed.")}},
        &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].sqlstate, QString("01000"));
    EXPECT_EQ(warnings[0].native, 3211);
    EXPECT_EQ(warnings[0].message, QString("10 percent processed."));

    const struct {
        db::detail::CallOutcome call;
        bool table_missing;
        bool connection_failed;
        const char* description;
    } failures[] = {
        {{SQL_ERROR, {raw(u"42S02", 208, u"[SQL Server]Invalid object name 'T'.")}},
         true,
         false,
         "Invalid object name 'T'."},
        {{SQL_ERROR,
          {raw(u"01000", 0, u"Processed 8 pages."),
           raw(u"42000", 3013, u"[SQL Server]BACKUP DATABASE è terminato in modo anomalo.")}},
         false,
         false,
         "BACKUP DATABASE è terminato in modo anomalo."},
        {{SQL_ERROR, {raw(u"08S01", 0, u"[FreeTDS]Communication link failure")}},
         false,
         true,
         "Communication link failure"},
        {{SQL_ERROR, {}},
         false,
         false,
         "The ODBC driver reported a failure without a message (return code -1)."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.description);
        try {
            db::detail::check(f.call, &warnings);
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.table_missing(), f.table_missing);
            EXPECT_EQ(e.connection_failed(), f.connection_failed);
            EXPECT_EQ(e.description(), QString::fromUtf8(f.description));
            EXPECT_EQ(e.records().size(), std::max<std::size_t>(f.call.records.size(), 1));
        }
    }
    EXPECT_EQ(warnings.size(), 1u) << "a failure's records are the error's, not warnings";
}

// What an error's records say: a missing table by its native number or its SQLSTATE, a
// broken link by class 08 (but not this layer's own "used while closed" or "opened twice"),
// and every login failure or lost connection whatever its records.
TEST(Error, TellsAMissingTableAndAFailedConnection) {
    using Stage = db::Error::Stage;
    const struct {
        std::vector<Diagnostic> records;
        Stage stage;
        bool table_missing;
        bool connection_failed;
    } cases[] = {
        {{{"42S02", 208, "Invalid object name 'T'."}}, Stage::Command, true, false},
        {{{"42000", 208, "Invalid object name 'T'."}}, Stage::Command, true, false},
        {{{"01000", 0, "note"}, {"42S02", 0, "missing"}}, Stage::Command, true, false},
        {{{"42000", 102, "Incorrect syntax near 'x'."}}, Stage::Command, false, false},
        {{{"23000", 2627, "Violation of PRIMARY KEY constraint"}}, Stage::Command, false, false},
        {{{"08S01", 0, "Communication link failure"}}, Stage::Command, false, true},
        {{{"08003", 0, "Operation is not allowed when the object is closed."}}, Stage::Command,
         false, false},
        {{{"08002", 0, "Operation is not allowed when the object is open."}}, Stage::Command,
         false, false},
        {{{"HY000", 0, "Unexpected EOF from the server"}}, Stage::Lost, false, true},
        {{{"28000", 18456, "Login failed for user 'sa'."}}, Stage::Login, false, true},
        {{}, Stage::Command, false, false},
    };
    for (const auto& c : cases) {
        const db::Error e(c.records, c.stage);
        SCOPED_TRACE(e.what());
        EXPECT_EQ(e.table_missing(), c.table_missing);
        EXPECT_EQ(e.connection_failed(), c.connection_failed);
        EXPECT_EQ(e.at_login(), c.stage == Stage::Login);
        EXPECT_EQ(e.connection_lost(), c.stage == Stage::Lost);
    }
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
        const db::Error e(c.records);
        EXPECT_EQ(e.description(), QString(c.description));
        EXPECT_STREQ(e.what(), c.description);
        EXPECT_EQ(e.records().size(), c.records.size());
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
