// Sessions as the server keeps them: cancel, several clients at once, a session ended
// from the engine's side, and the request counters.
#include "server_fixture.h"

#include <chrono>
#include <set>
#include <thread>

namespace standin::testing {
namespace {

TEST_F(ServerTest, CancelStopsTheEngineAndTheConnectionGoesOn) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.exec("endless")) << describe(odbc.last_diag());
    ASSERT_EQ(odbc.fetch(), SQL_SUCCESS);
    EXPECT_EQ(odbc.text(1), "0");
    ASSERT_TRUE(odbc.ok(SQLCancel(odbc.stmt()))) << describe(odbc.last_diag());
    odbc.close_cursor();

    ASSERT_TRUE(odbc.exec("select rows")) << describe(odbc.last_diag());
    ASSERT_EQ(odbc.fetch(), SQL_SUCCESS) << describe(odbc.last_diag());
    EXPECT_EQ(odbc.text(2), "uno");
    EXPECT_TRUE(engine.saw_cancel);
    EXPECT_LT(engine.endless_rows, kEndlessCap);
}

TEST_F(ServerTest, ClientsAtOnceEachHaveTheirOwnSession) {
    constexpr int kClients = 4;
    std::vector<std::thread> threads;
    std::vector<int> rows(kClients, 0);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Odbc odbc;
            if (!odbc.connect(conn_str()))
                return;
            for (int round = 0; round < 20; ++round) {
                if (!odbc.exec("select rows"))
                    return;
                while (odbc.fetch() == SQL_SUCCESS)
                    ++rows[static_cast<std::size_t>(i)];
                odbc.close_cursor();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(rows, std::vector<int>(kClients, 60));
    std::set<int> spids;
    for (const auto& c : engine.calls_of("execute"))
        spids.insert(c.spid);
    EXPECT_EQ(spids.size(), static_cast<std::size_t>(kClients));
    const auto counters = server.session_counters();
    ASSERT_EQ(counters.size(), static_cast<std::size_t>(kClients));
    for (const auto& c : counters) {
        EXPECT_EQ(c.sql_batches, 20u);
        EXPECT_EQ(c.rows_sent, 60u);
    }
}

TEST_F(ServerTest, EndedConnectionsEndTheirSessions) {
    {
        Odbc a, b;
        connect(a);
        connect(b);
        EXPECT_EQ(engine.sessions_open, 2);
        b.disconnect();
    }
    server.stop(); // waits for every connection thread
    EXPECT_EQ(engine.sessions_closed, 2);
}

TEST_F(ServerTest, PeerDisconnectEndsThatSessionOnly) {
    Odbc victim, other;
    connect(victim);
    Peer* peer = engine.last_peer;
    connect(other);
    ASSERT_NE(peer, engine.last_peer);
    peer->disconnect(); // as ALTER DATABASE ... WITH ROLLBACK IMMEDIATE does from another session
    EXPECT_FALSE(victim.exec("select rows")); // the driver says no more than "Unknown error"
    EXPECT_TRUE(other.exec("select rows")) << describe(other.last_diag());
}

TEST_F(ServerTest, StatsCountEachKindOfRequest) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.exec("select rows"));
    odbc.close_cursor();
    SQLINTEGER v = 1;
    SQLLEN ind = 0;
    SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind);
    ASSERT_TRUE(odbc.exec("echo ?"));
    odbc.close_cursor();
    SQLSetConnectAttrW(odbc.dbc(), SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_COMMIT);

    const auto c = server.session_counters();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].rpcs, 1u);
    EXPECT_EQ(c[0].rows_received, 1u);
    EXPECT_EQ(c[0].rows_sent, 4u);
    EXPECT_EQ(c[0].transaction_requests, 2u);
    EXPECT_GE(c[0].sql_batches, 1u); // the driver may send batches of its own
    // When the session's requests came, on the clock a benchmark's own stamps use.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    EXPECT_GT(c[0].first_request, 0);
    EXPECT_GT(c[0].last_request, c[0].first_request);
    EXPECT_LE(c[0].last_request, now);
    const std::string json = tds::stats_json(c);
    EXPECT_NE(json.find("\"first_request\": "), std::string::npos) << json;
    EXPECT_NE(json.find("\"sessions\": [{\"sql_batches\": "), std::string::npos) << json;
    EXPECT_NE(json.find("\"rpcs\": 1, \"transaction_requests\": 2, \"rows_sent\": 4, "
                        "\"rows_received\": 1}"),
              std::string::npos)
        << json;
}

} // namespace
} // namespace standin::testing
