#include "server/connection.h"
#include "server/prelogin_probe.h"
#include "tests/support/standin.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class OpenConnection : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<test_support::Standin>(); }
    static void TearDownTestSuite() { server.reset(); }

    static server::ConnectionSettings settings() {
        return {server->address(), QString::number(server->port()), server->password(),
                test_support::Standin::driver()};
    }

    // A loopback port that nothing listens on.
    static int closed_port() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    static inline std::unique_ptr<test_support::Standin> server;
};

TEST_F(OpenConnection, ReachesTheInstanceAtItsPortWithDayFirstDates) {
    db::Connection c;
    server::open_connection(c, settings(), "MASTER");
    ASSERT_TRUE(c.is_open());
    // With DATEFORMAT dmy a day-first text reads as meant; mdy would refuse month 13.
    c.execute("CREATE TABLE DateFormatProbe (d datetime)");
    c.execute("INSERT INTO DateFormatProbe (d) VALUES ('13/01/2024')");
    const db::Value d = c.query("SELECT d FROM DateFormatProbe").field("d");
    EXPECT_EQ(std::get<QDateTime>(d).date(), QDate(2024, 1, 13));
    c.execute("DROP TABLE DateFormatProbe");
}

TEST(OpenConnectionPassword, ItsSeparatorsAndQuotesReachTheServerAsTyped) {
    // Every character that the OLE DB form quotes and the ODBC form braces.
    const QString password = QString::fromUtf8("p;w}d={x} 'q\"è=;");
    test_support::Standin own(password);
    db::Connection c;
    server::open_connection(
        c, {own.address(), QString::number(own.port()), password, test_support::Standin::driver()},
        "MASTER");
    EXPECT_TRUE(c.is_open());
}

TEST_F(OpenConnection, AnOpenConnectionIsNotOpenedAgain) {
    db::Connection c;
    server::open_connection(c, settings(), "MASTER");
    try {
        server::open_connection(c, settings(), "MASTER");
        FAIL() << "opened twice";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.has_sqlstate(u"08002"));
    }
    EXPECT_TRUE(c.is_open());
}

TEST_F(OpenConnection, FailuresAreReportedWithoutThePassword) {
    const struct {
        const char* what;
        server::ConnectionSettings s;
        const char* database;
    } cases[] = {
        {"wrong password",
         {server->address(), QString::number(server->port()), "x;y}z", "FreeTDS"},
         "MASTER"},
        {"unknown database", settings(), "NOBODY#2023"},
        {"closed port",
         {server->address(), QString::number(closed_port()), server->password(), "FreeTDS"},
         "MASTER"},
        {"unknown driver",
         {server->address(), QString::number(server->port()), server->password(), "No Such Driver"},
         "MASTER"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        db::Connection c;
        QElapsedTimer clock;
        clock.start();
        try {
            server::open_connection(c, k.s, k.database);
            ADD_FAILURE() << "opened";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.at_login());
            EXPECT_FALSE(e.description().isEmpty());
            EXPECT_FALSE(e.description().contains(server->password()));
            EXPECT_FALSE(e.description().contains(k.s.password)) << e.description().toStdString();
        }
        // Reported within the login time-out: with a port given no browser is asked.
        EXPECT_LT(clock.elapsed(), server::kLoginTimeoutSeconds * 1000);
        EXPECT_FALSE(c.is_open());
    }
}

