// Logging in through the FreeTDS ODBC driver, and plain SQL batches.
#include "server_fixture.h"

#include <set>

namespace standin::testing {
namespace {

// An accepted case leaves sqlstate and natives empty, because the test returns before it looks at
// them.
struct LoginCase {
    const char* name;
    std::string user;
    std::string password;
    std::string database;
    bool accepted;
    std::string sqlstate;     // of the last record
    std::vector<int> natives; // every record's native error, in order
};

class LoginTest : public ServerTest, public ::testing::WithParamInterface<LoginCase> {};

// Accepted logins need only connect. For a refused one the test checks the whole set of native
// errors, then the state and text of the 18456 record, and last the record that closes the list.
TEST_P(LoginTest, AnswersAsSqlServer) {
    const LoginCase& c = GetParam();
    Odbc odbc;
    // In a connection string, braces let a password hold characters such as a semicolon without
    // ending the value.
    const bool ok =
        odbc.connect(connection_string(server.port(), c.user, "{" + c.password + "}", c.database));
    EXPECT_EQ(ok, c.accepted) << describe(odbc.last_diag());
    if (c.accepted)
        return;
    // FreeTDS lists the server's messages (SQLSTATE 42000, as it gives every login
    // message of SQL Server) and then its own 08001.
    std::multiset<int> natives;
    // Stays empty if no 18456 record arrives, so the comparison with the expected state then fails
    // as well.
    std::string login_failure_state;
    std::string failure_text;
    for (const auto& d : odbc.last_diag()) {
        natives.insert(d.native);
        if (d.native == 18456) {
            login_failure_state = d.state;
            failure_text = d.text;
        }
    }
    // Comparing multisets ignores the order of the records but counts repeats: an 18456 sent twice
    // would fail the test.
    EXPECT_EQ(natives, std::multiset<int>(c.natives.begin(), c.natives.end()))
        << describe(odbc.last_diag());
    EXPECT_EQ(login_failure_state, c.sqlstate) << describe(odbc.last_diag());
    // The user name must come back exactly as the client spelled it.
    EXPECT_NE(failure_text.find("Login failed for user '" + c.user + "'."), std::string::npos)
        << describe(odbc.last_diag());
    EXPECT_EQ(odbc.last_diag().back().state, "08001") << describe(odbc.last_diag());
}

// password_prefix sends the first four characters of the right password, so kPassword must be
// longer than that for the case to mean anything. upper_case_user shows that the login name
// matches whatever its case. unknown_database has the right password and still fails, with 4060 in
// addition to 18456. The case names become part of the test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginTest,
    ::testing::Values(
        LoginCase{"good", "sa", kPassword, "master", true, "", {}},
        LoginCase{"upper_case_user", "SA", kPassword, "demo", true, "", {}},
        LoginCase{"wrong_password", "sa", "secret", "master", false, "42000", {18456, 0}},
        LoginCase{"password_prefix",
                  "sa",
                  std::string(kPassword).substr(0, 4),
                  "master",
                  false,
                  "42000",
                  {18456, 0}},
        LoginCase{"other_user", "bob", kPassword, "master", false, "42000", {18456, 0}},
        LoginCase{"unknown_database", "sa", kPassword, "nodb", false, "42000", {4060, 18456, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks both ends: the engine counted one session, and the driver reports the database that was
// asked for.
TEST_F(ServerTest, LoginOpensOneSessionOnTheDatabaseAsked) {
    Odbc odbc;
    connect(odbc, "demo");
    EXPECT_EQ(engine.sessions_open, 1);
    SQLWCHAR name[64] = {};
    SQLINTEGER len = 0;
    ASSERT_TRUE(
        odbc.ok(SQLGetConnectAttrW(odbc.dbc(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &len),
                SQL_HANDLE_DBC));
    // This call gives the length in bytes, so "demo" comes back as 8 and is divided by the unit
    // size to get 4 characters.
    EXPECT_EQ(u8(std::u16string(name, name + len / sizeof(SQLWCHAR))), "demo");
}

TEST_F(ServerTest, BatchReturnsItsResultSet) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.exec("select rows")) << describe(odbc.last_diag());

    SQLSMALLINT cols = 0;
    SQLNumResultCols(odbc.stmt(), &cols);
    ASSERT_EQ(cols, 2);
    SQLWCHAR name[32];
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(odbc.stmt(), 2, name, 32, &name_len, &type, &size, &digits, &nullable);
    // Unlike the connection attribute, SQLDescribeColW counts the name's length in characters, so
    // nothing is divided here.
    EXPECT_EQ(u8(std::u16string(name, name + name_len)), "name");
    EXPECT_EQ(type, SQL_WVARCHAR);
    // The size of an nvarchar(20) is in characters, not the 40 bytes it may take.
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    SQLDescribeColW(odbc.stmt(), 1, name, 32, &name_len, &type, &size, &digits, &nullable);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(nullable, SQL_NO_NULLS);

    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
    // Any result other than SQL_SUCCESS ends the loop, an error included; the comparison of all
    // rows below then shows the missing ones.
    while (odbc.fetch() == SQL_SUCCESS)
        rows.emplace_back(odbc.text(1), odbc.text(2));
    using R = decltype(rows)::value_type;
    EXPECT_EQ(rows, (std::vector<R>{{"1", "uno"}, {"2", "dué"}, {"3", std::nullopt}}));
    // Nothing may follow the rows: one statement gives one result set.
    EXPECT_EQ(SQLMoreResults(odbc.stmt()), SQL_NO_DATA);
}

// 42S02 is the ODBC state for a missing table, which is what error 208 means. The statement run
// afterwards would fail if any part of the error's answer were left unread on the connection.
TEST_F(ServerTest, ErrorReachesTheClientWithItsNumber) {
    Odbc odbc;
    connect(odbc);
    EXPECT_FALSE(odbc.exec("fail"));
    ASSERT_FALSE(odbc.last_diag().empty());
    EXPECT_EQ(odbc.last_diag()[0].state, "42S02");
    EXPECT_EQ(odbc.last_diag()[0].native, 208);
    EXPECT_NE(odbc.last_diag()[0].text.find("Invalid object name 'nope'."), std::string::npos);
    // The connection is still in step with the server.
    EXPECT_TRUE(odbc.exec("select rows")) << describe(odbc.last_diag());
}

// The database is changed by a plain batch, after login, so the name the driver reports can't come
// from the connection string.
TEST_F(ServerTest, UseChangesTheCatalogTheDriverReports) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.exec("use demo")) << describe(odbc.last_diag());
    SQLWCHAR name[64] = {};
    SQLINTEGER len = 0;
    SQLGetConnectAttrW(odbc.dbc(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &len);
    EXPECT_EQ(u8(std::u16string(name, name + len / sizeof(SQLWCHAR))), "demo");
}

} // namespace
} // namespace standin::testing
