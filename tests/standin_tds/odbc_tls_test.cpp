// Encryption at login, as SQL Server negotiates it at PRELOGIN: through the FreeTDS ODBC
// driver (its Encryption= keyword) and through the raw client, which speaks no TLS.
#include "raw_client.h"
#include "server_fixture.h"

namespace standin::testing {
namespace {

using namespace tds;

struct TlsCase {
    const char* name;
    bool server_requires;   // --require-encryption
    const char* encryption; // FreeTDS's Encryption= value; "" for its default (request)
    bool accepted;
    bool session_encrypted; // the whole connection, not the login alone
};

class TlsLogin : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsLogin, AgreesAsSqlServerDoes) {
    const TlsCase& c = GetParam();
    FakeEngine engine;
    ServerSettings settings;
    settings.sa_password = kPassword;
    settings.require_encryption = c.server_requires;
    Server server(engine, settings, "127.0.0.1", 0);
    server.start();
    std::string conn = connection_string(server.port(), "sa", std::string("{") + kPassword + "}",
                                         "master");
    if (*c.encryption)
        conn += std::string(";Encryption=") + c.encryption;
    Odbc odbc;
    ASSERT_EQ(odbc.connect(conn), c.accepted) << describe(odbc.last_diag());
    if (!c.accepted) {
        EXPECT_EQ(engine.sessions_open, 0);
        return;
    }
    ASSERT_NE(engine.last_peer, nullptr);
    EXPECT_EQ(engine.last_peer->connection_info().encrypted, c.session_encrypted);
    // Requests and their replies go on over whatever was agreed.
    ASSERT_TRUE(odbc.exec(kSelectRows)) << describe(odbc.last_diag());
    int rows = 0;
    while (SQL_SUCCEEDED(odbc.fetch()))
        ++rows;
    EXPECT_EQ(rows, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsLogin,
    ::testing::Values(TlsCase{"login_only_by_default", false, "", true, false},
                      TlsCase{"client_requires", false, "require", true, true},
                      TlsCase{"client_without_encryption", false, "off", true, false},
                      TlsCase{"server_requires", true, "", true, true},
                      TlsCase{"both_require", true, "require", true, true},
                      TlsCase{"server_requires_client_cannot", true, "off", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsAgreement, FollowsTheTableOfPrelogin) {
    struct Row {
        Encryption client;
        bool server_requires;
        Encryption reply;
        TlsUse use;
    };
    const Row rows[] = {
        {Encryption::Off, false, Encryption::Off, TlsUse::LoginOnly},
        {Encryption::On, false, Encryption::On, TlsUse::Session},
        {Encryption::Required, false, Encryption::On, TlsUse::Session},
        {Encryption::NotSupported, false, Encryption::NotSupported, TlsUse::None},
        {Encryption::Off, true, Encryption::On, TlsUse::Session},
        {Encryption::On, true, Encryption::On, TlsUse::Session},
        {Encryption::NotSupported, true, Encryption::Required, TlsUse::Refused},
    };
    for (const Row& r : rows) {
        const EncryptionAgreement a = agree_encryption(r.client, r.server_requires);
        EXPECT_EQ(a.reply, r.reply) << static_cast<int>(r.client) << " " << r.server_requires;
        EXPECT_EQ(a.use, r.use) << static_cast<int>(r.client) << " " << r.server_requires;
    }
}

TEST_F(ServerTest, ALoginInTheClearAfterAgreeingOnTlsEndsTheConnection) {
    RawClient c(server.port());
    EXPECT_EQ(c.prelogin(Encryption::Off).encryption, Encryption::Off);
    EXPECT_TRUE(c.login("sa", kPassword).empty()); // the password was never read as a login
    EXPECT_EQ(engine.sessions_open, 0);
}

TEST(TlsRequired, AClientWithoutEncryptionIsToldAndSentAway) {
    FakeEngine engine;
    ServerSettings settings;
    settings.sa_password = kPassword;
    settings.require_encryption = true;
    Server server(engine, settings, "127.0.0.1", 0);
    server.start();
    RawClient c(server.port());
    EXPECT_EQ(c.prelogin().encryption, Encryption::Required);
    EXPECT_FALSE(c.reply().has_value());
    EXPECT_EQ(engine.sessions_open, 0);
}

} // namespace
} // namespace standin::testing
