#include "convert.h"

#include "types.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace standin::tds {

namespace {

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

[[noreturn]] void fail(const Value& v, const char* type_name) {
    std::string shown = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
    throw ConversionError(kConversionFailed,
                          "Conversion failed when converting the varchar value '" + shown +
                              "' to data type " + type_name + ".");
}

// Days from 0001-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 719162;
}

void civil_from_days(std::int64_t days, int& y, int& m, int& d) {
    const std::int64_t z = days - 719162 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads `n` digits (exactly) at s[i].
bool digits(const std::string& s, std::size_t& i, int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool parse_time(const std::string& s, std::size_t& i, std::int64_t& t) {
    int h = 0, mi = 0, sec = 0;
    if (!digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !digits(s, i, 2, mi))
        return false;
    std::int64_t frac = 0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!digits(s, i, 2, sec))
            return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            int n = 0;
            for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) {
                if (n < 7)
                    frac = frac * 10 + (s[i] - '0');
            }
            for (; n < 7; ++n)
                frac *= 10;
        }
    }
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    t = ((h * 60 + mi) * 60 + sec) * std::int64_t{10000000} + frac;
    return true;
}

} // namespace

std::int64_t to_int64(const Value& v, const char* type_name) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // A float converts by truncation; one beyond the 64-bit range (or NaN) cannot.
        if (!(*d >= -9223372036854775808.0 && *d < 9223372036854775808.0))
            throw ConversionError(kArithmeticOverflow,
                                  std::string("Arithmetic overflow error converting float to "
                                              "data type ") +
                                      type_name + ".");
        return static_cast<std::int64_t>(std::trunc(*d));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = trimmed(*s);
        std::int64_t out = 0;
        const char* b = t.data() + (t.starts_with('+') ? 1 : 0);
        auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
        if (ec == std::errc() && p == t.data() + t.size() && !t.empty())
            return out;
    }
    fail(v, type_name);
}

double to_double(const Value& v, const char* type_name) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = trimmed(*s);
        double out = 0;
        const char* b = t.data() + (t.starts_with('+') ? 1 : 0);
        auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
        if (ec == std::errc() && p == t.data() + t.size() && !t.empty())
            return out;
    }
    fail(v, type_name);
}

std::string to_text(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        return ec == std::errc() ? std::string(buf, p) : std::string();
    }
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* b = std::get_if<Blob>(&v))
        return std::string(b->begin(), b->end());
    return {};
}

Scaled to_scaled(const Value& v, int scale, const char* type_name) {
    std::string text;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        text = std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d))
            fail(v, type_name);
        // The shortest text that reads back as this double, so that rounding to the scale
        // happens once, on the digits the value shows.
        char buf[512];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
        if (ec != std::errc())
            throw ConversionError(kArithmeticOverflow,
                                  "Arithmetic overflow error converting float to data type " +
                                      std::string(type_name) + ".");
        text.assign(buf, end);
    } else if (std::holds_alternative<std::string>(v)) {
        text = trimmed(std::get<std::string>(v));
        if (text.find_first_of("eE") != std::string::npos)
            return to_scaled(to_double(v, type_name), scale, type_name);
    } else {
        fail(v, type_name);
    }
    Scaled s;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        s.negative = text[i++] == '-';
    std::string whole, frac;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point)
            point = true;
        else if (c >= '0' && c <= '9')
            (point ? frac : whole) += c;
        else
            fail(v, type_name);
    }
    if (whole.empty() && frac.empty())
        fail(v, type_name);
    const bool round_up =
        static_cast<int>(frac.size()) > scale && frac[static_cast<std::size_t>(scale)] >= '5';
    frac.resize(static_cast<std::size_t>(scale), '0');
    // No decimal holds more than 38 digits; stopping there also keeps the sum in range.
    uint128 limit = 1;
    for (int i = 0; i < 38; ++i)
        limit *= 10;
    for (char c : whole + frac) {
        s.magnitude = s.magnitude * 10 + static_cast<unsigned>(c - '0');
        if (s.magnitude >= limit)
            throw ConversionError(kArithmeticOverflow,
                                  "Arithmetic overflow error converting to data type " +
                                      std::string(type_name) + ".");
    }
    if (round_up)
        s.magnitude += 1;
    if (s.magnitude == 0)
        s.negative = false;
    return s;
}

