// sqlexpress-standin: a local stand-in for a SQL Server Express instance, for the demo and
// the tests. Serves TDS 7.4 on a loopback address until SIGTERM or SIGINT.
#include "engine/engine.h"
#include "engine/catalogue/languages.h"
#include "engine/catalogue/logins.h"
#include "tds/options.h"
#include "tds/server.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    using namespace standin;
    tds::Options options;
    std::string password;
    std::shared_ptr<Logins> logins;
    try {
        options = tds::parse_options(std::vector<std::string>(argv + 1, argv + argc));
        password = tds::sa_password(options, std::getenv("STANDIN_SA_PASSWORD"));
        logins = std::make_shared<Logins>(password);
        if (!options.language.empty()) {
            const std::optional<Language> language = find_language(options.language);
            if (!language)
                throw tds::UsageError("--language: " + options.language +
                                      " is not a language of the server (us_english, Italiano)");
            logins->set_default_language(language->name);
        }
        if (options.logins_file)
            logins->load(*options.logins_file);
    } catch (const tds::UsageError& e) {
        std::cerr << "sqlexpress-standin: " << e.what() << '\n' << tds::kUsage << '\n';
        return 2;
    } catch (const LoginsError& e) {
        std::cerr << "sqlexpress-standin: " << e.what() << '\n';
        return 2;
    }

    // Every thread inherits this mask; the main thread alone waits for the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        std::filesystem::create_directories(options.data_dir);
        set_stats_pause(std::chrono::milliseconds(options.stats_pause_ms));
        auto engine = Engine::create(options.data_dir, logins);
        tds::ServerSettings settings;
        settings.sa_password = password;
        settings.accepts = [logins](const std::string& user, const std::string& pw) {
            return logins->authenticate(user, pw) != nullptr;
        };
        settings.fail_after_requests = options.fail_after_requests;
        settings.crash_after_requests = options.crash_after_requests;
        settings.stall_after_requests = options.stall_after_requests;
        settings.fault_database = options.fault_database;
        engine->set_take_single_user(options.take_single_user);
        engine->set_scan_order(options.shuffle, options.seed);
        settings.require_encryption = options.require_encryption;
        settings.tls = tds::TlsContext::shared(); // the certificate, made now as Express does
        tds::Server server(*engine, settings, options.address, options.port);
        server.start();
        std::cout << "listening on " << server.address() << ':' << server.port() << std::endl;

        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.stop();
        if (options.stats_file) {
            std::ofstream out(*options.stats_file, std::ios::trunc);
            out << tds::stats_json(server.session_counters());
            if (!out)
                std::cerr << "sqlexpress-standin: cannot write " << options.stats_file->string()
                          << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "sqlexpress-standin: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
