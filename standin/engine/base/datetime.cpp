#include "datetime.h"

#include "tokenizer.h"
#include "types.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace standin {
namespace {

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

struct Piece {
    std::string text;
    bool digits = false;
};

// Splits the date part into numbers and words at "/", "-", ".", "," and blanks.
std::vector<Piece> pieces(std::string_view s) {
    std::vector<Piece> out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '/' || c == '-' || c == '.' || c == ',' || c == ' ') {
            ++i;
            continue;
        }
        Piece p;
        p.digits = std::isdigit(c) != 0;
        while (i < s.size()) {
            unsigned char d = static_cast<unsigned char>(s[i]);
            if (p.digits ? !std::isdigit(d) : !std::isalpha(d))
                break;
            p.text += static_cast<char>(d);
            ++i;
        }
        if (p.text.empty())
            throw err::date_conversion();
        out.push_back(std::move(p));
    }
    return out;
}

int month_of(std::string_view word) {
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (iequals(word.substr(0, 3), kMonths[m]))
            return m + 1;
    return 0;
}

int year_of(const std::string& digits) {
    int y = std::stoi(digits);
    if (digits.size() <= 2)
        y += y < 50 ? 2000 : 1900; // the two-digit year cutoff, 2049
    return y;
}

// Reads "hh:mm[:ss[.fff | :fff]] [AM|PM]" into p; false when it is no time.
bool read_time(std::string_view s, DateTimeParts& p) {
    std::size_t i = 0;
    auto number = [&](int max_digits, int& value) {
        int n = 0;
        value = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < max_digits) {
            value = value * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        return n > 0;
    };
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (!number(2, p.hour))
        return false;
    if (i >= s.size() || s[i] != ':')
        return false;
    ++i;
    if (!number(2, p.minute))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!number(2, p.second))
            return false;
        if (i < s.size() && (s[i] == '.' || s[i] == ':')) {
            bool millis = s[i] == ':';
            ++i;
            long frac = 0;
            int digits = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                if (digits < 9) {
                    frac = frac * 10 + (s[i] - '0');
                    ++digits;
                }
                ++i;
            }
            if (millis && digits <= 3)
                frac *= 1000000L;
            else
                for (int k = digits; k < 9; ++k)
                    frac *= 10;
            p.nanos = frac;
        }
    }
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i + 1 < s.size() + 1 && i < s.size()) {
        std::string_view rest = s.substr(i);
        while (!rest.empty() && rest.back() == ' ')
            rest.remove_suffix(1);
        if (iequals(rest, "PM") && p.hour <= 12) {
            if (p.hour < 12)
                p.hour += 12;
        } else if (iequals(rest, "AM") && p.hour <= 12) {
            if (p.hour == 12)
                p.hour = 0;
        } else if (!rest.empty()) {
            return false;
        }
    }
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

} // namespace

std::optional<DateOrder> parse_date_order(std::string_view s) {
    static constexpr std::pair<std::string_view, DateOrder> kOrders[] = {
        {"mdy", DateOrder::MDY}, {"dmy", DateOrder::DMY}, {"ymd", DateOrder::YMD},
        {"ydm", DateOrder::YDM}, {"myd", DateOrder::MYD}, {"dym", DateOrder::DYM}};
    for (const auto& [name, order] : kOrders)
        if (iequals(name, s))
            return order;
    return std::nullopt;
}

std::string date_order_name(DateOrder o) {
    static constexpr std::string_view kNames[] = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};
    return std::string(kNames[static_cast<int>(o)]);
}

