// Values of every type through TYPE_INFO and the value encoding, both directions.
#include "tds/types.h"

#include <gtest/gtest.h>

namespace standin::tds {
namespace {

// Writes the type description and then the value into one buffer, reads both back and returns the
// value. The value is decoded with the WireType read from the bytes, not the one it was encoded
// with, so a length, precision or scale lost in the type description can show up as a wrong value.
Value round_trip(const TypeInfo& type, const Value& v) {
    Writer w;
    const WireType wt = wire_type(type);
    encode_type_info(w, wt);
    encode_value(w, wt, v);
    Reader r(w.bytes());
    const WireType back = decode_type_info(r);
    const Value out = decode_value(r, back);
    // Leftover bytes would mean that encoder and decoder disagree about a length, even where the
    // value looks right.
    EXPECT_TRUE(r.at_end());
    const TypeInfo t = engine_type(back);
    // Text and NText are carried as the max forms of VarChar and NVarChar, so they come back under
    // those names; other types must come back as themselves. Only the type is compared here, not
    // its length, precision or scale.
    EXPECT_EQ(t.type, type.type == SqlType::Text    ? SqlType::VarChar
                      : type.type == SqlType::NText ? SqlType::NVarChar
                                                    : type.type);
    return out;
}

// Input and expected output are separate because encoding also converts: it parses text, rounds,
// truncates and pads. The braces of a TypeInfo give type, length, precision and scale in that
// order, and a length of -1 stands for max.
struct RoundTrip {
    const char* name;
    TypeInfo type;
    Value in;
    Value out;
};

// Both tests below run for each row of the table, so a type added there gets its null check as
// well.
class TypeRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TypeRoundTrip, ValueComesBackAsSqlServerStoresIt) {
    const RoundTrip& c = GetParam();
    const Value out = round_trip(c.type, c.in);
    // Doubles are compared with a tolerance of a few units in the last place, since a value such
    // as 214748.3647 has no exact binary form. If only one side holds a double, the exact
    // comparison runs and fails, so a value of the wrong kind does not slip through.
    if (std::holds_alternative<double>(c.out) && std::holds_alternative<double>(out))
        EXPECT_DOUBLE_EQ(std::get<double>(out), std::get<double>(c.out));
    else
        EXPECT_EQ(out, c.out);
}

// Ignores the row's values and uses only its type. A default Value is what null must decode to, so
// Null has to be the alternative a Value starts with.
TEST_P(TypeRoundTrip, NullComesBackAsNull) {
    EXPECT_EQ(round_trip(GetParam().type, Null{}), Value{});
}

using S = std::string;
using I = std::int64_t;

// DateTime counts in steps of 1/300 second: .004 is 1.2 steps, rounds to 1 and reads .003; .005 is
// 1.5 steps, rounds to 2 and reads .007; .999 is 299.7 steps, rounds to 300 and carries into the
// next day. Time has no date to carry into, so 23:59:59.6 at scale 0 wraps to midnight. A scale 0
// decimal comes back as an integer if it fits 64 bits, while 38 nines come back as the double
// 1e38. The 70000 and 40000 character strings are too long for a 16-bit byte length.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeRoundTrip,
    ::testing::Values(
        RoundTrip{"int_min", {SqlType::Int}, I{-2147483648}, I{-2147483648}},
        RoundTrip{"int_from_text", {SqlType::Int}, S(" 42 "), I{42}},
        RoundTrip{"int_from_double_truncates", {SqlType::Int}, -7.9, I{-7}},
        RoundTrip{"smallint", {SqlType::SmallInt}, I{-32768}, I{-32768}},
        RoundTrip{"tinyint", {SqlType::TinyInt}, I{255}, I{255}},
        RoundTrip{"bigint_min", {SqlType::BigInt}, I{INT64_MIN}, I{INT64_MIN}},
        RoundTrip{"bit_any_nonzero", {SqlType::Bit}, I{5}, I{1}},
        RoundTrip{"bit_zero", {SqlType::Bit}, I{0}, I{0}},
        RoundTrip{"float", {SqlType::Float}, 1.0 / 3, 1.0 / 3},
        RoundTrip{"real", {SqlType::Real}, 0.5, 0.5},
        RoundTrip{"money_min", {SqlType::Money}, S("-922337203685477.5808"), -922337203685477.5808},
        RoundTrip{"money_rounds_to_four_places", {SqlType::Money}, 1.23456, 1.2346},
        RoundTrip{"smallmoney_max", {SqlType::SmallMoney}, S("214748.3647"), 214748.3647},
        RoundTrip{"decimal_rounds_half_away", {SqlType::Decimal, 0, 5, 2}, S("-123.455"), -123.46},
        RoundTrip{"decimal_scale0_is_integer",
                  {SqlType::Decimal, 0, 18, 0},
                  S("123456789012345678"),
                  I{123456789012345678}},
        RoundTrip{"decimal_38",
                  {SqlType::Decimal, 0, 38, 0},
                  S("99999999999999999999999999999999999999"),
                  1e38},
        RoundTrip{"char_padded", {SqlType::Char, 4}, S("ab"), S("ab  ")},
        RoundTrip{"varchar_cp1252", {SqlType::VarChar, 10}, S("€àÿ"), S("€àÿ")},
        RoundTrip{"varchar_unmappable", {SqlType::VarChar, 10}, S("Ωx"), S("?x")},
        RoundTrip{"varchar_empty_is_not_null", {SqlType::VarChar, 10}, S(""), S("")},
        RoundTrip{"varchar_max", {SqlType::VarChar, -1}, S(70000, 'v'), S(70000, 'v')},
        RoundTrip{"text_as_varchar_max", {SqlType::Text}, S("long"), S("long")},
        RoundTrip{"nchar_padded", {SqlType::NChar, 3}, S("é"), S("é  ")},
        RoundTrip{"nvarchar_surrogates", {SqlType::NVarChar, 10}, S("a𝄞b"), S("a𝄞b")},
        RoundTrip{"nvarchar_max", {SqlType::NVarChar, -1}, S(40000, 'n'), S(40000, 'n')},
        RoundTrip{"nvarchar_max_empty", {SqlType::NVarChar, -1}, S(""), S("")},
        RoundTrip{"ntext_as_nvarchar_max", {SqlType::NText}, S("è"), S("è")},
        RoundTrip{"varbinary", {SqlType::VarBinary, 8}, Blob{0, 1, 255}, Blob{0, 1, 255}},
        RoundTrip{"binary_padded", {SqlType::Binary, 4}, Blob{9}, Blob{9, 0, 0, 0}},
        RoundTrip{"datetime",
                  {SqlType::DateTime},
                  S("2024-01-31 13:45:30.123"),
                  S("2024-01-31 13:45:30.123")},
        RoundTrip{"datetime_rounds_down",
                  {SqlType::DateTime},
                  S("2024-01-31 13:45:30.001"),
                  S("2024-01-31 13:45:30.000")},
        RoundTrip{"datetime_rounds_to_3",
                  {SqlType::DateTime},
                  S("2024-01-31 13:45:30.004"),
                  S("2024-01-31 13:45:30.003")},
        RoundTrip{"datetime_rounds_to_7",
                  {SqlType::DateTime},
                  S("2024-01-31 13:45:30.005"),
                  S("2024-01-31 13:45:30.007")},
        RoundTrip{"datetime_rounds_into_next_day",
                  {SqlType::DateTime},
                  S("2023-12-31 23:59:59.999"),
                  S("2024-01-01 00:00:00.000")},
        RoundTrip{"datetime_date_only",
                  {SqlType::DateTime},
                  S("1753-01-01"),
                  S("1753-01-01 00:00:00.000")},
        RoundTrip{"datetime_iso_t",
                  {SqlType::DateTime},
                  S("2024-02-29T08:00:00"),
                  S("2024-02-29 08:00:00.000")},
        RoundTrip{"smalldatetime_rounds_down",
                  {SqlType::SmallDateTime},
                  S("2024-02-29 10:15:29"),
                  S("2024-02-29 10:15:00.000")},
        RoundTrip{"smalldatetime_rounds_up",
                  {SqlType::SmallDateTime},
                  S("2024-02-29 10:15:30"),
                  S("2024-02-29 10:16:00.000")},
        RoundTrip{"date_first", {SqlType::Date}, S("0001-01-01"), S("0001-01-01")},
        RoundTrip{"date_last", {SqlType::Date}, S("9999-12-31"), S("9999-12-31")},
        RoundTrip{"time3", {SqlType::Time, 0, 0, 3}, S("12:34:56.789"), S("12:34:56.7890000")},
        RoundTrip{"time0_rounds_past_midnight",
                  {SqlType::Time, 0, 0, 0},
                  S("23:59:59.6"),
                  S("00:00:00.0000000")},
        RoundTrip{"time7", {SqlType::Time, 0, 0, 7}, S("01:02:03.1234567"), S("01:02:03.1234567")},
        RoundTrip{"datetime2_2",
                  {SqlType::DateTime2, 0, 0, 2},
                  S("9999-12-31 23:59:59.99"),
                  S("9999-12-31 23:59:59.99")},
        RoundTrip{"datetime2_0",
                  {SqlType::DateTime2, 0, 0, 0},
                  S("2024-01-31 13:45:30.4"),
                  S("2024-01-31 13:45:30")},
        RoundTrip{"datetime2_7",
                  {SqlType::DateTime2, 0, 0, 7},
                  S("2024-01-31 13:45:30.1234567"),
                  S("2024-01-31 13:45:30.1234567")}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the expected bytes of the type description and of the value. The round trip cannot notice
// a mistake that encoder and decoder share, such as a swapped byte order; fixed bytes can.
struct WireBytes {
    const char* name;
    TypeInfo type;
    Value value;
    Bytes type_info;
    Bytes value_bytes;
};

class TypeWire : public ::testing::TestWithParam<WireBytes> {};

// Uses a writer for each part, so a failure tells whether the type description or the value is
// wrong.
TEST_P(TypeWire, BytesAreWhatSqlServerSends) {
    const WireBytes& c = GetParam();
    const WireType wt = wire_type(c.type);
    Writer ti, v;
    encode_type_info(ti, wt);
    encode_value(v, wt, c.value);
    EXPECT_EQ(ti.bytes(), c.type_info);
    EXPECT_EQ(v.bytes(), c.value_bytes);
}

// Numbers are little-endian. Money 1 is stored as 10000 (0x2710), with the high four bytes before
// the low four. Decimal -1.23 is a sign byte, 0 for negative, and then 123 (0x7B). Dates count
// days from 0001-01-01, so the second day is 1. NVarChar lengths are in bytes: 10 characters give
// 20. A max value has an eight-byte total, chunks with a four-byte length each, and a zero length
// as the end. Null is length 0 for the numeric types, 0xFFFF for NVarChar and eight 0xFF bytes for
// max.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeWire,
    ::testing::Values(WireBytes{"int", {SqlType::Int}, I{1}, {0x26, 4}, {4, 1, 0, 0, 0}},
                      WireBytes{"int_null", {SqlType::Int}, Null{}, {0x26, 4}, {0}},
                      WireBytes{"bit", {SqlType::Bit}, I{1}, {0x68, 1}, {1, 1}},
                      WireBytes{"money_high_dword_first",
                                {SqlType::Money},
                                I{1},
                                {0x6E, 8},
                                {8, 0, 0, 0, 0, 0x10, 0x27, 0, 0}},
                      WireBytes{"decimal",
                                {SqlType::Decimal, 0, 5, 2},
                                S("-1.23"),
                                {0x6A, 5, 5, 2},
                                {5, 0, 0x7B, 0, 0, 0}},
                      WireBytes{"datetime_epoch",
                                {SqlType::DateTime},
                                S("1900-01-01 00:00:00"),
                                {0x6F, 8},
                                {8, 0, 0, 0, 0, 0, 0, 0, 0}},
                      WireBytes{
                          "date_first", {SqlType::Date}, S("0001-01-02"), {0x28}, {3, 1, 0, 0}},
                      WireBytes{"time7",
                                {SqlType::Time, 0, 0, 7},
                                S("00:00:00.0000001"),
                                {0x29, 7},
                                {5, 1, 0, 0, 0, 0}},
                      WireBytes{"nvarchar",
                                {SqlType::NVarChar, 10},
                                S("é"),
                                {0xE7, 20, 0, 0x09, 0x04, 0xD0, 0x00, 0x34},
                                {2, 0, 0xE9, 0}},
                      WireBytes{"nvarchar_null",
                                {SqlType::NVarChar, 10},
                                Null{},
                                {0xE7, 20, 0, 0x09, 0x04, 0xD0, 0x00, 0x34},
                                {0xFF, 0xFF}},
                      WireBytes{"varchar_max_plp",
                                {SqlType::VarChar, -1},
                                S("ab"),
                                {0xA7, 0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34},
                                {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}},
                      WireBytes{"varchar_max_null",
                                {SqlType::VarChar, -1},
                                Null{},
                                {0xA7, 0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34},
                                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first eight bytes say that the total length is not known, so the decoder has to join chunks
// until it meets one of length zero. The encoder writes a known total, so this form needs bytes
// written by hand. The chunks are 'a', 0x80 and then 'c'; 0x80 is the euro sign in code page 1252.
TEST(TypeDecode, PlpInSeveralChunksOfUnknownLength) {
    const Bytes b = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0,
                     'a',  0x80, 1,    0,    0,    0,    'c',  0,    0, 0, 0};
    WireType t{type_id::BigVarChr, kPlpMarker};
    Reader r(b);
    EXPECT_EQ(decode_value(r, t), Value{S("a€c")});
    // Holds only if the closing zero length was consumed too; left unread, it would be taken for
    // the start of the next value.
    EXPECT_TRUE(r.at_end());
}

TEST(TypeDecode, TruncatedValueIsAProtocolError) {
    WireType t = wire_type({SqlType::NVarChar, 10});
    // The length announces 10 bytes but only two follow, so the reader must throw instead of
    // reading past the end.
    const Bytes b = {10, 0, 'a', 0};
    Reader r(b);
    EXPECT_THROW(decode_value(r, t), ProtocolError);
    // A type byte the decoder does not know leaves it no way to tell how long the value is, so it
    // must be refused.
    const Bytes unknown = {0xF1, 0};
    Reader r2(unknown);
    EXPECT_THROW(decode_type_info(r2), ProtocolError);
}

// Pairs a value that cannot be stored in the type with the error number the client should get.
struct BadValue {
    const char* name;
    TypeInfo type;
    Value value;
    std::int32_t number;
};

class TypeConversion : public ::testing::TestWithParam<BadValue> {};

// Only encoding is run, since that is where values are converted. ADD_FAILURE is reached when no
// error came. An exception of another type is not caught here, and the test framework reports it
// as a failure.
TEST_P(TypeConversion, FailsWithSqlServersError) {
    const BadValue& c = GetParam();
    Writer w;
    try {
        encode_value(w, wire_type(c.type), c.value);
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.number(), c.number) << e.what();
    }
}

// Text that cannot be read as a number and a number out of range have different errors, and bad
// dates and times have their own. The range rows lie just past a limit: 2147483648 is one more
// than an Int holds, 1000 needs four digits where precision 3 allows 999, and 214749 is above the
// SmallMoney maximum of 214748.3647.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeConversion,
    ::testing::Values(
        BadValue{"int_text", {SqlType::Int}, S("abc"), kConversionFailed},
        BadValue{"int_overflow", {SqlType::Int}, I{2147483648}, kArithmeticOverflow},
        BadValue{"tinyint_negative", {SqlType::TinyInt}, I{-1}, kArithmeticOverflow},
        BadValue{"decimal_precision", {SqlType::Decimal, 0, 3, 0}, I{1000}, kArithmeticOverflow},
        BadValue{"money_overflow", {SqlType::SmallMoney}, I{214749}, kArithmeticOverflow},
        BadValue{"float_text", {SqlType::Float}, S("1.5x"), kConversionFailed},
        BadValue{"no_feb_29", {SqlType::DateTime}, S("2023-02-29"), kDateConversionFailed},
        BadValue{"day_first_text", {SqlType::Date}, S("31/12/2023"), kDateConversionFailed},
        BadValue{"hour_25", {SqlType::Time, 0, 0, 0}, S("25:00:00"), kDateConversionFailed}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace standin::tds
