// One stand-in for a whole suite; each test makes its own tables.
#pragma once

#include "db/db.h"
#include "tests/support/standin.h"

#include <gtest/gtest.h>
#include <memory>

class StandinSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<test_support::Standin>(); }
    static void TearDownTestSuite() { server.reset(); }

    static db::Connection connect(const QString& database = QStringLiteral("master")) {
        db::Connection c;
        c.open(server->odbc_connection_string(database));
        return c;
    }

    // A table name of this test's own.
    static QString table(const char* suffix) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return QStringLiteral("T_%1_%2").arg(QString::fromUtf8(info->name()), suffix);
    }

    static inline std::unique_ptr<test_support::Standin> server;
};
