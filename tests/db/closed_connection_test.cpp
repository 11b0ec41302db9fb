#include "db/db.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(ClosedConnection, EveryCommandIsRefusedWithTheClosedNumber) {
    db::Connection c;
    EXPECT_FALSE(c.is_open());
    const std::function<void()> commands[] = {
        [&] { c.execute("SELECT 1"); },
        [&] { c.query("SELECT 1"); },
        [&] { c.stream("SELECT 1"); },
        [&] { c.tables(); },
        [&] { c.begin(); },
        [&] { c.commit(); },
        [&] { c.rollback(); },
    };
    for (const auto& command : commands) {
        try {
            command();
            ADD_FAILURE() << "a closed connection ran a command";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.has_sqlstate(u"08003"));
            EXPECT_EQ(e.description(),
                      QString("Operation is not allowed when the object is closed."));
        }
    }
    c.close(); // closing a closed connection is harmless
    EXPECT_FALSE(c.in_transaction());
}

TEST(ClosedConnection, AnUnknownDriverIsAConnectionFailureWithoutThePassword) {
    db::Connection c;
    try {
        c.open("Driver={No Such Driver 42};Server=127.0.0.1;UID=sa;PWD=Very$ecret1", 2);
        FAIL() << "opened with a driver that does not exist";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.at_login());
        EXPECT_FALSE(e.description().isEmpty());
        EXPECT_FALSE(e.description().contains("Very$ecret1"));
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("Very$ecret1"));
    }
    EXPECT_FALSE(c.is_open());
}

TEST(ClosedConnection, AMovedFromConnectionIsClosedAndUsable) {
    db::Connection a;
    db::Connection b(std::move(a));
    EXPECT_FALSE(a.is_open()); // NOLINT: moved-from state is specified as closed
    EXPECT_THROW(a.execute("SELECT 1"), db::Error);
    b = std::move(a);
    EXPECT_FALSE(b.is_open());
}

} // namespace
