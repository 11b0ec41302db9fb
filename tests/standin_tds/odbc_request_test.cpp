// Prepared statements, procedure calls, catalogue calls, transactions and cancel, as the
// FreeTDS driver sends them.
#include "server_fixture.h"

#include <thread>

namespace standin::testing {
namespace {

// Reduces the calls to their kinds, in order, so that a whole sequence can be compared at once.
std::vector<std::string> kinds(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        out.push_back(c.kind);
    return out;
}

// Binds once and executes three times. The driver reads the variable's address at each SQLExecute,
// so changing value is enough to send a new parameter.
TEST_F(ServerTest, PreparedStatementRunsOncePerExecuteWithItsValues) {
    Odbc odbc;
    connect(odbc);
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    // The string made by u16() lives until the end of this full expression, long enough for
    // SQLPrepareW to read it. The cast needs SQLWCHAR to be 16 bits wide, like char16_t.
    ASSERT_TRUE(odbc.ok(
        SQLPrepareW(odbc.stmt(), reinterpret_cast<SQLWCHAR*>(u16("echo ?").data()), SQL_NTS)));
    ASSERT_TRUE(odbc.ok(SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                         0, 0, &value, 0, &ind)));
    for (SQLINTEGER v : {10, 20, 30}) {
        value = v;
        ASSERT_TRUE(odbc.ok(SQLExecute(odbc.stmt()))) << describe(odbc.last_diag());
        ASSERT_EQ(odbc.fetch(), SQL_SUCCESS) << describe(odbc.last_diag());
        EXPECT_EQ(odbc.text(1), std::to_string(v));
        // Needed before the next SQLExecute, which fails while a cursor is open; the prepared
        // statement and its binding stay.
        odbc.close_cursor();
    }
    const auto calls = engine.calls_of("execute");
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The driver has replaced the marker with a named parameter, and the same name comes with
        // the value.
        EXPECT_EQ(calls[i].text, "echo @P1");
        ASSERT_EQ(calls[i].params.size(), 1u);
        EXPECT_EQ(calls[i].params[0].name, "@P1");
        EXPECT_EQ(calls[i].params[0].value, Value{std::int64_t{10 * (std::int64_t(i) + 1)}});
    }
    // Three executions make three RPCs, so preparing adds none of its own. Each one also counts
    // one row received and one row sent.
    const auto c = server.session_counters();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].rpcs, 3u);
    EXPECT_EQ(c[0].rows_received, 3u);
    EXPECT_EQ(c[0].rows_sent, 3u);
}

