#include "server/connection.h"

#include <gtest/gtest.h>

namespace {

// An empty port box leaves FreeTDS to ask the SQL Browser (UDP 1434) for the instance's
// port; with no browser on this machine it gives up after its own retries (about 16 s)
// and the opener reports that, like any connection that cannot be opened.
TEST(EmptyPort, WhatTheDriverDoesIsReportedAsAConnectionFailure) {
    db::Connection c;
    try {
        server::open_connection(c, {"127.0.0.1", "", "Em9ty!Port", "FreeTDS"}, "MASTER");
        FAIL() << "opened without a port and without a browser";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.at_login());
        EXPECT_FALSE(e.description().isEmpty());
        EXPECT_FALSE(e.description().contains("Em9ty!Port"));
    }
    EXPECT_FALSE(c.is_open());
}

} // namespace
