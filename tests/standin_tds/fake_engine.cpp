/*
 * Answers a fixed set of SQL texts with canned results, so that the server code around it can be
 * tested without a database. FakeEngine::open_session hands out a FakeSession, which records each
 * request in the engine and then replies through the ResultSink it is given. The sessions share
 * the engine's call list, guarded by a mutex, and its counters, which tests read afterwards. Each
 * session holds a reference to the engine, so the engine must outlive them all.
 */
#include "fake_engine.h"

#include <algorithm>
#include <cctype>

namespace standin::testing {

namespace {

// tolower is undefined for negative values, and bytes of UTF-8 text can be negative as plain char,
// hence the unsigned parameter.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class FakeSession : public Session {
public:
    FakeSession(FakeEngine& engine, std::string db, int spid)
        : engine_(engine), db_(std::move(db)), spid_(spid) {}
    // Counting here shows a test that the server has really let go of the session, not merely
    // closed the connection.
    ~FakeSession() override { ++engine_.sessions_closed; }

    std::int32_t spid() const override { return spid_; }
    std::string database() const override { return db_; }
    bool in_transaction() const override { return in_tx_; }

    void execute(std::string_view sql, const std::vector<Param>& params,
                 ResultSink& sink) override {
        // Recorded before the text is looked at, and in its original spelling, so failing and
        // unknown statements appear in the list too.
        engine_.record(Call{"execute", std::string(sql), params, spid_});
        std::string s = lower(std::string(sql));
        // The text is compared in lower case and without trailing white space, so the script
        // constants must be written that way to match. Leading white space is kept and prevents a
        // match.
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.pop_back();
        if (s == kSelectRows) {
            sink.columns({{"id", {SqlType::Int}, false}, {"name", {SqlType::NVarChar, 20}, true}});
            sink.row({std::int64_t{1}, std::string("uno")});
            sink.row({std::int64_t{2}, std::string("dué")});
            sink.row({std::int64_t{3}, Null{}});
            sink.done(3, false);
        } else if (s.starts_with(kEcho)) {
            // Sends each parameter back as a column of the same name and type, so a test can see
            // what the server decoded. Only the start of the text has to match.
            std::vector<Column> cols;
            std::vector<Value> row;
            for (const auto& p : params) {
                cols.push_back({p.name, p.type, true});
                row.push_back(p.value);
            }
            sink.columns(cols);
            sink.row(row);
            sink.done(1, false);
        } else if (s == kTypes) {
            const std::vector<Column> cols = {
                {"i", {SqlType::Int}},
                {"si", {SqlType::SmallInt}},
                {"ti", {SqlType::TinyInt}},
                {"bi", {SqlType::BigInt}},
                {"b", {SqlType::Bit}},
                {"f", {SqlType::Float}},
                {"r", {SqlType::Real}},
                {"m", {SqlType::Money}},
                {"sm", {SqlType::SmallMoney}},
                {"d", {SqlType::Decimal, 0, 12, 4}},
                {"c", {SqlType::Char, 4}},
                {"vc", {SqlType::VarChar, 10}},
                {"nc", {SqlType::NChar, 3}},
                {"nv", {SqlType::NVarChar, 10}},
                {"nvm", {SqlType::NVarChar, -1}},
                {"dt", {SqlType::DateTime}},
                {"sdt", {SqlType::SmallDateTime}},
                {"da", {SqlType::Date}},
                {"t", {SqlType::Time, 0, 0, 3}},
                {"dt2", {SqlType::DateTime2, 0, 0, 2}},
            };
            sink.columns(cols);
            // Values stand in the order of the columns above. Many lie at the limits of their
            // type, and money, decimal and dates are given as text, so the encoder's conversions
            // are used too. The 5000 characters exceed the 4000 that a sized NVarChar can hold.
            sink.row({std::int64_t{-2147483647 - 1},
                      std::int64_t{-32768},
                      std::int64_t{255},
                      std::int64_t{INT64_MAX},
                      std::int64_t{1},
                      2.5,
                      -0.25,
                      std::string("-922337203685477.5808"),
                      12.3456,
                      std::string("-12345678.9876"),
                      std::string("ab"),
                      std::string("€uro"),
                      std::string("Ω"),
                      std::string("naïve"),
                      std::string(5000, 'z'),
                      std::string("2023-12-31 23:59:59.997"),
                      std::string("2024-02-29 10:15:00"),
                      std::string("2024-02-29"),
                      std::string("12:34:56.789"),
                      std::string("9999-12-31 23:59:59.99")});
            // Default values are null, which gives one null for each column.
            sink.row(std::vector<Value>(cols.size()));
            sink.done(2, false);
        } else if (s == kSetOutput) {
            for (const auto& p : params) {
                if (p.output) {
                    // The copy keeps the parameter's name and type and replaces only the value.
                    // Parameters that are not output are not returned.
                    Param out = p;
                    out.value = std::int64_t{42};
                    sink.return_value(out);
                }
            }
            sink.done(-1, false);
        } else if (s == kFail) {
            // The error message goes first, then a done marked as failed; -1 stands for no row
            // count, as in the other replies without rows.
            sink.message(Message{208, 1, 16, "Invalid object name 'nope'.", "", 1});
            sink.done(-1, true);
        } else if (s == kEndless) {
            sink.columns({{"n", {SqlType::Int}, false}, {"pad", {SqlType::VarChar, 100}, true}});
            long n = 0;
            // Cancellation is checked before each row. The cap ends the loop if no cancel ever
            // arrives, so a broken cancel fails a test instead of hanging it.
            for (; n < kEndlessCap && !sink.cancelled(); ++n)
                sink.row({std::int64_t{n}, std::string(100, 'x')});
            // Stored before done(), so the figures are in place when the end of the reply goes
            // out.
            engine_.endless_rows = n;
            engine_.saw_cancel = sink.cancelled();
            sink.done(n, false);
        } else if (s.starts_with("use ")) {
            const std::string old = db_;
            // Cut from the original text, not the lower-case copy, to keep the spelling: "USE
            // Demo" gives "Demo". Unlike open_session, this accepts any name.
            db_ = std::string(sql.substr(4));
            sink.database_changed(old, db_);
            sink.message(Message{5701, 2, 0, "Changed database context to '" + db_ + "'.", "", 1});
            sink.done(-1, false);
        } else {
            // Any other text succeeds without rows, so statements that a driver sends by itself do
            // not fail.
            sink.done(-1, false);
        }
    }

