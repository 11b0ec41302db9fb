// Request counters, per session and in total, as the benchmark reads them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::tds {

// What one session asked for and got. rows_sent counts the ROW tokens sent to the client;
// rows_received counts the rows of parameter values that the client sent: one for each
// RPC call that carries parameter values (a bound statement executed once is one row).
// requests counts the request messages the client sent (SQL batches, RPC requests and
// transaction manager requests): an RPC request may carry many calls, one per row of a
// parameter array, yet it is one round trip. first_request and last_request are the
// moments the session's first and last requests arrived, on the machine's steady clock
// (nanoseconds), so that a benchmark can tell which part of a client's run sent them.
struct Counters {
    std::atomic<std::uint64_t> sql_batches{0};
    std::atomic<std::uint64_t> rpcs{0};                 // RPC calls, several may share a request
    std::atomic<std::uint64_t> transaction_requests{0}; // begin, commit, rollback, ...
    std::atomic<std::uint64_t> rows_sent{0};
    std::atomic<std::uint64_t> rows_received{0};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::int64_t> first_request{0};
    std::atomic<std::int64_t> last_request{0};

    // One more request, arrived now.
    void count_request();
};

struct CounterValues {
    std::uint64_t sql_batches = 0, rpcs = 0, transaction_requests = 0, rows_sent = 0,
                  rows_received = 0, requests = 0;
    std::int64_t first_request = 0, last_request = 0; // steady clock, ns; 0 without requests

    static CounterValues of(const Counters& c);
    CounterValues& operator+=(const CounterValues& o);
};

// {"total": C, "sessions": [C, ...]}; each session's C also has "first_request" and
// "last_request" in seconds of the steady clock.
std::string stats_json(const std::vector<CounterValues>& sessions);

} // namespace standin::tds
