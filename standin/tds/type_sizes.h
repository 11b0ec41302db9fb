// What the type and value codecs share: the sizes that each wire type implies.
#pragma once

#include "types.h"

namespace standin::tds::detail {

using namespace type_id;

// Two reserved values of the eight-byte total length that leads a PLP value; neither is a real
// size.
inline constexpr std::uint64_t kPlpNull = ~std::uint64_t{0};
inline constexpr std::uint64_t kPlpUnknownLength = ~std::uint64_t{0} - 1;
inline constexpr std::int64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

// Bytes of a decimal including one for the sign: 9 digits fit in 4 bytes, 19 in 8, 28 in 12 and 38
// in 16.
inline std::uint8_t decimal_length(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// Enough bytes to count a day in units of 10^-scale seconds: scale 2 needs 8,640,000, which fits
// in 3 bytes.
inline std::uint8_t time_length(int scale) {
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

inline bool is_char(std::uint8_t id) {
    return id == BigVarChr || id == BigChar || id == Char || id == VarChar || id == Text;
}
inline bool is_nchar(std::uint8_t id) {
    return id == NVarChar || id == NChar || id == NText;
}

// The size of a fixed-length type's value, 0 for every other type.
inline std::uint32_t fixed_size(std::uint8_t id) {
    switch (id) {
    case NullType:
        return 0;
    case Int1:
    case Bit:
        return 1;
    case Int2:
        return 2;
    case Int4:
    case DateTim4:
    case Flt4:
    case Money4:
        return 4;
    case Money:
    case DateTime:
    case Flt8:
    case Int8:
        return 8;
    default:
        return 0;
    }
}

// NullType needs its own test because its size is 0, like that of a type that is not fixed.
inline bool is_fixed(std::uint8_t id) {
    return fixed_size(id) != 0 || id == NullType;
}

} // namespace standin::tds::detail