    // Each output parameter comes back as 42 and the status is 7, different numbers so that a
    // mix-up shows. Unlike execute(), it ends with return_status() and does not call done().
    void call(std::string_view procedure, const std::vector<Param>& params,
              ResultSink& sink) override {
        engine_.record(Call{"call", std::string(procedure), params, spid_});
        for (const auto& p : params) {
            if (p.output) {
                Param out = p;
                out.value = std::int64_t{42};
                sink.return_value(out);
            }
        }
        sink.return_status(7);
    }

    void begin_transaction(ResultSink& sink) override {
        engine_.record(Call{"begin", "", {}, spid_});
        // Set before the sink is told, so in_transaction() already gives the new state during that
        // call. Commit and rollback keep the same order.
        in_tx_ = true;
        sink.transaction(TxEvent::Begin);
        sink.done(-1, false);
    }
    void commit_transaction(ResultSink& sink) override {
        engine_.record(Call{"commit", "", {}, spid_});
        in_tx_ = false;
        sink.transaction(TxEvent::Commit);
        sink.done(-1, false);
    }
    void rollback_transaction(ResultSink& sink) override {
        engine_.record(Call{"rollback", "", {}, spid_});
        in_tx_ = false;
        sink.transaction(TxEvent::Rollback);
        sink.done(-1, false);
    }

private:
    FakeEngine& engine_;
    std::string db_;
    int spid_;
    bool in_tx_ = false;
};

} // namespace

// Refuses a database other than master or demo, in any case, by filling *error and returning null;
// error must then point to a Message. The session keeps the name as the client wrote it.
std::unique_ptr<Session> FakeEngine::open_session(const std::string& database,
                                                  const std::string& /*login*/, Peer* peer,
                                                  Message* error) {
    const std::string db = lower(database);
    if (db != "master" && db != "demo") {
        *error = Message{
            4060,
            1,
            11,
            "Cannot open database \"" + database + "\" requested by the login. The login failed.",
            "",
            1};
        return nullptr;
    }
    // Reached only by accepted logins. This counts sessions opened so far and is not lowered when
    // one closes; sessions_closed counts those.
    ++sessions_open;
    last_peer = peer;
    return std::make_unique<FakeSession>(*this, database, next_spid++);
}

// Returns a copy made under the lock, so a test can go through it while sessions are still
// recording.
std::vector<Call> FakeEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> FakeEngine::calls_of(const std::string& kind) const {
    std::vector<Call> out;
    for (auto& c : calls())
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

void FakeEngine::record(Call c) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(c));
}

// Empties only the call list; the session counters keep their values.
void FakeEngine::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace standin::testing
