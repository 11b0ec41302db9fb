// Tokens, requests, and the sink that turns engine results into a reply.
#include "tds/login.h"
#include "tds/procedures.h"
#include "tds/requests.h"
#include "tds/sink.h"

#include <gtest/gtest.h>

namespace standin::tds {
namespace {

// A row goes as NBCROW only when its Nulls take more bytes than the null bitmap, and only
// to a client that reads NBCROW; either way it decodes to the same values.
TEST(Tokens, RowsWithNullsGoAsNbcRowWhenTheBitmapIsShorter) {
    std::vector<Column> cols;
    for (int i = 0; i < 9; ++i)
        cols.push_back({"c" + std::to_string(i), {i % 2 ? SqlType::NVarChar : SqlType::Int, 10}});
    const std::vector<Value> none = {std::int64_t{1}, std::string("a"), std::int64_t{2},
                                     std::string("b"), std::int64_t{3}, std::string("c"),
                                     std::int64_t{4}, std::string("d"), std::int64_t{5}};
    std::vector<Value> two_ints = none;
    two_ints[0] = Null{};
    two_ints[2] = Null{}; // 2 bytes of Nulls, a 2-byte bitmap: ROW
    std::vector<Value> int_and_text = two_ints;
    int_and_text[1] = Null{}; // 4 bytes of Nulls: NBCROW
    const std::vector<Value> all(9);
    const struct {
        const std::vector<Value>& values;
        bool allowed;
        std::uint8_t token;
    } cases[] = {
        {none, true, token::Row},          {two_ints, true, token::Row},
        {int_and_text, true, token::NbcRow}, {all, true, token::NbcRow},
        {all, false, token::Row},
    };
    for (const auto& k : cases) {
        Writer w;
        const auto types = encode_colmetadata(w, cols);
        const std::size_t at = w.size();
        encode_row(w, types, k.values, k.allowed);
        EXPECT_EQ(w.bytes()[at], k.token);
        const auto t = decode_tokens(w.bytes());
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[1].values, k.values);
    }
}

TEST(Tokens, EachKindRoundTrips) {
    Writer w;
    const auto types = encode_colmetadata(
        w, {{"Codice", {SqlType::VarChar, 20}, false}, {"Qta", {SqlType::Decimal, 0, 18, 3}}});
    encode_row(w, types, {std::string("ART1"), std::string("12.500")}, true);
    encode_done(w, token::DoneInProc, done::More | done::Count, curcmd::Select, 1);
    encode_message(w, Message{208, 1, 16, "Invalid object name 'x'.", "proc", 3});
    encode_message(w, Message{5701, 2, 0, "Changed database context to 'master'.", "", 1});
    encode_envchange(w, env::Database, "Ditta#2024", "master");
    encode_envchange_bytes(w, env::BeginTran, Bytes{1, 0, 0, 0, 0, 0, 0, 0}, {});
    encode_loginack(w, kTds74, "Microsoft SQL Server", 0x100003E8);
    encode_returnstatus(w, -6);
    encode_returnvalue(w, 2, Param{"@out", {SqlType::Int}, std::int64_t{42}, true},
                       wire_type({SqlType::Int}));
    encode_done(w, token::DoneProc, done::Final, curcmd::Execute, 0);

    const auto t = decode_tokens(w.bytes());
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].id, token::ColMetadata);
    ASSERT_EQ(t[0].columns.size(), 2u);
    EXPECT_EQ(t[0].columns[0].name, "Codice");
    EXPECT_FALSE(t[0].columns[0].nullable);
    EXPECT_EQ(t[0].columns[1].type.precision, 18);
    EXPECT_EQ(t[0].columns[1].type.scale, 3);
    EXPECT_EQ(t[1].values, (std::vector<Value>{std::string("ART1"), 12.5}));
    EXPECT_EQ(t[2].id, token::DoneInProc);
    EXPECT_EQ(t[2].status, done::More | done::Count);
    EXPECT_EQ(t[2].cmd, curcmd::Select);
    EXPECT_EQ(t[2].count, 1u);
    EXPECT_EQ(t[3].id, token::Error);
    EXPECT_EQ(t[3].message.number, 208);
    EXPECT_EQ(t[3].message.severity, 16);
    EXPECT_EQ(t[3].message.text, "Invalid object name 'x'.");
    EXPECT_EQ(t[3].message.procedure, "proc");
    EXPECT_EQ(t[3].message.line, 3);
    EXPECT_EQ(t[4].id, token::Info);
    EXPECT_EQ(t[5].env_new_text, "Ditta#2024");
    EXPECT_EQ(t[5].env_old_text, "master");
    EXPECT_EQ(t[6].env_type, env::BeginTran);
    EXPECT_EQ(t[6].env_new, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t[7].tds_version, kTds74);
    EXPECT_EQ(t[7].program, "Microsoft SQL Server");
    EXPECT_EQ(t[7].program_version, 0x100003E8u);
    EXPECT_EQ(t[8].return_status, -6);
    EXPECT_EQ(t[9].ordinal, 2);
    EXPECT_EQ(t[9].param.name, "@out");
    EXPECT_EQ(t[9].param.value, Value{std::int64_t{42}});
    EXPECT_EQ(t[10].id, token::DoneProc);
}

