#include "stats.h"

#include <cstdio>

namespace standin::tds {

void Counters::count_request() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    ++requests;
    std::int64_t none = 0;
    first_request.compare_exchange_strong(none, now);
    last_request = now;
}

CounterValues CounterValues::of(const Counters& c) {
    CounterValues v;
    v.sql_batches = c.sql_batches.load();
    v.rpcs = c.rpcs.load();
    v.transaction_requests = c.transaction_requests.load();
    v.rows_sent = c.rows_sent.load();
    v.rows_received = c.rows_received.load();
    v.requests = c.requests.load();
    v.first_request = c.first_request.load();
    v.last_request = c.last_request.load();
    return v;
}

CounterValues& CounterValues::operator+=(const CounterValues& o) {
    sql_batches += o.sql_batches;
    rpcs += o.rpcs;
    transaction_requests += o.transaction_requests;
    rows_sent += o.rows_sent;
    rows_received += o.rows_received;
    requests += o.requests;
    return *this;
}

namespace {

std::string seconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(ns) / 1e9);
    return text;
}

std::string object(const CounterValues& v) {
    return "{\"sql_batches\": " + std::to_string(v.sql_batches) +
           ", \"requests\": " + std::to_string(v.requests) +
           ", \"rpcs\": " + std::to_string(v.rpcs) +
           ", \"transaction_requests\": " + std::to_string(v.transaction_requests) +
           ", \"rows_sent\": " + std::to_string(v.rows_sent) +
           ", \"rows_received\": " + std::to_string(v.rows_received) + "}";
}

std::string session_object(const CounterValues& v) {
    std::string o = object(v);
    o.pop_back();
    return o + ", \"first_request\": " + seconds(v.first_request) +
           ", \"last_request\": " + seconds(v.last_request) + "}";
}

} // namespace

std::string stats_json(const std::vector<CounterValues>& sessions) {
    CounterValues total;
    std::string list;
    for (const auto& s : sessions) {
        total += s;
        list += (list.empty() ? "" : ", ") + session_object(s);
    }
    return "{\"total\": " + object(total) + ", \"sessions\": [" + list + "]}\n";
}

} // namespace standin::tds
