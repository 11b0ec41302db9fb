#include "stats.h"

namespace standin::tds {

CounterValues CounterValues::of(const Counters& c) {
    CounterValues v;
    v.sql_batches = c.sql_batches.load();
    v.rpcs = c.rpcs.load();
    v.transaction_requests = c.transaction_requests.load();
    v.rows_sent = c.rows_sent.load();
    v.rows_received = c.rows_received.load();
    v.requests = c.requests.load();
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

std::string object(const CounterValues& v) {
    return "{\"sql_batches\": " + std::to_string(v.sql_batches) +
           ", \"requests\": " + std::to_string(v.requests) +
           ", \"rpcs\": " + std::to_string(v.rpcs) +
           ", \"transaction_requests\": " + std::to_string(v.transaction_requests) +
           ", \"rows_sent\": " + std::to_string(v.rows_sent) +
           ", \"rows_received\": " + std::to_string(v.rows_received) + "}";
}

} // namespace

std::string stats_json(const std::vector<CounterValues>& sessions) {
    CounterValues total;
    std::string list;
    for (const auto& s : sessions) {
        total += s;
        list += (list.empty() ? "" : ", ") + object(s);
    }
    return "{\"total\": " + object(total) + ", \"sessions\": [" + list + "]}\n";
}

} // namespace standin::tds