DateTimeParts read_datetime(std::string_view text, SqlType to, DateOrder order,
                            std::string_view from_type) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    DateTimeParts p;
    if (s.empty())
        return p; // an empty text is 1900-01-01, as SQL Server reads it

    // Split off the time: ISO "T", or the first blank followed by something with ":".
    std::string_view date_part = s, time_part;
    bool iso_t = false;
    if (std::size_t t = s.find('T'); t == 10 && s.size() > 11 && s[4] == '-' && s[7] == '-') {
        date_part = s.substr(0, t);
        time_part = s.substr(t + 1);
        iso_t = true;
    } else if (std::size_t colon = s.find(':'); colon != std::string_view::npos) {
        std::size_t blank = s.rfind(' ', colon);
        if (blank == std::string_view::npos) {
            date_part = {};
            time_part = s;
        } else {
            date_part = s.substr(0, blank);
            time_part = s.substr(blank + 1);
        }
    }
    if (!time_part.empty() && !read_time(time_part, p))
        throw err::date_conversion();

    if (!date_part.empty()) {
        std::vector<Piece> ps = pieces(date_part);
        int y = 0, m = 0, d = 0;
        bool plain_date_type = to == SqlType::Date || to == SqlType::DateTime2;
        if (ps.size() == 1 && ps[0].digits && (ps[0].text.size() == 8 || ps[0].text.size() == 6)) {
            const std::string& t = ps[0].text;
            std::size_t yl = t.size() - 4;
            y = year_of(t.substr(0, yl));
            m = std::stoi(t.substr(yl, 2));
            d = std::stoi(t.substr(yl + 2, 2));
        } else if (ps.size() == 3 && ps[0].digits && ps[1].digits && ps[2].digits) {
            for (const Piece& pc : ps)
                if (pc.text.size() > 4)
                    throw err::date_conversion();
            int a = std::stoi(ps[0].text), b = std::stoi(ps[1].text), c = std::stoi(ps[2].text);
            if (ps[0].text.size() == 4) {
                // Year first: y-d-m where the set order puts the day before the month,
                // except that date and datetime2 read ISO yyyy-mm-dd always.
                bool day_first = (order == DateOrder::DMY || order == DateOrder::YDM ||
                                  order == DateOrder::DYM) &&
                                 !(plain_date_type || iso_t);
                y = a;
                m = day_first ? c : b;
                d = day_first ? b : c;
            } else {
                switch (order) {
                case DateOrder::MDY:
                    m = a, d = b, y = year_of(ps[2].text);
                    break;
                case DateOrder::DMY:
                    d = a, m = b, y = year_of(ps[2].text);
                    break;
                case DateOrder::YMD:
                    y = year_of(ps[0].text), m = b, d = c;
                    break;
                case DateOrder::YDM:
                    y = year_of(ps[0].text), d = b, m = c;
                    break;
                case DateOrder::MYD:
                    m = a, y = year_of(ps[1].text), d = c;
                    break;
                case DateOrder::DYM:
                    d = a, y = year_of(ps[1].text), m = c;
                    break;
                }
            }
        } else if (ps.size() == 3) {
            // English month names: "Dec 31 2023", "31 Dec 2023", "2023 Dec 31".
            int word = -1;
            for (int k = 0; k < 3; ++k)
                if (!ps[k].digits)
                    word = word == -1 ? k : 3;
            if (word < 0 || word > 2 || (m = month_of(ps[word].text)) == 0)
                throw err::date_conversion();
            std::vector<std::string> nums;
            for (int k = 0; k < 3; ++k)
                if (k != word)
                    nums.push_back(ps[k].text);
            if (nums[0].size() == 4) {
                y = year_of(nums[0]);
                d = std::stoi(nums[1]);
            } else {
                d = std::stoi(nums[0]);
                y = year_of(nums[1]);
            }
        } else {
            throw err::date_conversion();
        }
        bool legacy = to == SqlType::DateTime || to == SqlType::SmallDateTime;
        bool valid_day =
            m >= 1 && m <= 12 && d >= 1 && y >= 1 && y <= 9999 && d <= days_in_month(y, m);
        if (!valid_day) {
            if (legacy)
                throw err::date_out_of_range(from_type, type_name(to));
            throw err::date_conversion();
        }
        if ((to == SqlType::DateTime && y < 1753) ||
            (to == SqlType::SmallDateTime &&
             (y < 1900 || y > 2079 || (y == 2079 && (m > 6 || (m == 6 && d > 6))))))
            throw err::date_out_of_range(from_type, type_name(to));
        p.year = y;
        p.month = m;
        p.day = d;
    }
    return p;
}