// Prepared, an array of parameter rows travels as sp_prepexec and then every other row as
// one sp_execute call, all of them in one RPC request.
TEST_F(ServerTest, PreparedParameterArrayRunsOnceForEachRow) {
    Odbc odbc;
    connect(odbc);
    constexpr SQLULEN kRows = 50;
    std::vector<SQLINTEGER> values(kRows);
    std::vector<SQLLEN> inds(kRows, 0);
    for (SQLULEN i = 0; i < kRows; ++i)
        values[i] = static_cast<SQLINTEGER>(i * 3);
    // Row 7 keeps 21 in values, but its indicator must win, and the engine must see Null.
    inds[7] = SQL_NULL_DATA;
    // 999 is no status ODBC defines, so a row the driver never reported would stand out.
    // SQL_PARAM_SUCCESS is 0, and an array filled with zeros would hide it.
    std::vector<SQLUSMALLINT> status(kRows, 999);
    SQLULEN processed = 0;
    // With the default binding by column, values and inds each hold one element for every row, and
    // this attribute says how many to read.
    SQLSetStmtAttr(odbc.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
    SQLSetStmtAttr(odbc.stmt(), SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(odbc.stmt(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    ASSERT_TRUE(odbc.ok(SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                         0, 0, values.data(), 0, inds.data())));
    ASSERT_TRUE(odbc.ok(
        SQLPrepareW(odbc.stmt(), reinterpret_cast<SQLWCHAR*>(u16("insert ?").data()), SQL_NTS)));
    ASSERT_TRUE(odbc.ok(SQLExecute(odbc.stmt()))) << describe(odbc.last_diag());
    // Runs through the results of all rows before anything is checked, since the statement isn't
    // finished until the last one is read.
    while (SQL_SUCCEEDED(SQLMoreResults(odbc.stmt()))) {
    }
    EXPECT_EQ(processed, kRows);
    EXPECT_EQ(status, std::vector<SQLUSMALLINT>(kRows, SQL_PARAM_SUCCESS));
    const auto calls = engine.calls_of("execute");
    ASSERT_EQ(calls.size(), kRows);
    for (SQLULEN i = 0; i < kRows; ++i) {
        ASSERT_EQ(calls[i].params.size(), 1u);
        EXPECT_EQ(calls[i].params[0].value, i == 7 ? Value{} : Value{std::int64_t(i * 3)}) << i;
    }
    const auto c = server.session_counters();
    EXPECT_EQ(c.at(0).rows_received, kRows);
}

// The rows of a parameter array travel as calls of one request message; a plain batch and a
// transaction request are one message each.
TEST_F(ServerTest, RequestsCountMessagesNotCalls) {
    Odbc odbc;
    connect(odbc);
    // Reads the counter afresh at each call. The test compares differences, so what login has
    // already counted doesn't matter.
    const auto requests = [&] { return server.session_counters().at(0).requests; };
    const auto before_batch = requests();
    ASSERT_TRUE(odbc.exec("select rows"));
    odbc.close_cursor();
    EXPECT_EQ(requests() - before_batch, 1u);

    constexpr SQLULEN kRows = 20;
    std::vector<SQLINTEGER> values(kRows, 1);
    std::vector<SQLLEN> inds(kRows, 0);
    SQLSetStmtAttr(odbc.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
    ASSERT_TRUE(odbc.ok(SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                         0, 0, values.data(), 0, inds.data())));
    ASSERT_TRUE(odbc.ok(
        SQLPrepareW(odbc.stmt(), reinterpret_cast<SQLWCHAR*>(u16("insert ?").data()), SQL_NTS)));
    const auto before_array = requests();
    // Taken next to the request count, to show many calls inside few messages: at least 20 calls
    // in at most 2 requests.
    const auto calls_before = server.session_counters().at(0).rpcs;
    ASSERT_TRUE(odbc.ok(SQLExecute(odbc.stmt()))) << describe(odbc.last_diag());
    while (SQL_SUCCEEDED(SQLMoreResults(odbc.stmt()))) {
    }
    // The driver may send the statement's preparation in a message of its own first.
    EXPECT_GE(server.session_counters().at(0).rpcs - calls_before, kRows);
    EXPECT_LE(requests() - before_array, 2u);

    ASSERT_TRUE(odbc.ok(SQLSetConnectAttrW(odbc.dbc(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                        SQL_HANDLE_DBC));
    // Taken after autocommit is turned off, so that any request made by that change isn't counted
    // as part of the commit.
    const auto before_commit = requests();
    ASSERT_TRUE(odbc.ok(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_COMMIT), SQL_HANDLE_DBC));
    EXPECT_EQ(requests() - before_commit, 1u);
}

// The first marker is the return status and isn't passed to the engine as a parameter, so marker 2
// becomes params[0] and marker 3 becomes params[1].
TEST_F(ServerTest, ProcedureCallGetsItsParametersAndAnswersOutputAndStatus) {
    Odbc odbc;
    connect(odbc);
    // The starting values -1 and 0 differ from the expected 7 and 42, so an output that was never
    // written fails the test.
    SQLINTEGER status = -1, in = 5, out = 0;
    SQLLEN status_ind = 0, in_ind = 0, out_ind = 0;
    SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                     &status_ind);
    SQLBindParameter(odbc.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0,
                     &in_ind);
    SQLBindParameter(odbc.stmt(), 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out,
                     0, &out_ind);
    ASSERT_TRUE(odbc.exec("{? = call my_proc(?, ?)}")) << describe(odbc.last_diag());
    // ODBC guarantees output parameters and the return status only once all results have been
    // processed.
    while (SQLMoreResults(odbc.stmt()) == SQL_SUCCESS) {
    }
    const auto calls = engine.calls_of("call");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "my_proc");
    ASSERT_EQ(calls[0].params.size(), 2u);
    EXPECT_EQ(calls[0].params[0].value, Value{std::int64_t{5}});
    EXPECT_FALSE(calls[0].params[0].output);
    EXPECT_TRUE(calls[0].params[1].output);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(out, 42);
}

// A catalogue function reaches the engine as a procedure name. Only the last call is checked, so
// the driver may send others before it, and an answer without rows is accepted.
TEST_F(ServerTest, CatalogueCallsReachTheEngine) {
    Odbc odbc;
    connect(odbc);
    const SQLRETURN rc = SQLTablesW(odbc.stmt(), nullptr, 0, nullptr, 0, nullptr, 0,
                                    reinterpret_cast<SQLWCHAR*>(u16("'TABLE'").data()), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << describe(odbc.last_diag());
    const auto calls = engine.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().text, "sp_tables") << calls.back().kind;
}

// Goes through a commit, a rollback and the return to autocommit, and then compares the order of
// the transaction calls the engine recorded.
TEST_F(ServerTest, AutocommitOffSendsTransactionRequests) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.ok(SQLSetConnectAttrW(odbc.dbc(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                        SQL_HANDLE_DBC))
        << describe(odbc.last_diag());
    ASSERT_TRUE(odbc.exec("select rows"));
    // Ends the result before the transaction does, which leaves the statement free for the next
    // exec().
    odbc.close_cursor();
    ASSERT_TRUE(odbc.ok(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_COMMIT), SQL_HANDLE_DBC))
        << describe(odbc.last_diag());
    ASSERT_TRUE(odbc.exec("select rows"));
    odbc.close_cursor();
    ASSERT_TRUE(odbc.ok(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_ROLLBACK), SQL_HANDLE_DBC))
        << describe(odbc.last_diag());
    ASSERT_TRUE(odbc.ok(SQLSetConnectAttrW(odbc.dbc(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                        SQL_HANDLE_DBC))
        << describe(odbc.last_diag());
    auto all = kinds(engine.calls());
    // Leaves only the begin, commit and rollback calls, whose order is the point here.
    std::erase(all, std::string("execute"));
    // Each end of a transaction begins the next one in the same request; turning
    // autocommit back on, the driver rolls back the one it had begun.
    EXPECT_EQ(all, (std::vector<std::string>{"begin", "commit", "begin", "rollback", "begin",
                                             "rollback"}));
    // A lower bound, because an end and the begin that follows it share one request: the six calls
    // above take fewer than six requests.
    const auto c = server.session_counters();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_GE(c[0].transaction_requests, 3u);
}

} // namespace
} // namespace standin::testing