TEST(Requests, SqlBatchRoundTripsWithItsTransaction) {
    const SqlBatch b{{0x1122334455667788, 1}, "SELECT N'è' AS x -- 𝄞"};
    const SqlBatch back = decode_sql_batch(encode_sql_batch(b));
    EXPECT_EQ(back.sql, b.sql);
    EXPECT_EQ(back.headers.transaction_descriptor, b.headers.transaction_descriptor);
}

TEST(Requests, RpcRoundTripsEveryCallAndParameter) {
    RpcRequest req;
    RpcCall exec;
    exec.id = proc_id::ExecuteSql;
    auto param = [](std::string name, TypeInfo t, Value v, bool out = false) {
        return RpcParam{Param{std::move(name), t, std::move(v), out}, wire_type(t)};
    };
    exec.params = {param("", {SqlType::NVarChar, -1}, std::string("SELECT @P1")),
                   param("", {SqlType::NVarChar, -1}, std::string("@P1 int")),
                   param("@P1", {SqlType::Int}, std::int64_t{7})};
    RpcCall named;
    named.name = "sp_tables";
    named.params = {param("@table_type", {SqlType::VarChar, 100}, std::string("'TABLE'")),
                    param("@out", {SqlType::Int}, Null{}, true)};
    req.calls = {exec, named};
    const RpcRequest back = decode_rpc(encode_rpc(req));
    ASSERT_EQ(back.calls.size(), 2u);
    EXPECT_EQ(back.calls[0].id, proc_id::ExecuteSql);
    ASSERT_EQ(back.calls[0].params.size(), 3u);
    EXPECT_EQ(back.calls[0].params[2].param.name, "@P1");
    EXPECT_EQ(back.calls[0].params[2].param.value, Value{std::int64_t{7}});
    EXPECT_EQ(back.calls[1].name, "sp_tables");
    ASSERT_EQ(back.calls[1].params.size(), 2u);
    EXPECT_EQ(back.calls[1].params[0].param.value, Value{std::string("'TABLE'")});
    EXPECT_TRUE(back.calls[1].params[1].param.output);
    EXPECT_EQ(back.calls[1].params[1].param.value, Value{});
}

TEST(Requests, TransactionRequestsRoundTrip) {
    const TmRequest begin{{0, 1}, tm::Begin, 2, "", false, 0};
    const TmRequest b = decode_tm(encode_tm(begin));
    EXPECT_EQ(b.type, tm::Begin);
    EXPECT_EQ(b.isolation, 2);
    const TmRequest commit{{5, 1}, tm::Commit, 0, "", true, 0};
    const TmRequest c = decode_tm(encode_tm(commit));
    EXPECT_EQ(c.type, tm::Commit);
    EXPECT_TRUE(c.begin_new);
    EXPECT_EQ(c.headers.transaction_descriptor, 5u);
}

TEST(Requests, DeclaredParameterNames) {
    EXPECT_EQ(declared_names("@P1 int,@P2 varchar(10) OUTPUT"),
              (std::vector<std::string>{"@P1", "@P2"}));
    EXPECT_EQ(declared_names("@a decimal(10, 2), @b nvarchar(max)"),
              (std::vector<std::string>{"@a", "@b"}));
    EXPECT_EQ(declared_names(""), std::vector<std::string>{});
}

