// Helpers shared by the server operations (internal to server_ops).
#pragma once

#include "base/values.h"
#include "host.h"
#include "messages.h"
#include "statements.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::server_ops {

// The log pages a full backup or restore reports: SQL Server always carries the log's
// active part; ours holds no records, so this is the least SQL Server reports for it.
inline constexpr std::int64_t kLogPages = 2;

// The value of a literal, or of the parameter it names (137 when there is none).
std::string resolve(const Arg& arg, const std::vector<Param>& params);

// A backup device resolved to the path the server shows and the file it means here.
struct DevicePath {
    std::string shown; // as quoted in messages
    std::filesystem::path local;
};
// Throws OpError (3201 or 3206, then 3013 for op) when the device cannot be resolved.
DevicePath resolve_device(ServerHost& host, const Device& device, const std::vector<Param>& params,
                          Operation op);

// Sends 3211 each time the copy passes a multiple of the STATS step; finish() sends the
// last "100 percent processed.".
class PercentReporter {
public:
    PercentReporter(ResultSink& sink, std::optional<int> step) : m_sink(sink), m_step(step) {}
    void update(std::uint64_t done, std::uint64_t total);
    void finish();

private:
    ResultSink& m_sink;
    std::optional<int> m_step;
    int m_next = 1; // the next multiple of the step to report
    bool m_finished = false;
};

double seconds_since(std::chrono::steady_clock::time_point start);
std::string now_text(); // "YYYY-MM-DD HH:MM:SS.fff", local time

// SQL Server's comparison of names: without regard to case or trailing spaces.
bool same_name(std::string_view a, std::string_view b);

// Where the operations keep their temporary files.
std::filesystem::path work_folder(ServerHost& host);

} // namespace standin::server_ops