DateTimeParts datetime_from_days(double days) {
    // 1900-01-01 is day 0; the civil-from-days algorithm works from 1970-01-01.
    double whole = std::floor(days);
    long long z = static_cast<long long>(whole) - 25567 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    DateTimeParts p;
    p.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    p.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    p.year = static_cast<int>(yoe + era * 400 + (p.month <= 2 ? 1 : 0));
    long long ms = std::llround((days - whole) * 86400000.0);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.nanos = static_cast<long>(ms % 1000) * 1000000L;
    return p;
}

namespace {

// Appends v (not negative) with at least width digits, as printf's "%0*ld" does; dates are
// written for every row a statement computes one, so without printf.
void put_digits(std::string& out, long v, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    while (n < width)
        digits[n++] = '0';
    while (n > 0)
        out += digits[--n];
}

void put_date(std::string& out, const DateTimeParts& p) {
    put_digits(out, p.year, 4);
    out += '-';
    put_digits(out, p.month, 2);
    out += '-';
    put_digits(out, p.day, 2);
}

void put_time(std::string& out, const DateTimeParts& p, bool seconds) {
    put_digits(out, p.hour, 2);
    out += ':';
    put_digits(out, p.minute, 2);
    out += ':';
    put_digits(out, seconds ? p.second : 0, 2);
}

} // namespace

std::string format_datetime(const DateTimeParts& p, SqlType type, int scale) {
    std::string out;
    out.reserve(32);
    switch (type) {
    case SqlType::Date:
        put_date(out, p);
        return out;
    case SqlType::Time: // hh:mm:ss.fffffff
        put_time(out, p, true);
        out += '.';
        put_digits(out, p.nanos, 9);
        return out.substr(0, 9 + 7);
    case SqlType::DateTime2:
        put_date(out, p);
        out += ' ';
        put_time(out, p, true);
        out += '.';
        put_digits(out, p.nanos, 9);
        return scale <= 0 ? out.substr(0, 19) : out.substr(0, 20 + std::min(scale, 7));
    case SqlType::SmallDateTime:
        put_date(out, p);
        out += ' ';
        put_time(out, p, false);
        out += ".000";
        return out;
    default: {
        // datetime keeps milliseconds rounded to its 1/300 s ticks: .000, .003, .007.
        long ms = p.nanos / 1000000L;
        long ticks = std::lround(ms * 0.3);
        ms = std::lround(ticks / 0.3);
        if (ms >= 1000)
            ms = 997;
        put_date(out, p);
        out += ' ';
        put_time(out, p, true);
        out += '.';
        put_digits(out, ms, 3);
        return out;
    }
    }
}

bool is_stored_form(std::string_view s, SqlType type) {
    auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    };
    auto date_ok = [&] {
        return digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2);
    };
    switch (type) {
    case SqlType::Date:
        return s.size() == 10 && date_ok();
    case SqlType::Time:
        return s.size() == 16 && digits(0, 2) && s[2] == ':' && digits(3, 2) && s[5] == ':' &&
               digits(6, 2) && s[8] == '.' && digits(9, 7);
    case SqlType::DateTime2:
        return s.size() >= 19 && date_ok() && s[10] == ' ' && digits(11, 2) && s[13] == ':' &&
               digits(14, 2) && s[16] == ':' && digits(17, 2);
    default:
        return s.size() == 23 && date_ok() && s[10] == ' ' && digits(11, 2) && s[13] == ':' &&
               digits(14, 2) && s[16] == ':' && digits(17, 2) && s[19] == '.' && digits(20, 3);
    }
}

DateTimeParts now_local() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    DateTimeParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    p.nanos = static_cast<long>(ms.count()) * 1000000L;
    return p;
}

} // namespace standin
