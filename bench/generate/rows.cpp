#include "rows.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bench {

std::string enclosed(std::string_view value, char open, char close) {
    std::string out(1, open);
    for (char c : value) {
        out += c;
        if (c == close)
            out += close;
    }
    return out + close;
}

std::string text(std::string_view value) {
    return "N" + enclosed(value, '\'', '\'');
}

std::string null_text() {
    return "NULL";
}

std::string date(int year, int day_of_year, int minutes) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int month = 0;
    int day = day_of_year % (leap ? 366 : 365);
    while (day >= kDays[month] + (month == 1 && leap ? 1 : 0)) {
        day -= kDays[month] + (month == 1 && leap ? 1 : 0);
        ++month;
    }
    char buffer[40];
    if (minutes < 0)
        std::snprintf(buffer, sizeof buffer, "'%04d%02d%02d'", year, month + 1, day + 1);
    else
        std::snprintf(buffer, sizeof buffer, "'%04d%02d%02d %02d:%02d:00'", year, month + 1,
                      day + 1, (minutes / 60) % 24, minutes % 60);
    return buffer;
}

std::string number(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

Inserts::Inserts(std::string head, Send send, int rows_per_statement, int statements_per_batch)
    : m_head(std::move(head)), m_send(std::move(send)),
      m_rows_per_statement(std::clamp(rows_per_statement, 1, 1000)),
      m_statements_per_batch(std::max(1, statements_per_batch)) {}

Inserts::~Inserts() noexcept(false) {
    if (std::uncaught_exceptions() == 0)
        flush();
}

void Inserts::add(const std::string& values) {
    if (m_in_statement == 0)
        m_batch += m_head;
    else
        m_batch += ",";
    m_batch += "\n(" + values + ")";
    ++m_rows;
    if (++m_in_statement < m_rows_per_statement)
        return;
    m_batch += "\n";
    m_in_statement = 0;
    if (++m_statements >= m_statements_per_batch)
        flush();
}

void Inserts::flush() {
    if (m_batch.empty())
        return;
    m_send(m_batch);
    m_batch.clear();
    m_in_statement = 0;
    m_statements = 0;
}

std::uint64_t Random::next() { // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace bench
