#include "options.h"

#include "socket.h"

#include <charconv>
#include <fstream>

namespace standin::tds {

namespace {

void parse_listen(const std::string& value, Options& o) {
    std::string host;
    std::string port;
    if (value.starts_with('[')) { // [::1]:PORT
        const auto close = value.find(']');
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
            throw UsageError("--listen wants ADDRESS:PORT, not " + value);
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
    } else {
        const auto colon = value.rfind(':');
        if (colon == std::string::npos)
            throw UsageError("--listen wants ADDRESS:PORT, not " + value);
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    unsigned p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || end != port.data() + port.size() || p > 65535 || port.empty())
        throw UsageError("--listen: not a port number: " + port);
    if (!is_loopback_address(host))
        throw UsageError("--listen: " + host +
                         " is not a loopback address; the stand-in listens on 127.0.0.1 or ::1 "
                         "only");
    o.address = host == "localhost" ? "127.0.0.1" : host;
    o.port = static_cast<std::uint16_t>(p);
}

std::uint64_t count(const std::string& option, const std::string& value) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n == 0)
        throw UsageError(option + " wants a number of requests above 0, not " + value);
    return n;
}

} // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    bool have_data = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--data") {
            o.data_dir = value();
            have_data = true;
        } else if (a == "--listen") {
            parse_listen(value(), o);
        } else if (a == "--sa-password-file") {
            o.sa_password_file = value();
        } else if (a == "--logins") {
            o.logins_file = value();
        } else if (a == "--stats") {
            o.stats_file = value();
        } else if (a == "--fail-after-requests") {
            o.fail_after_requests = count(a, value());
        } else if (a == "--crash-after-requests") {
            o.crash_after_requests = count(a, value());
        } else if (a == "--stats-pause-ms") {
            o.stats_pause_ms = count(a, value());
        } else if (a == "--stall-after-requests") {
            o.stall_after_requests = count(a, value());
        } else if (a == "--fault-database") {
            o.fault_database = value();
        } else if (a == "--take-single-user") {
            o.take_single_user = true;
        } else if (a == "--language") {
            o.language = value();
        } else if (a == "--require-encryption") {
            o.require_encryption = true;
        } else if (a == "--scan-order") {
            const std::string& v = value();
            if (v != "rowid" && v != "shuffle")
                throw UsageError("--scan-order wants rowid or shuffle, not " + v);
            o.shuffle = v == "shuffle";
        } else if (a == "--seed") {
            const std::string& v = value();
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.seed);
            if (ec != std::errc() || end != v.data() + v.size() || v.empty())
                throw UsageError("--seed wants a whole number, not " + v);
        } else {
            throw UsageError("unknown argument: " + a);
        }
    }
    if (!have_data || o.data_dir.empty())
        throw UsageError("--data DIR is required");
    return o;
}

std::string sa_password(const Options& o, const char* env_value) {
    std::string pw;
    if (o.sa_password_file) {
        std::ifstream in(*o.sa_password_file, std::ios::binary);
        if (!in)
            throw UsageError("cannot read the sa password file " + o.sa_password_file->string());
        std::getline(in, pw);
        if (!pw.empty() && pw.back() == '\r')
            pw.pop_back();
    } else if (env_value != nullptr) {
        pw = env_value;
    } else {
        throw UsageError("no sa password: give --sa-password-file FILE or set "
                         "STANDIN_SA_PASSWORD");
    }
    if (pw.empty())
        throw UsageError("the sa password is empty; a blank sa password is not accepted");
    return pw;
}

} // namespace standin::tds
