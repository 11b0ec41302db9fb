// The session loop, driven byte by byte: the login reply, attention, RPC batches and the
// handles of prepared statements, and what happens to bad input.
#include "raw_client.h"
#include "server_fixture.h"

namespace standin::testing {
namespace {

using namespace tds;

std::vector<std::uint8_t> ids(const std::vector<Token>& t) {
    std::vector<std::uint8_t> out;
    for (const auto& x : t)
        out.push_back(x.id);
    return out;
}

TEST_F(ServerTest, LoginReplyIsSqlServersSequence) {
    RawClient c(server.port());
    const PreLogin p = c.prelogin();
    EXPECT_EQ(p.encryption, Encryption::NotSupported); // so the client goes on in plain text
    const auto t = c.login("sa", kPassword);
    EXPECT_EQ(ids(t), (std::vector<std::uint8_t>{token::EnvChange, token::Info, token::EnvChange,
                                                 token::EnvChange, token::Info, token::LoginAck,
                                                 token::EnvChange, token::Done}));
    EXPECT_EQ(t[0].env_type, env::Database);
    EXPECT_EQ(t[0].env_new_text, "master");
    EXPECT_EQ(t[1].message.number, 5701);
    EXPECT_EQ(t[2].env_type, env::Collation);
    EXPECT_EQ(t[2].env_new, (Bytes{0x09, 0x04, 0xD0, 0x00, 0x34}));
    EXPECT_EQ(t[3].env_type, env::Language);
    EXPECT_EQ(t[3].env_new_text, "us_english");
    EXPECT_EQ(t[4].message.number, 5703);
    EXPECT_EQ(t[5].tds_version, kTds74);
    EXPECT_EQ(t[5].program, "Microsoft SQL Server");
    EXPECT_EQ(t[5].program_version >> 24, 16u);
    EXPECT_EQ(t[6].env_type, env::PacketSize);
    EXPECT_EQ(t[6].env_new_text, "4096");
    EXPECT_EQ(t[7].status, done::Final);
}

TEST_F(ServerTest, FailedLoginEndsTheConnection) {
    RawClient c(server.port());
    c.prelogin();
    const auto t = c.login("sa", "wrong");
    ASSERT_EQ(ids(t), (std::vector<std::uint8_t>{token::Error, token::Done}));
    EXPECT_EQ(t[0].message.number, 18456);
    EXPECT_EQ(t[0].message.severity, 14);
    EXPECT_EQ(t[0].message.text, "Login failed for user 'sa'.");
    EXPECT_EQ(t[1].status, done::Error);
    EXPECT_FALSE(c.reply().has_value());
    EXPECT_EQ(engine.sessions_open, 0);
}

TEST_F(ServerTest, AttentionWhenIdleIsAnsweredWithDoneAttn) {
    RawClient c(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    c.send(PacketType::Attention, {});
    const auto t = c.tokens();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].status, done::Attn);
    EXPECT_EQ(ids(c.batch("select rows")).back(), token::Done);
}

TEST_F(ServerTest, BatchInManyPacketsArrivesWhole) {
    RawClient c(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    const std::string sql = "select '" + std::string(20000, 'q') + "'";
    c.send(PacketType::SqlBatch, encode_sql_batch(SqlBatch{{}, sql}), 512);
    c.tokens();
    const auto calls = engine.calls_of("execute");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, sql);
}

TEST_F(ServerTest, SeveralCallsInOneRpcRequestEachEndWithDoneProc) {
    RawClient c(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    RpcCall exec;
    exec.id = proc_id::ExecuteSql;
    exec.params = {rpc_param("", {SqlType::NVarChar, -1}, std::string("echo @x")),
                   rpc_param("", {SqlType::NVarChar, -1}, std::string("@x int")),
                   rpc_param("", {SqlType::Int}, std::int64_t{9})};
    RpcRequest req;
    req.calls = {exec, exec};
    const auto t = c.rpc(req);
    std::vector<std::pair<std::uint8_t, std::uint16_t>> dones;
    for (const auto& x : t)
        if (x.id == token::DoneProc || x.id == token::DoneInProc)
            dones.emplace_back(x.id, x.status);
    using P = std::pair<std::uint8_t, std::uint16_t>;
    EXPECT_EQ(dones, (std::vector<P>{{token::DoneInProc, done::More | done::Count},
                                     {token::DoneProc, done::More},
                                     {token::DoneInProc, done::More | done::Count},
                                     {token::DoneProc, done::Final}}));
    const auto calls = engine.calls_of("execute");
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].params.size(), 1u);
    EXPECT_EQ(calls[1].params[0].name, "@x"); // named from the declaration
    const auto counters = server.session_counters();
    EXPECT_EQ(counters.at(0).rpcs, 2u);
    EXPECT_EQ(counters.at(0).rows_received, 2u);
}