Value from_scaled(const Scaled& s, int scale) {
    if (scale == 0 && s.magnitude <= static_cast<uint128>(INT64_MAX))
        return s.negative ? -static_cast<std::int64_t>(s.magnitude)
                          : static_cast<std::int64_t>(s.magnitude);
    const std::string text = scaled_text(s, scale);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::string scaled_text(const Scaled& s, int scale) {
    std::string digits_text;
    uint128 m = s.magnitude;
    do {
        digits_text.insert(digits_text.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    while (static_cast<int>(digits_text.size()) <= scale)
        digits_text.insert(digits_text.begin(), '0');
    if (scale > 0)
        digits_text.insert(digits_text.end() - scale, '.');
    return (s.negative ? "-" : "") + digits_text;
}

DateTimeParts to_datetime(const Value& v, const char* type_name) {
    const auto* sp = std::get_if<std::string>(&v);
    if (sp == nullptr)
        fail(v, type_name);
    const std::string s = trimmed(*sp);
    DateTimeParts p;
    std::size_t i = 0;
    int y = 0, m = 0, d = 0;
    const bool has_date = s.size() >= 10 && s[4] == '-';
    if (has_date) {
        if (!digits(s, i, 4, y) || s[i++] != '-' || !digits(s, i, 2, m) || i >= s.size() ||
            s[i++] != '-' || !digits(s, i, 2, d) || m < 1 || m > 12 || d < 1 ||
            d > days_in_month(y, m) || y < 1)
            throw ConversionError(
                kDateConversionFailed,
                "Conversion failed when converting date and/or time from character string.");
        p.days = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
        if (i < s.size() && (s[i] == ' ' || s[i] == 'T'))
            ++i;
    } else {
        p.days = kDays1900;
    }
    if (i < s.size() && !parse_time(s, i, p.time_100ns))
        throw ConversionError(
            kDateConversionFailed,
            "Conversion failed when converting date and/or time from character string.");
    if (i != s.size())
        throw ConversionError(
            kDateConversionFailed,
            "Conversion failed when converting date and/or time from character string.");
    return p;
}

std::string format_date(std::int64_t days) {
    int y = 0, m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string format_time(std::int64_t time_100ns, int digits_count) {
    char buf[48];
    const std::int64_t secs = time_100ns / 10000000;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    std::string out = buf;
    if (digits_count > 0) {
        std::snprintf(buf, sizeof buf, "%07lld", static_cast<long long>(time_100ns % 10000000));
        out += '.';
        out.append(buf, static_cast<std::size_t>(std::min(digits_count, 7)));
    }
    return out;
}

std::string format_datetime(const DateTimeParts& p, int digits_count) {
    return format_date(p.days) + ' ' + format_time(p.time_100ns, digits_count);
}

namespace {

// The byte of the 16 that each pair of hex digits of the text form fills, in text order.
constexpr int kGuidByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::array<std::uint8_t, 16> guid_bytes(const Value& v) {
    std::array<std::uint8_t, 16> out{};
    if (const Blob* b = std::get_if<Blob>(&v); b && b->size() == 16) {
        std::copy(b->begin(), b->end(), out.begin());
        return out;
    }
    std::string text = to_text(v);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    const bool shaped = text.size() == 36 && text[8] == '-' && text[13] == '-' &&
                        text[18] == '-' && text[23] == '-';
    int k = 0;
    for (std::size_t i = 0; shaped && i < text.size() && k < 16; ++i) {
        if (text[i] == '-')
            continue;
        const int hi = hex_digit(text[i]);
        const int lo = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            break;
        out[static_cast<std::size_t>(kGuidByteOrder[k++])] = static_cast<std::uint8_t>(hi * 16 + lo);
        ++i;
    }
    if (!shaped || k != 16)
        throw ConversionError(8169, "Conversion failed when converting from a character string "
                                    "to uniqueidentifier.");
    return out;
}

std::string guid_text(std::span<const std::uint8_t> bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            out += '-';
        const std::uint8_t b = bytes[static_cast<std::size_t>(kGuidByteOrder[k])];
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

} // namespace standin::tds