// Plays a sequence of engine calls into a sink and answers the tokens of the reply.
struct Played {
    std::vector<Token> tokens;
    std::size_t writes = 0; // how many times the sink handed packets over
};

Played play(const std::function<void(TokenSink&)>& engine, bool cancel_at_once = false,
            TransactionState* tx = nullptr) {
    TransactionState own;
    ReplyFramer framer(4096, 51);
    Bytes stream;
    Played p;
    TokenSink sink(
        framer,
        [&](Bytes&& b) {
            stream.insert(stream.end(), b.begin(), b.end());
            ++p.writes;
        },
        tx ? *tx : own, [&] { return cancel_at_once; });
    engine(sink);
    sink.finish();
    MessageAssembler assembler;
    std::optional<MessageAssembler::Message> m;
    for (std::size_t at = 0; at < stream.size();) {
        const PacketHeader h = decode_header(std::span(stream).subspan(at, kHeaderSize));
        m = assembler.add(h, std::span(stream).subspan(at + kHeaderSize, h.length - kHeaderSize));
        at += h.length;
    }
    EXPECT_TRUE(m.has_value());
    if (m)
        p.tokens = decode_tokens(m->payload);
    return p;
}

using Shape = std::vector<std::pair<std::uint8_t, std::uint16_t>>; // token, DONE status

Shape shape(const std::vector<Token>& tokens) {
    Shape s;
    for (const auto& t : tokens)
        s.emplace_back(t.id,
                       t.id == token::Done || t.id == token::DoneProc || t.id == token::DoneInProc
                           ? t.status
                           : 0);
    return s;
}

struct SinkCase {
    const char* name;
    std::function<void(TokenSink&)> engine;
    Shape expected;
};

class SinkShape : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkShape, DoneFlagsAreSetAsSqlServerSetsThem) {
    EXPECT_EQ(shape(play(GetParam().engine).tokens), GetParam().expected);
}

const std::vector<Column> kOneInt = {{"n", {SqlType::Int}}};
constexpr std::uint16_t kMore = done::More, kCount = done::Count, kErr = done::Error;

