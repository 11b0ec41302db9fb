// The sqlexpress-standin program itself: its command line, its start-up line, and the
// counters it writes when told to stop.
#include "odbc_client.h"
#include "raw_client.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The constructor below copies the inherited
// environment from it.
extern char** environ;

namespace standin::testing {
namespace {

// The program, started with its output on pipes.
class Program {
public:
    // Starts the program at once; args follow the program name and env is added to the inherited
    // environment. Failures are recorded with EXPECT, since ASSERT cannot be used in a
    // constructor.
    explicit Program(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // The child does not need the read ends; closing them leaves the test as the only reader
        // of each pipe.
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        std::vector<std::string> all = {STANDIN_EXE};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of `all`, which must therefore stay unchanged until
        // the spawn. The list ends with a null pointer, as the environment list below does.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs;
        // A password set in the environment of the test run would make the no_password case start
        // a server, so it is left out. A case that wants one passes it in env.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("STANDIN_SA_PASSWORD=", 0) != 0)
                envs.emplace_back(*e);
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns the error number itself, so 0 means success.
        EXPECT_EQ(posix_spawn(&pid_, STANDIN_EXE, &fa, nullptr, argv.data(), envp.data()), 0);
        // The child has its own copies by now. Unless the parent closes its write ends, reads
        // never see the end of the file, and error_text() would block even after the child has
        // gone.
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_ = ::fdopen(out[0], "r");
        err_ = ::fdopen(err[0], "r");
    }
    // Kills and reaps a program that wait() has not collected, so that a test left early by a
    // failed ASSERT leaves no server behind. After wait() the pid may belong to another process
    // and must not be signalled.
    ~Program() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        std::fclose(out_);
        std::fclose(err_);
    }

