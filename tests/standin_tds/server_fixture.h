// A stand-in over the fake engine, listening on a free loopback port for one test.
#pragma once

#include "fake_engine.h"
#include "odbc_client.h"
#include "tds/server.h"

#include <gtest/gtest.h>

namespace standin::testing {

inline constexpr const char* kPassword = "Pa$$w0rd;é";

class ServerTest : public ::testing::Test {
protected:
    ServerTest() : server(engine, tds::ServerSettings{kPassword}, "127.0.0.1", 0) {
        server.start();
    }

    std::string conn_str(const std::string& db = "master") const {
        return connection_string(server.port(), "sa", std::string("{") + kPassword + "}", db);
    }

    // Connects as sa, failing the test when that does not work.
    void connect(Odbc& c, const std::string& db = "master") {
        ASSERT_TRUE(c.connect(conn_str(db))) << describe(c.last_diag());
    }

    FakeEngine engine;
    tds::Server server;
};

} // namespace standin::testing
