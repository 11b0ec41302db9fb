#include "server/connection.h"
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

} // namespace