// A server that answers "encryption not supported" at PRELOGIN would take the login, password
// included, in the clear: it is refused before the driver is given the password, whatever
// the encryption asked; one that encrypts is reached with encrypt=no as before.
TEST(OpenConnectionEncryption, AServerThatCannotEncryptTheLoginNeverReceivesIt) {
    test_support::Standin clear(
        test_support::StandinOptions{{}, {QStringLiteral("--no-encryption")}, {}});
    for (const server::Encrypt encrypt :
         {server::Encrypt::No, server::Encrypt::Yes, server::Encrypt::Strict}) {
        SCOPED_TRACE(static_cast<int>(encrypt));
        server::ConnectionSettings s{clear.address(), QString::number(clear.port()),
                                     clear.password(), test_support::Standin::driver()};
        s.encryption.encrypt = encrypt;
        db::Connection c;
        try {
            server::open_connection(c, s, "MASTER");
            FAIL() << "connected to a server that cannot encrypt";
        } catch (const db::Error& e) {
            if (encrypt == server::Encrypt::No) {
                EXPECT_EQ(e.description(), server::unencrypted_login_refusal(clear.address()));
            }
            EXPECT_FALSE(e.description().contains(clear.password()));
        }
        EXPECT_FALSE(c.is_open());
    }
    EXPECT_FALSE(clear.output().contains(QStringLiteral("arrived unencrypted")))
        << clear.output().toStdString();
    // What the driver alone does when asked to encrypt only what it can.
    {
        db::Connection direct;
        direct.open(clear.odbc_connection_string() + QStringLiteral(";Encryption=request"));
        EXPECT_TRUE(clear.output().contains(QStringLiteral("arrived unencrypted")));
    }

    test_support::Standin encrypting;
    server::ConnectionSettings s{encrypting.address(), QString::number(encrypting.port()),
                                 encrypting.password(), test_support::Standin::driver()};
    s.encryption.encrypt = server::Encrypt::No;
    db::Connection c;
    server::open_connection(c, s, "MASTER");
    EXPECT_TRUE(c.is_open());
}

TEST(OpenConnectionEncryption, ThePreloginRequestOffersNoEncryptionAndTheReplyIsRead) {
    const QByteArray request = server::prelogin_request();
    ASSERT_EQ(request.size(), 26);
    EXPECT_EQ(static_cast<unsigned char>(request.at(0)), 0x12); // PRELOGIN
    EXPECT_EQ(static_cast<unsigned char>(request.at(3)), 26);   // its length
    // A reply of the same form: ENCRYPTION at payload offset 0x11.
    QByteArray reply = request;
    reply[0] = '\x04';
    for (const unsigned char answer : {0x00, 0x01, 0x02, 0x03}) {
        reply[8 + 0x11] = static_cast<char>(answer);
        EXPECT_EQ(server::prelogin_encryption(reply), answer);
    }
    EXPECT_EQ(server::prelogin_encryption(request), std::nullopt) << "not a reply";
    EXPECT_EQ(server::prelogin_encryption(reply.left(12)), std::nullopt) << "cut short";
}

// A trace that writes the password down is said before the first login.
TEST(OpenConnectionEncryption, TDSDUMPGivesAWarningThatTheTraceHoldsThePassword) {
    server::ConnectionSettings s{QStringLiteral("127.0.0.1"), QStringLiteral("1433"),
                                 QStringLiteral("pw"), test_support::Standin::driver()};
    qunsetenv("TDSDUMP");
    EXPECT_EQ(server::trace_warning(s), QString());
    qputenv("TDSDUMP", "/tmp/freetds.log");
    EXPECT_TRUE(server::trace_warning(s).contains(QStringLiteral("TDSDUMP=/tmp/freetds.log")))
        << server::trace_warning(s).toStdString();
    EXPECT_TRUE(server::trace_warning(s).contains(QStringLiteral("password")));
    s.authentication = server::Authentication::Windows; // no password is sent
    EXPECT_EQ(server::trace_warning(s), QString());
    qunsetenv("TDSDUMP");
}

} // namespace

namespace {

// FreeTDS before 1.4 cannot speak TDS 8.0: encrypt=strict says so, not only "Unable to
// connect to data source".
TEST(OpenConnectionEncryption, StrictWithAFreeTdsThatCannotSpeakItSaysSo) {
    test_support::Standin own;
    server::ConnectionSettings s{own.address(), QString::number(own.port()), own.password(),
                                 test_support::Standin::driver()};
    s.encryption.encrypt = server::Encrypt::Strict;
    db::Connection c;
    try {
        server::open_connection(c, s, "MASTER");
        GTEST_SKIP() << "this FreeTDS speaks TDS 8.0";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("encrypt=strict (TDS 8.0)")))
            << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("encrypt=yes")));
    }
}

} // namespace
