// Data types on the wire: TYPE_INFO and the values of each type, decoded into the
// engine's Values and encoded from them.
#pragma once

#include "../engine/engine.h"
#include "wire.h"

#include <array>
#include <cstdint>

namespace standin::tds {

// A value that the declared type cannot hold ("abc" sent as an int). The session reports
// it as SQL Server does, with a conversion error.
class ConversionError : public std::runtime_error {
public:
    ConversionError(std::int32_t number, const std::string& text)
        : std::runtime_error(text), number_(number) {}
    std::int32_t number() const { return number_; }

private:
    std::int32_t number_;
};

// SQL Server's numbers for the conversion failures.
inline constexpr std::int32_t kConversionFailed = 245;
inline constexpr std::int32_t kDateConversionFailed = 241;
inline constexpr std::int32_t kArithmeticOverflow = 8115;
inline constexpr std::int32_t kDateOutOfRange = 242;

namespace type_id {
inline constexpr std::uint8_t NullType = 0x1F;
inline constexpr std::uint8_t Int1 = 0x30;
inline constexpr std::uint8_t Bit = 0x32;
inline constexpr std::uint8_t Int2 = 0x34;
inline constexpr std::uint8_t Int4 = 0x38;
inline constexpr std::uint8_t DateTim4 = 0x3A;
inline constexpr std::uint8_t Flt4 = 0x3B;
inline constexpr std::uint8_t Money = 0x3C;
inline constexpr std::uint8_t DateTime = 0x3D;
inline constexpr std::uint8_t Flt8 = 0x3E;
inline constexpr std::uint8_t Money4 = 0x7A;
inline constexpr std::uint8_t Int8 = 0x7F;
inline constexpr std::uint8_t Guid = 0x24;
inline constexpr std::uint8_t IntN = 0x26;
inline constexpr std::uint8_t Decimal = 0x37; // legacy
inline constexpr std::uint8_t Numeric = 0x3F; // legacy
inline constexpr std::uint8_t BitN = 0x68;
inline constexpr std::uint8_t DecimalN = 0x6A;
inline constexpr std::uint8_t NumericN = 0x6C;
inline constexpr std::uint8_t FltN = 0x6D;
inline constexpr std::uint8_t MoneyN = 0x6E;
inline constexpr std::uint8_t DateTimeN = 0x6F;
inline constexpr std::uint8_t DateN = 0x28;
inline constexpr std::uint8_t TimeN = 0x29;
inline constexpr std::uint8_t DateTime2N = 0x2A;
inline constexpr std::uint8_t DateTimeOffsetN = 0x2B;
inline constexpr std::uint8_t Char = 0x2F;      // legacy
inline constexpr std::uint8_t VarChar = 0x27;   // legacy
inline constexpr std::uint8_t Binary = 0x2D;    // legacy
inline constexpr std::uint8_t VarBinary = 0x25; // legacy
inline constexpr std::uint8_t BigVarBin = 0xA5;
inline constexpr std::uint8_t BigVarChr = 0xA7;
inline constexpr std::uint8_t BigBinary = 0xAD;
inline constexpr std::uint8_t BigChar = 0xAF;
inline constexpr std::uint8_t NVarChar = 0xE7;
inline constexpr std::uint8_t NChar = 0xEF;
inline constexpr std::uint8_t Text = 0x23;
inline constexpr std::uint8_t Image = 0x22;
inline constexpr std::uint8_t NText = 0x63;
} // namespace type_id

inline constexpr std::uint16_t kPlpMarker = 0xFFFF; // max length of a (max) type
using Collation = std::array<std::uint8_t, 5>;
// SQL_Latin1_General_CP1_CI_AS: LCID 1033, case- and accent-insensitive flags, sort id 52.
inline constexpr Collation kDefaultCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

// A TYPE_INFO as it travels.
struct WireType {
    std::uint8_t id = type_id::NVarChar;
    std::uint32_t length = 0; // fixed size of an N type; max bytes of a variable type
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    Collation collation = kDefaultCollation;

    bool is_plp() const;
};

// The TYPE_INFO that SQL Server sends for a column or value of this type. Nullable
// columns of the fixed-size types travel as their N types, as SQL Server sends them.
WireType wire_type(const TypeInfo& t, bool nullable = true);
// The engine's view of a type that the client sent.
TypeInfo engine_type(const WireType& w);

void encode_type_info(Writer& w, const WireType& t);
WireType decode_type_info(Reader& r);

// A value in the format of its TYPE_INFO (a ROW column, a parameter, a RETURNVALUE).
// The value is converted to the type as SQL Server would convert it.
void encode_value(Writer& w, const WireType& t, const Value& v);
Value decode_value(Reader& r, const WireType& t);

} // namespace standin::tds
