// BINARY_CHECKSUM and CHECKSUM_AGG as SQL Server documents them: a checksum of a list of
// typed values (equal values of one type give equal checksums; text compares by its bytes,
// so a change of letter case changes it; NULL of a type has one fixed value), and an
// aggregate over int values that does not depend on the order of the rows (an exclusive or,
// so that two equal values cancel, as on SQL Server).
//
// The translator calls tsql_binary_checksum(kind1, value1, kind2, value2, ...), each kind a
// one-letter code of the value's T-SQL type (see TypeCode in translator_checksum.cpp).
#include "functions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace standin {
namespace {

using namespace fn_detail;

constexpr std::uint32_t kNullValue = 0x7FFFFFFF; // what SQL Server gives a NULL int

std::uint32_t rotate(std::uint32_t h) {
    return (h << 4) | (h >> 28);
}

std::uint32_t bytes_checksum(const unsigned char* p, std::size_t n) {
    std::uint32_t h = 0;
    for (std::size_t k = 0; k < n; ++k)
        h = rotate(h) ^ p[k];
    return h;
}

// Code points of a UTF-8 text (the engine's own texts are valid UTF-8).
template <typename F> void each_code_point(std::string_view s, F f) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        f(cp);
        i += static_cast<std::size_t>(n);
    }
}

// A text's bytes as the server stores them: one byte per character in the single-byte code
// page for char/varchar (a character outside it becomes "?"), UTF-16LE for nchar/nvarchar.
// Trailing blanks go: "a" and "a " are equal under "=".
// The checksum of a text as the server stores it: without its trailing blanks, one byte a
// character (varchar: Latin-1, '?' beyond it) or UTF-16LE code units (nvarchar), fed to
// the checksum as they are made, with no copy of the text.
std::uint32_t text_checksum(std::string_view text, bool unicode) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::uint32_t h = 0;
    const auto feed = [&](unsigned char b) { h = rotate(h) ^ b; };
    const auto feed_unit = [&](char16_t u) {
        feed(static_cast<unsigned char>(u & 0xFF));
        feed(static_cast<unsigned char>(u >> 8));
    };
    each_code_point(text, [&](char32_t cp) {
        if (!unicode) {
            feed(cp < 0x100 ? static_cast<unsigned char>(cp) : '?');
        } else if (cp < 0x10000) {
            feed_unit(static_cast<char16_t>(cp));
        } else {
            char32_t v = cp - 0x10000;
            feed_unit(static_cast<char16_t>(0xD800 + (v >> 10)));
            feed_unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    });
    return h;
}

std::uint32_t int64_checksum(std::int64_t v) {
    unsigned char b[8];
    for (int k = 0; k < 8; ++k)
        b[k] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * k));
    return bytes_checksum(b, 8);
}

// One value's checksum by its kind: i int/smallint/tinyint/bit, I bigint, f float/real,
// d<scale> decimal/money, a char/varchar, u nchar/nvarchar, b binary, t date/time, "" a
// value of no known type (taken by its storage class).
std::uint32_t value_checksum(std::string_view kind, sqlite3_value* v) {
    int storage = sqlite3_value_type(v);
    if (storage == SQLITE_NULL)
        return kNullValue;
    char k = kind.empty() ? '\0' : kind[0];
    if (k == '\0')
        k = storage == SQLITE_INTEGER ? 'I' : storage == SQLITE_FLOAT ? 'f' : storage == SQLITE_BLOB ? 'b' : 'u';
    switch (k) {
    case 'i':
        return static_cast<std::uint32_t>(sqlite3_value_int64(v));
    case 'I': {
        std::int64_t x = sqlite3_value_int64(v);
        return x >= INT32_MIN && x <= INT32_MAX ? static_cast<std::uint32_t>(x) : int64_checksum(x);
    }
    case 'f': {
        double x = sqlite3_value_double(v);
        if (x == 0)
            x = 0; // -0 equals 0
        std::int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return int64_checksum(bits);
    }
    case 'd': {
        int scale = 0;
        if (kind.size() > 1)
            std::from_chars(kind.data() + 1, kind.data() + kind.size(), scale);
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                             1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
                                             1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38};
        const double power = scale >= 0 && scale <= 38 ? kPowers[scale] : std::pow(10.0, scale);
        double scaled = std::round(sqlite3_value_double(v) * power);
        return int64_checksum(static_cast<std::int64_t>(scaled));
    }
    case 'b': {
        const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
        return bytes_checksum(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    case 'a':
    case 'u':
    case 't': {
        return text_checksum(text_arg(v), k == 'u');
    }
    default:
        return kNullValue;
    }
}

void fn_binary_checksum(sqlite3_context* c, int argc, sqlite3_value** argv) {
    std::uint32_t h = 0;
    for (int k = 0; k + 1 < argc; k += 2)
        h = rotate(h) ^ value_checksum(text_arg(argv[k]), argv[k + 1]);
    sqlite3_result_int(c, static_cast<std::int32_t>(h));
}

struct AggState {
    std::uint32_t value;
    bool any;
};

void agg_step(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* s = static_cast<AggState*>(sqlite3_aggregate_context(c, sizeof(AggState)));
    if (!s || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    s->value ^= static_cast<std::uint32_t>(sqlite3_value_int64(argv[0]));
    s->any = true;
}

void agg_final(sqlite3_context* c) {
    auto* s = static_cast<AggState*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->any)
        sqlite3_result_null(c);
    else
        sqlite3_result_int(c, static_cast<std::int32_t>(s->value));
}

} // namespace

namespace fn_detail {
void register_checksum_functions(sqlite3* db, ConnContext* ctx) {
    sqlite3_create_function_v2(db, "tsql_binary_checksum", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               ctx, fn_binary_checksum, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_checksum_agg", 1, SQLITE_UTF8, ctx, nullptr, agg_step,
                               agg_final, nullptr);
}
} // namespace fn_detail

} // namespace standin
