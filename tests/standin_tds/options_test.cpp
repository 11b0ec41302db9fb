// The command line of sqlexpress-standin and where its sa password comes from.
#include "tds/options.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace standin::tds {
namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::string error; // a part of the message; empty when the line is good
    std::string address = "127.0.0.1";
    std::uint16_t port = 1433;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, ParsesOrSaysWhatIsWrong) {
    const OptionCase& c = GetParam();
    try {
        const Options o = parse_options(c.args);
        EXPECT_TRUE(c.error.empty()) << "accepted";
        EXPECT_EQ(o.address, c.address);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.data_dir, "d");
        if (std::string(c.name) == "faults") {
            EXPECT_EQ(o.fail_after_requests, 3u);
            EXPECT_EQ(o.crash_after_requests, 10u);
            EXPECT_EQ(o.stats_pause_ms, 60u);
            EXPECT_EQ(o.fault_database, "ACME#2027");
        }
    } catch (const UsageError& e) {
        EXPECT_FALSE(c.error.empty()) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsTest,
    ::testing::Values(
        OptionCase{"data_only", {"--data", "d"}, ""},
        OptionCase{"port_zero", {"--data", "d", "--listen", "127.0.0.1:0"}, "", "127.0.0.1", 0},
        OptionCase{
            "other_loopback", {"--data", "d", "--listen", "127.1.2.3:1500"}, "", "127.1.2.3", 1500},
        OptionCase{
            "localhost", {"--data", "d", "--listen", "localhost:1500"}, "", "127.0.0.1", 1500},
        OptionCase{"ipv6_loopback", {"--data", "d", "--listen", "[::1]:1500"}, "", "::1", 1500},
        OptionCase{
            "all_addresses", {"--data", "d", "--listen", "0.0.0.0:1433"}, "not a loopback address"},
        OptionCase{"lan_address",
                   {"--data", "d", "--listen", "192.168.1.5:1433"},
                   "not a loopback address"},
        OptionCase{"no_port", {"--data", "d", "--listen", "127.0.0.1"}, "ADDRESS:PORT"},
        OptionCase{"bad_port", {"--data", "d", "--listen", "127.0.0.1:99999"}, "port"},
        OptionCase{"no_data", {"--listen", "127.0.0.1:0"}, "--data DIR is required"},
        OptionCase{"missing_value", {"--data"}, "needs a value"},
        OptionCase{"unknown", {"--data", "d", "--verbose"}, "unknown argument"},
        OptionCase{"faults",
                   {"--data", "d", "--fail-after-requests", "3", "--crash-after-requests", "10",
                    "--stats-pause-ms", "60", "--fault-database", "ACME#2027"},
                   ""},
        OptionCase{"fault_zero", {"--data", "d", "--fail-after-requests", "0"}, "above 0"},
        OptionCase{"fault_text", {"--data", "d", "--crash-after-requests", "x"}, "above 0"}),
    [](const auto& info) { return std::string(info.param.name); });

class PasswordTest : public ::testing::Test {
protected:
    ~PasswordTest() override { std::remove(file.c_str()); }
    std::string write(const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    // One file per test process: ctest runs the tests of this fixture side by side.
    std::string file = ::testing::TempDir() + "standin_sa_password." + std::to_string(::getpid());
};

TEST_F(PasswordTest, FileWinsAndLosesItsLineEnd) {
    Options o;
    for (const char* content : {"s3cret\n", "s3cret\r\n", "s3cret", "s3cret\nsecond line\n"}) {
        o.sa_password_file = write(content);
        EXPECT_EQ(sa_password(o, "from-env"), "s3cret") << content;
    }
}

TEST_F(PasswordTest, EnvironmentWhenNoFile) {
    EXPECT_EQ(sa_password(Options{}, "from-env"), "from-env");
}

TEST_F(PasswordTest, RefusesToStartWithoutAPassword) {
    Options o;
    EXPECT_THROW(sa_password(o, nullptr), UsageError);
    EXPECT_THROW(sa_password(o, ""), UsageError);
    o.sa_password_file = write("\n");
    EXPECT_THROW(sa_password(o, "from-env"), UsageError);
    o.sa_password_file = file + ".missing";
    EXPECT_THROW(sa_password(o, "from-env"), UsageError);
}

} // namespace
} // namespace standin::tds
