#include "recorder.h"

#include <random>

namespace standin::test {

std::vector<std::int32_t> Recorder::errors() const {
    std::vector<std::int32_t> out;
    for (const Message& m : messages)
        if (m.is_error())
            out.push_back(m.number);
    return out;
}

const Message* Recorder::error() const {
    for (const Message& m : messages)
        if (m.is_error())
            return &m;
    return nullptr;
}

Value Recorder::scalar() const {
    if (results.empty() || results.back().rows.empty())
        return Null{};
    return results.back().rows.front().front();
}

std::string text(const Value& v) {
    if (std::holds_alternative<Null>(v))
        return "NULL";
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const double* d = std::get_if<double>(&v)) {
        std::string s = std::to_string(*d);
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        return s;
    }
    if (const std::string* s = std::get_if<std::string>(&v))
        return *s;
    return "<blob>";
}

Value num(std::int64_t v) {
    return v;
}
Value str(std::string v) {
    return v;
}

void EngineTest::SetUp() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("standin-engine-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    engine_ = Engine::create(dir_);
}

void EngineTest::TearDown() {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<Session> EngineTest::open(const std::string& database) {
    Message error;
    std::unique_ptr<Session> s = engine_->open_session(database, "sa", nullptr, &error);
    EXPECT_TRUE(s) << error.number << " " << error.text;
    return s;
}

Recorder EngineTest::run(Session& s, const std::string& sql, const std::vector<Param>& params) {
    Recorder r;
    s.execute(sql, params, r);
    return r;
}

Recorder EngineTest::ok(Session& s, const std::string& sql, const std::vector<Param>& params) {
    Recorder r = run(s, sql, params);
    if (const Message* m = r.error())
        ADD_FAILURE() << "error " << m->number << ": " << m->text << "\n  in: " << sql;
    return r;
}

std::vector<std::string> EngineTest::rows(Session& s, const std::string& sql,
                                          const std::vector<Param>& params) {
    Recorder r = ok(s, sql, params);
    std::vector<std::string> out;
    if (r.results.empty())
        return out;
    for (const std::vector<Value>& row : r.results.back().rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += (i ? "|" : "") + text(row[i]);
        out.push_back(line);
    }
    return out;
}

Param text_param(std::string name, std::string value) {
    Param p;
    p.name = std::move(name);
    p.type.type = SqlType::NVarChar;
    p.type.length = 4000;
    p.value = std::move(value);
    return p;
}

Param int_param(std::string name, std::int64_t value) {
    Param p;
    p.name = std::move(name);
    p.type.type = SqlType::Int;
    p.value = value;
    return p;
}

} // namespace standin::test
