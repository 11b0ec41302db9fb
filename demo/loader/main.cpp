// riapertura-demo-load: builds the demo company databases on a server.
//
//   riapertura-demo-load --port PORT --password-file FILE --year Y
//                        [--server ADDR] [--driver NAME] [--scripts DIR]
//
// The password is read from a file rather than the command line, where any user of the
// machine could read it in the process list.
#include "session.h"

#include <cstdio>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: riapertura-demo-load --port PORT --password-file FILE --year YEAR\n"
    "                            [--server ADDR] [--driver NAME] [--scripts DIR]\n";

struct Options {
    demo::ServerAddress server;
    std::filesystem::path password_file;
    std::filesystem::path scripts = RIAPERTURA_DEMO_DIR;
    int year = 0;
};

int parse_port(std::string_view text) {
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || port > 65535)
            throw demo::LoadError("the port must be a number from 1 to 65535");
        port = port * 10 + (c - '0');
    }
    if (text.empty() || port < 1 || port > 65535)
        throw demo::LoadError("the port must be a number from 1 to 65535");
    return port;
}

Options parse(int argc, char** argv) {
    Options options;
    bool have_port = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc)
            throw demo::LoadError("missing value after " + std::string(flag));
        const std::string value = argv[++i];
        if (flag == "--server")
            options.server.host = value;
        else if (flag == "--port")
            options.server.port = parse_port(value), have_port = true;
        else if (flag == "--driver")
            options.server.driver = value;
        else if (flag == "--password-file")
            options.password_file = value;
        else if (flag == "--scripts")
            options.scripts = value;
        else if (flag == "--year")
            options.year = demo::parse_year(value);
        else
            throw demo::LoadError("unknown option " + std::string(flag));
    }
    if (!have_port || options.password_file.empty() || options.year == 0)
        throw demo::LoadError("--port, --password-file and --year are required");
    return options;
}

std::string read_password(const std::filesystem::path& file) {
    std::string text = demo::read_text_file(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        throw demo::LoadError("the password file " + file.string() + " is empty");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const demo::LoadError& e) {
        std::cerr << "riapertura-demo-load: " << e.what() << "\n" << kUsage;
        return 2;
    }
    try {
        const auto list = demo::read_database_list(
            demo::read_text_file(options.scripts / "databases.txt"), options.year);
        demo::Session session(options.server, read_password(options.password_file));
        for (const demo::DemoDatabase& database : list) {
            demo::load_database(session, options.scripts, database);
            session.execute("USE master");
            std::cout << "demo: " << database.name() << " loaded\n";
        }
    } catch (const demo::LoadError& e) {
        std::cerr << "riapertura-demo-load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
