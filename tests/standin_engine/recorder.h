// A ResultSink that records everything the engine reports, and a fixture with an engine
// over a fresh data folder.
#pragma once

#include "engine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace standin::test {

struct Result {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

class Recorder : public ResultSink {
public:
    void columns(const std::vector<Column>& cols) override { results.push_back({cols, {}}); }
    void row(const std::vector<Value>& values) override { results.back().rows.push_back(values); }
    void done(std::int64_t count, bool error) override { dones.emplace_back(count, error); }
    void message(const Message& m) override { messages.push_back(m); }
    void database_changed(const std::string&, const std::string& new_db) override {
        databases.push_back(new_db);
    }
    void transaction(TxEvent e) override { tx.push_back(e); }
    void return_status(std::int32_t status) override { statuses.push_back(status); }
    void return_value(const Param& p) override { returned.push_back(p); }
    bool cancelled() const override { return false; }

    // The numbers of the errors reported, in order.
    std::vector<std::int32_t> errors() const;
    const Message* error() const; // the first error, or null
    // The single value of the last result set's first row.
    Value scalar() const;

    std::vector<Result> results;
    std::vector<std::pair<std::int64_t, bool>> dones;
    std::vector<Message> messages;
    std::vector<std::string> databases;
    std::vector<TxEvent> tx;
    std::vector<std::int32_t> statuses;
    std::vector<Param> returned;
};

std::string text(const Value& v); // a value as text ("NULL" for Null)
Value num(std::int64_t v);
Value str(std::string v);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<Session> open(const std::string& database = "");
    Recorder run(Session& s, const std::string& sql, const std::vector<Param>& params = {});
    // Runs and fails the test on any error.
    Recorder ok(Session& s, const std::string& sql, const std::vector<Param>& params = {});
    // The rows of a query, each as texts joined by "|".
    std::vector<std::string> rows(Session& s, const std::string& sql,
                                  const std::vector<Param>& params = {});

    std::filesystem::path dir_;
    std::unique_ptr<Engine> engine_;
};

Param text_param(std::string name, std::string value);
Param int_param(std::string name, std::int64_t value);

} // namespace standin::test