TEST_F(ServerTest, OutputParameterComesBackUnderItsPositionAndDeclaredName) {
    RawClient c(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    RpcCall exec;
    exec.id = proc_id::ExecuteSql;
    exec.params = {rpc_param("", {SqlType::NVarChar, -1}, std::string("set output")),
                   rpc_param("", {SqlType::NVarChar, -1}, std::string("@a int, @b int OUTPUT")),
                   rpc_param("", {SqlType::Int}, std::int64_t{1}),
                   rpc_param("", {SqlType::Int}, Null{}, true)};
    RpcRequest req;
    req.calls = {exec};
    const auto t = c.rpc(req);
    std::vector<Token> values;
    for (const auto& x : t)
        if (x.id == token::ReturnValue)
            values.push_back(x);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].ordinal, 3);
    EXPECT_EQ(values[0].param.name, "@b");
    EXPECT_EQ(values[0].param.value, Value{std::int64_t{42}});
    EXPECT_EQ(t.back().id, token::DoneProc);
}

TEST_F(ServerTest, PreparedHandlesLiveUntilUnprepared) {
    RawClient c(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    RpcCall prepare;
    prepare.id = proc_id::Prepare;
    prepare.params = {rpc_param("@handle", {SqlType::Int}, Null{}, true),
                      rpc_param("", {SqlType::NVarChar, -1}, std::string("@P1 int")),
                      rpc_param("", {SqlType::NVarChar, -1}, std::string("echo @P1")),
                      rpc_param("", {SqlType::Int}, std::int64_t{1})};
    RpcRequest req;
    req.calls = {prepare};
    auto t = c.rpc(req);
    std::optional<std::int64_t> handle;
    for (const auto& x : t)
        if (x.id == token::ReturnValue)
            handle = std::get<std::int64_t>(x.param.value);
    ASSERT_TRUE(handle.has_value());
    EXPECT_TRUE(engine.calls_of("execute").empty()); // prepared, not run

    auto run = [&](std::uint16_t proc, std::vector<RpcParam> extra = {}) {
        RpcCall call;
        call.id = proc;
        call.params = {rpc_param("", {SqlType::Int}, *handle)};
        call.params.insert(call.params.end(), extra.begin(), extra.end());
        RpcRequest r;
        r.calls = {call};
        return c.rpc(r);
    };
    t = run(proc_id::Execute, {rpc_param("", {SqlType::Int}, std::int64_t{77})});
    ASSERT_EQ(engine.calls_of("execute").size(), 1u);
    EXPECT_EQ(engine.calls_of("execute")[0].params.at(0).name, "@P1");
    EXPECT_EQ(engine.calls_of("execute")[0].params.at(0).value, Value{std::int64_t{77}});

    run(proc_id::Unprepare);
    t = run(proc_id::Execute, {rpc_param("", {SqlType::Int}, std::int64_t{78})});
    std::optional<Message> error;
    for (const auto& x : t)
        if (x.id == token::Error)
            error = x.message;
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number, 8179);
    EXPECT_EQ(t.back().id, token::DoneProc);
    EXPECT_EQ(t.back().status & done::Error, done::Error);
    EXPECT_EQ(engine.calls_of("execute").size(), 1u);
}

TEST_F(ServerTest, MalformedRequestEndsOnlyThatConnection) {
    RawClient bad(server.port());
    bad.prelogin();
    bad.login("sa", kPassword);
    // An RPC whose parameter claims a type that does not exist.
    const Bytes garbage = {22, 0, 0, 0, 18, 0, 0,    0,    2,  0, 0, 0, 0, 0, 0,   0,
                           0,  0, 1, 0, 0,  0, 0xFF, 0xFF, 10, 0, 0, 0, 0, 0, 0xF1};
    bad.send(PacketType::Rpc, garbage);
    EXPECT_FALSE(bad.reply().has_value());

    RawClient good(server.port());
    good.prelogin();
    EXPECT_EQ(good.login("sa", kPassword).back().id, token::Done);
    EXPECT_EQ(ids(good.batch("select rows")).back(), token::Done);
}

TEST(FaultInjection, SessionIsDroppedAfterItsNthRequest) {
    FakeEngine engine;
    ServerSettings settings;
    settings.sa_password = kPassword;
    settings.fail_after_requests = 2;
    Server server(engine, settings, "127.0.0.1", 0);
    server.start();
    RawClient c(server.port()), other(server.port());
    c.prelogin();
    c.login("sa", kPassword);
    EXPECT_EQ(ids(c.batch("select rows")).back(), token::Done);
    EXPECT_EQ(ids(c.batch("select rows")).back(), token::Done); // the second is answered
    EXPECT_TRUE(c.tokens().empty());                            // and then the line drops
    other.prelogin();
    other.login("sa", kPassword);
    EXPECT_EQ(ids(other.batch("select rows")).back(), token::Done); // each session counts its own
    server.stop();
    EXPECT_EQ(engine.calls_of("execute").size(), 3u);
    EXPECT_EQ(engine.sessions_closed, 2);
}

} // namespace
} // namespace standin::testing
