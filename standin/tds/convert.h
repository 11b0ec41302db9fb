// Conversions between the engine's Values and the quantities that the wire types carry:
// integers, scaled decimals, dates and times.
#pragma once

#include "../engine/engine.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace standin::tds {

__extension__ typedef unsigned __int128 uint128;

std::int64_t to_int64(const Value& v, const char* type_name);
double to_double(const Value& v, const char* type_name);
std::string to_text(const Value& v);

// A decimal as a sign and an unscaled magnitude: -12.50 at scale 2 is {true, 1250}.
struct Scaled {
    bool negative = false;
    uint128 magnitude = 0;
};
// Rounds half away from zero to `scale` digits, as SQL Server does on conversion.
Scaled to_scaled(const Value& v, int scale, const char* type_name);
// Back to a Value: an integer when scale is 0 and it fits, a double otherwise.
Value from_scaled(const Scaled& s, int scale);
std::string scaled_text(const Scaled& s, int scale);

// A date and time of day as the wire types count them.
struct DateTimeParts {
    std::int64_t days = 0;       // since 0001-01-01
    std::int64_t time_100ns = 0; // since midnight
};
// Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.f...]]" (or with 'T'), "HH:MM[:SS[.f...]]".
DateTimeParts to_datetime(const Value& v, const char* type_name);
// digits: the fractional second digits to show (0 shows none, nor the point).
std::string format_date(std::int64_t days);
std::string format_time(std::int64_t time_100ns, int digits);
std::string format_datetime(const DateTimeParts& p, int digits);

// uniqueidentifier: its text form "6F9619FF-8B86-D011-B42D-00C04FC964FF" and the 16 bytes
// it travels as (the first three groups little-endian, the last two as written). A value
// that is not a GUID is a conversion error (8169), as in SQL Server.
std::array<std::uint8_t, 16> guid_bytes(const Value& v);
std::string guid_text(std::span<const std::uint8_t> bytes);

inline constexpr std::int64_t kDays1900 = 693595; // 1900-01-01 counted from 0001-01-01
inline constexpr std::int64_t k100nsPerDay = 864000000000;

} // namespace standin::tds