INSTANTIATE_TEST_SUITE_P(
    Replies, SinkShape,
    ::testing::Values(
        SinkCase{"two_statements",
                 [](TokenSink& s) {
                     s.columns(kOneInt);
                     s.row({std::int64_t{1}});
                     s.done(1, false);
                     s.done(5, false);
                 },
                 {{token::ColMetadata, 0},
                  {token::Row, 0},
                  {token::Done, kMore | kCount},
                  {token::Done, kCount}}},
        SinkCase{"nothing_at_all", [](TokenSink&) {}, {{token::Done, 0}}},
        SinkCase{"no_count", [](TokenSink& s) { s.done(-1, false); }, {{token::Done, 0}}},
        SinkCase{"error",
                 [](TokenSink& s) {
                     s.message(Message{208, 1, 16, "Invalid object name 'x'.", "", 1});
                     s.done(-1, true);
                 },
                 {{token::Error, 0}, {token::Done, kErr}}},
        SinkCase{"error_after_the_last_done",
                 [](TokenSink& s) {
                     s.done(2, false);
                     s.message(Message{3621, 1, 16, "The statement has been terminated.", "", 1});
                 },
                 {{token::Done, kMore | kCount}, {token::Error, 0}, {token::Done, kErr}}},
        SinkCase{"info_is_no_error",
                 [](TokenSink& s) {
                     s.message(Message{5701, 2, 0, "Changed database context to 'x'.", "", 1});
                     s.done(-1, false);
                 },
                 {{token::Info, 0}, {token::Done, 0}}},
        SinkCase{"procedure",
                 [](TokenSink& s) {
                     s.set_in_procedure(true);
                     s.columns(kOneInt);
                     s.done(0, false);
                     s.return_status(0);
                     s.end_procedure();
                     s.done(3, false);
                     s.end_procedure();
                 },
                 {{token::ColMetadata, 0},
                  {token::DoneInProc, kMore | kCount},
                  {token::ReturnStatus, 0},
                  {token::DoneProc, kMore},
                  {token::DoneInProc, kMore | kCount},
                  {token::DoneProc, 0}}},
        SinkCase{"bad_value_drops_the_row",
                 [](TokenSink& s) {
                     s.columns(kOneInt);
                     s.row({std::int64_t{1}});
                     s.row({std::string("abc")});
                     s.row({std::int64_t{3}});
                     s.done(3, false);
                 },
                 {{token::ColMetadata, 0},
                  {token::Row, 0},
                  {token::Error, 0},
                  {token::Done, kErr | kCount}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sink, CancelDropsTheRestAndEndsWithAttention) {
    bool asked = false;
    const Played p = play(
        [&](TokenSink& s) {
            s.columns(kOneInt);
            for (int i = 0; i < 1000 && !s.cancelled(); ++i)
                s.row({std::int64_t{i}});
            asked = s.cancelled();
            s.done(1000, false);
        },
        true);
    EXPECT_TRUE(asked);
    ASSERT_FALSE(p.tokens.empty());
    EXPECT_EQ(p.tokens.back().id, token::Done);
    EXPECT_EQ(p.tokens.back().status, done::Attn);
    EXPECT_LT(p.tokens.size(), 10u);
}

TEST(Sink, LargeResultLeavesInPiecesAndReassembles) {
    const Played p = play([](TokenSink& s) {
        s.columns({{"t", {SqlType::NVarChar, 100}}});
        for (int i = 0; i < 5000; ++i)
            s.row({std::to_string(i)});
        s.done(5000, false);
    });
    EXPECT_GT(p.writes, 1u);
    ASSERT_EQ(p.tokens.size(), 5002u);
    EXPECT_EQ(p.tokens[4999].values[0], Value{std::string("4998")});
    EXPECT_EQ(p.tokens.back().count, 5000u);
}

// A backup's progress leaves as it happens: each flush hands what the reply holds so far
// over in short packets without EOM, and the client reassembles one reply.
TEST(Sink, FlushedMessagesLeaveBeforeTheReplyEnds) {
    const auto progress = [](bool flush) {
        return play([flush](TokenSink& s) {
            for (int percent : {10, 20}) {
                s.message(Message{3211, 1, 10, std::to_string(percent) + " percent processed.",
                                  "", 1});
                if (flush)
                    s.flush();
            }
            s.done(-1, false);
        });
    };
    const Played kept = progress(false);
    const Played sent = progress(true);
    EXPECT_EQ(kept.writes, 1u);
    EXPECT_EQ(sent.writes, 3u);
    EXPECT_EQ(shape(sent.tokens), shape(kept.tokens));
    ASSERT_EQ(sent.tokens.size(), 3u);
    EXPECT_EQ(sent.tokens[1].message.number, 3211);
}

TEST(Sink, TransactionsCarryTheirDescriptor) {
    TransactionState tx;
    const Played p = play(
        [](TokenSink& s) {
            s.transaction(TxEvent::Begin);
            s.transaction(TxEvent::Commit);
            s.transaction(TxEvent::Begin);
            s.transaction(TxEvent::Rollback);
        },
        false, &tx);
    ASSERT_EQ(p.tokens.size(), 5u);
    const Bytes one = {1, 0, 0, 0, 0, 0, 0, 0}, two = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p.tokens[0].env_type, env::BeginTran);
    EXPECT_EQ(p.tokens[0].env_new, one);
    EXPECT_EQ(p.tokens[1].env_type, env::CommitTran);
    EXPECT_EQ(p.tokens[1].env_old, one);
    EXPECT_TRUE(p.tokens[1].env_new.empty());
    EXPECT_EQ(p.tokens[2].env_new, two);
    EXPECT_EQ(p.tokens[3].env_type, env::RollbackTran);
    EXPECT_EQ(p.tokens[3].env_old, two);
    EXPECT_EQ(tx.descriptor, 0u);
}

TEST(Sink, DatabaseChangeIsAnEnvchange) {
    const Played p = play([](TokenSink& s) {
        s.database_changed("master", "Ditta#2024");
        s.done(-1, false);
    });
    ASSERT_EQ(p.tokens.size(), 2u);
    EXPECT_EQ(p.tokens[0].env_type, env::Database);
    EXPECT_EQ(p.tokens[0].env_new_text, "Ditta#2024");
    EXPECT_EQ(p.tokens[0].env_old_text, "master");
}

} // namespace
} // namespace standin::tds
