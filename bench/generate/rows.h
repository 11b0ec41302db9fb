// Rows as T-SQL literals, gathered into multi-row INSERT statements and sent in batches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bench {

// value between `open` and `close`, each `close` inside it doubled: 'it''s', [a]]b].
std::string enclosed(std::string_view value, char open, char close);
// N'…' with quotes doubled.
std::string text(std::string_view value);
std::string null_text();
// A date as yyyymmdd, which every DATEFORMAT reads the same way; with a time when given.
std::string date(int year, int day_of_year, int minutes = -1);
std::string number(double value, int decimals);

// Gathers rows of one table and hands out batches of INSERT statements. SQL Server takes at
// most 1000 rows in one VALUES list; a few lists go in one batch to save round trips.
class Inserts {
public:
    using Send = std::function<void(const std::string& batch)>;
    Inserts(std::string head, Send send, int rows_per_statement = 1000,
            int statements_per_batch = 4);
    ~Inserts() noexcept(false); // sends what is left
    Inserts(const Inserts&) = delete;
    Inserts& operator=(const Inserts&) = delete;

    void add(const std::string& values); // the text between the parentheses of one row
    void flush();
    std::int64_t rows() const { return m_rows; }

private:
    std::string m_head; // INSERT INTO T (columns) VALUES
    Send m_send;
    int m_rows_per_statement, m_statements_per_batch;
    std::string m_batch;
    int m_in_statement = 0, m_statements = 0;
    std::int64_t m_rows = 0;
};

// A small deterministic generator, so that every run at a scale builds the same database.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t m_state;
};

} // namespace bench
