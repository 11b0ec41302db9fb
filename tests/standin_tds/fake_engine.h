// A small engine for the protocol tests: it answers a few fixed statements and records
// every call it gets, so the tests can check what the protocol layer handed over.
#pragma once

#include "engine/engine.h"

#include <atomic>
#include <mutex>

namespace standin::testing {

struct Call {
    std::string kind; // "execute", "call", "begin", "commit", "rollback"
    std::string text; // the SQL or the procedure name
    std::vector<Param> params;
    int spid = 0;
};

class FakeEngine : public Engine {
public:
    std::unique_ptr<Session> open_session(const std::string& database, const std::string& login,
                                          Peer* peer, Message* error) override;

    std::vector<Call> calls() const;
    std::vector<Call> calls_of(const std::string& kind) const;
    void record(Call c);
    void clear();

    std::atomic<int> sessions_open{0};
    std::atomic<int> sessions_closed{0};
    std::atomic<bool> saw_cancel{false};
    std::atomic<long> endless_rows{0};
    std::atomic<int> next_spid{51};
    Peer* last_peer = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// The statements the fake knows (any other statement succeeds with no rows):
inline constexpr const char* kSelectRows = "select rows"; // id int, name nvarchar(20): 3 rows
inline constexpr const char* kEcho = "echo";              // one row: each parameter's value
inline constexpr const char* kFail = "fail";              // error 208, as a missing table
inline constexpr const char* kEndless = "endless";        // rows until cancelled
inline constexpr const char* kTypes = "types";            // one row of every type, then Nulls
inline constexpr const char* kSetOutput = "set output";   // 42 into every OUTPUT parameter
inline constexpr long kEndlessCap = 2000000;

} // namespace standin::testing
