// The command line of sqlexpress-standin, and where its sa password comes from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin::tds {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::filesystem::path data_dir;
    std::string address = "127.0.0.1";
    std::uint16_t port = 1433;
    std::optional<std::filesystem::path> sa_password_file;
    std::optional<std::filesystem::path> logins_file; // more logins, beside sa
    std::optional<std::filesystem::path> stats_file;
    std::uint64_t fail_after_requests = 0; // 0: off
    std::uint64_t crash_after_requests = 0;
    std::uint64_t stats_pause_ms = 0; // after each backup/restore progress message
    std::uint64_t stall_after_requests = 0;
    std::string fault_database; // the dropped connection and the stall count its sessions only
    bool take_single_user = false;
    bool require_encryption = false; // ENCRYPT_ON at PRELOGIN, as with "Force Encryption"
    std::string language;            // every login's default language; empty: us_english
    // The order of rows SQL Server does not promise: as stored (rowid), or drawn afresh for
    // each statement from the seed and the statement's number (shuffle).
    bool shuffle = false;
    std::uint64_t seed = 0;
};

inline constexpr const char* kUsage =
    "usage: sqlexpress-standin --data DIR [--listen 127.0.0.1:PORT] "
    "[--sa-password-file FILE] [--logins FILE] [--stats FILE] [--fail-after-requests N] "
    "[--crash-after-requests N] [--stall-after-requests N] [--take-single-user] "
    "[--require-encryption] [--stats-pause-ms N] [--fault-database NAME] "
    "[--language us_english|Italiano] [--scan-order rowid|shuffle] [--seed N]";

// Throws UsageError with a message fit for the operator.
Options parse_options(const std::vector<std::string>& args);

// The first line of the password file, else STANDIN_SA_PASSWORD (env_value); throws
// UsageError when neither gives a password.
std::string sa_password(const Options& o, const char* env_value);

} // namespace standin::tds