    // Blocks until a line or the end of output arrives, and returns an empty string at the end. A
    // line keeps its newline; one of more than 255 characters comes in pieces.
    std::string line() {
        char buf[256] = {};
        return std::fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
    }
    // Reads until the program closes its error output, which normally means until it exits.
    std::string error_text() {
        std::string s;
        char buf[256];
        while (std::fgets(buf, sizeof buf, err_))
            s += buf;
        return s;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // Blocks until the program ends. Death by a signal is reported as 128 plus its number, as
    // shells do: SIGKILL gives 137.
    int wait() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }

private:
    pid_t pid_ = -1;
    // Stays -1 until wait() has collected the program; the destructor relies on that.
    int status_ = -1;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

// mkdtemp writes the generated name over the six X characters, so it needs a string it can modify.
// Each test removes its directory at its end.
std::string temp_dir() {
    std::string t = ::testing::TempDir() + "standin_exe_XXXXXX";
    return ::mkdtemp(t.data());
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Error output is drained before wait(), so the program cannot hang on a full pipe while the test
// waits for its exit. Empty standard output shows that it never announced a listening address.
TEST_P(Refusal, ExitsWithAUsageError) {
    const RefusalCase& c = GetParam();
    Program p(c.args, c.env);
    const std::string err = p.error_text();
    EXPECT_EQ(p.wait(), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(p.line(), "");
}

// Each row gets one thing wrong and the rest right, so the expected message can only come from
// that one.
INSTANTIATE_TEST_SUITE_P(
    Program, Refusal,
    ::testing::Values(
        RefusalCase{"not_loopback",
                    {"--data", "/tmp/x", "--listen", "0.0.0.0:0"},
                    {"STANDIN_SA_PASSWORD=x"},
                    "not a loopback address"},
        RefusalCase{
            "no_password", {"--data", "/tmp/x", "--listen", "127.0.0.1:0"}, {}, "no sa password"},
        RefusalCase{"no_data", {"--listen", "127.0.0.1:0"}, {"STANDIN_SA_PASSWORD=x"}, "--data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, ServesUntilSigtermThenWritesItsCounters) {
    const std::string dir = temp_dir();
    const std::string pw_file = dir + "/sa.txt";
    // The newline must not become part of the password, since the login below uses the text
    // without it.
    std::ofstream(pw_file) << "Exe-Secret1\n";
    const std::string stats = dir + "/stats.json";
    Program p({"--data", dir + "/data", "--listen", "127.0.0.1:0", "--sa-password-file", pw_file,
               "--stats", stats});
    // Waiting for this line replaces a delay: once it is printed, clients can connect. Port 0 lets
    // the system choose a free port, which is read back from after the last colon.
    const std::string line = p.line();
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line << p.error_text();
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    {
        Odbc odbc;
        ASSERT_TRUE(odbc.connect(connection_string(port, "sa", "Exe-Secret1", "master")))
            << describe(odbc.last_diag());
        ASSERT_TRUE(odbc.exec("SELECT 1")) << describe(odbc.last_diag());
        Odbc wrong;
        EXPECT_FALSE(wrong.connect(connection_string(port, "sa", "Exe-Secret2", "master")));
    }
    p.signal(SIGTERM);
    // Exit code 0 shows that the signal was handled; dying from SIGTERM would give 143. The
    // counters are written during the stop, so the file is read only after this.
    EXPECT_EQ(p.wait(), 0);
    std::ifstream in(stats);
    std::stringstream json;
    json << in.rdbuf();
    const std::string s = json.str();
    EXPECT_EQ(s.rfind("{\"total\": {\"sql_batches\": ", 0), 0u) << s;
    EXPECT_NE(s.find("\"sessions\": [{\"sql_batches\": "), std::string::npos) << s;
    EXPECT_EQ(s.find("}, {"), s.rfind("}, {")) << "one session only: " << s;
    std::filesystem::remove_all(dir);
}

// The transaction manager requests of a client with autocommit off reach the real engine:
// what is rolled back is gone, what is committed another session sees.
TEST(Program, TransactionsFromTheDriverCommitAndRollBack) {
    const std::string dir = temp_dir();
    Program p({"--data", dir + "/data", "--listen", "127.0.0.1:0"},
              {"STANDIN_SA_PASSWORD=Exe-Secret1"});
    const std::string line = p.line();
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line << p.error_text();
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    Odbc a, b;
    ASSERT_TRUE(a.connect(connection_string(port, "sa", "Exe-Secret1", "master")))
        << describe(a.last_diag());
    ASSERT_TRUE(b.connect(connection_string(port, "sa", "Exe-Secret1", "master")))
        << describe(b.last_diag());
    ASSERT_TRUE(a.exec("CREATE TABLE tx_probe (n int NOT NULL)")) << describe(a.last_diag());
    // Looks at the table through the second connection, after the first has ended its transaction.
    // The cursor is closed so that the next call can run its query on the same handle.
    auto count = [&] {
        EXPECT_TRUE(b.exec("SELECT COUNT(*) FROM tx_probe")) << describe(b.last_diag());
        EXPECT_EQ(b.fetch(), SQL_SUCCESS);
        const auto n = b.text(1);
        b.close_cursor();
        return n.value_or("?");
    };
    // The table was created while autocommit was still on, so the rollback below cannot remove it.
    // From here the driver opens a transaction for the next statement, and again after each
    // SQLEndTran.
    ASSERT_TRUE(a.ok(SQLSetConnectAttrW(a.dbc(), SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                     SQL_HANDLE_DBC));
    ASSERT_TRUE(a.exec("INSERT INTO tx_probe (n) VALUES (1)")) << describe(a.last_diag());
    ASSERT_TRUE(a.ok(SQLEndTran(SQL_HANDLE_DBC, a.dbc(), SQL_ROLLBACK), SQL_HANDLE_DBC));
    EXPECT_EQ(count(), "0");
    ASSERT_TRUE(a.exec("INSERT INTO tx_probe (n) VALUES (2)")) << describe(a.last_diag());
    ASSERT_TRUE(a.ok(SQLEndTran(SQL_HANDLE_DBC, a.dbc(), SQL_COMMIT), SQL_HANDLE_DBC));
    // Counts only the second insert; 2 would mean that the rollback had not reached the engine.
    EXPECT_EQ(count(), "1");
    a.disconnect();
    b.disconnect();
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    std::filesystem::remove_all(dir);
}

// The limit of 2 is reached by one batch from each connection, so requests are counted across the
// whole program and the logins do not count.
TEST(Program, CrashAfterRequestsEndsTheProcessWithoutCounters) {
    const std::string dir = temp_dir();
    const std::string stats = dir + "/stats.json";
    Program p({"--data", dir + "/data", "--listen", "127.0.0.1:0", "--stats", stats,
               "--crash-after-requests", "2"},
              {"STANDIN_SA_PASSWORD=Exe-Secret1"});
    const std::string line = p.line();
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line << p.error_text();
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    RawClient a(port), b(port);
    a.prelogin();
    a.login("sa", "Exe-Secret1");
    b.prelogin();
    b.login("sa", "Exe-Secret1");
    EXPECT_FALSE(a.batch("SELECT 1").empty());
    b.send(tds::PacketType::SqlBatch, tds::encode_sql_batch(tds::SqlBatch{{}, "SELECT 2"}));
    b.reply(); // answered or not, the process ends with it
    // Code 3 sets this end apart from a clean stop (0) and a usage error (2).
    EXPECT_EQ(p.wait(), 3);
    EXPECT_NE(p.error_text().find("--crash-after-requests"), std::string::npos);
    // The idle connection must end as well, without any further tokens.
    EXPECT_TRUE(a.tokens().empty());
    EXPECT_FALSE(std::filesystem::exists(stats));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace standin::testing
