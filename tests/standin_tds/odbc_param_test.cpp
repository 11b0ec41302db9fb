// Parameters bound with SQLBindParameter: what the engine receives and what the client
// reads back, for each type the driver sends.
#include "server_fixture.h"

#include <cstring>
#include <sqlucode.h>

namespace standin::testing {
namespace {

// Gives the bytes of a value as they lie in memory, which is how the driver reads a bound C
// buffer. T must be trivially copyable for memcpy to be valid.
template <class T> std::vector<std::uint8_t> raw(const T& v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// No terminator is added, here or in wchars(): the length travels in the indicator of the binding.
std::vector<std::uint8_t> chars(const std::string& s) {
    return {s.begin(), s.end()};
}

// Two bytes for each UTF-16 unit, not for each character: "Ω𝄞x" is four units, as the clef takes a
// pair, and so 8 bytes.
std::vector<std::uint8_t> wchars(const std::string& s) {
    std::u16string w = u16(s);
    std::vector<std::uint8_t> b(w.size() * 2);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

// One value seen at three points: the buffer the client binds, the type and value the engine gets,
// and the text the client reads back. They can differ: the char(5) case binds "ab", the engine
// receives "ab", and the client reads "ab" padded to five characters.
struct ParamCase {
    const char* name;
    SQLSMALLINT c_type;
    SQLSMALLINT sql_type;
    SQLULEN size;
    SQLSMALLINT digits;
    std::vector<std::uint8_t> buffer;
    SqlType received_type;
    Value received;
    std::string read_back;
};

// Used only in failure messages. Long texts are cut to 60 bytes, but the full size is printed, so
// two long values that differ in length can be told apart.
std::string show(const Value& v) {
    if (std::holds_alternative<Null>(v))
        return "Null";
    if (auto* i = std::get_if<std::int64_t>(&v))
        return "int " + std::to_string(*i);
    if (auto* d = std::get_if<double>(&v))
        return "double " + std::to_string(*d);
    if (auto* s = std::get_if<std::string>(&v))
        return "text '" + s->substr(0, 60) + "' (" + std::to_string(s->size()) + ")";
    return "blob";
}

class ParamTest : public ServerTest, public ::testing::WithParamInterface<ParamCase> {};

// Sends each case twice over one connection, first with its value and then as Null, through "echo
// ?", which returns the parameter as a row. That checks the way in, from the recorded call, and
// the way out, from the fetched text.
TEST_P(ParamTest, ReachesTheEngineAndComesBack) {
    const ParamCase& c = GetParam();
    Odbc odbc;
    connect(odbc);
    for (bool null : {false, true}) {
        SCOPED_TRACE(null ? "Null" : "value");
        // Drops the calls of the earlier pass, so that exactly one "execute" is expected below.
        engine.clear();
        // Binding stores the addresses of buf and ind, and the driver reads them only when the
        // statement runs, so both must outlive exec().
        std::vector<std::uint8_t> buf = c.buffer;
        SQLLEN ind = null ? SQL_NULL_DATA : static_cast<SQLLEN>(buf.size());
        ASSERT_TRUE(
            odbc.ok(SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.size,
                                     c.digits, buf.data(), static_cast<SQLLEN>(buf.size()), &ind)));
        ASSERT_TRUE(odbc.exec("echo ?")) << describe(odbc.last_diag());
        const auto calls = engine.calls_of("execute");
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].params.size(), 1u);
        const Param& p = calls[0].params[0];
        EXPECT_EQ(p.name, "@P1");
        // Checked in the Null pass too: a Null must still arrive with its declared type.
        EXPECT_EQ(p.type.type, c.received_type) << static_cast<int>(p.type.type);
        const Value expected = null ? Value{} : c.received;
        // Doubles are compared within a few units in the last place, since a decimal such as
        // -12345.678 has no exact binary form. Other kinds of value must match exactly.
        if (std::holds_alternative<double>(expected) && std::holds_alternative<double>(p.value))
            EXPECT_DOUBLE_EQ(std::get<double>(p.value), std::get<double>(expected));
        else
            EXPECT_EQ(p.value, expected) << show(p.value) << " for " << show(expected);
        ASSERT_EQ(odbc.fetch(), SQL_SUCCESS) << describe(odbc.last_diag());
        const auto back = odbc.text(1);
        if (null)
            EXPECT_FALSE(back.has_value()) << *back;
        else
            EXPECT_EQ(back, c.read_back);
        // The statement is used again in the next pass, so its cursor must be closed first.
        // Resetting the parameters then drops the pointers to buf and ind, which go out of scope
        // here.
        odbc.close_cursor();
        SQLFreeStmt(odbc.stmt(), SQL_RESET_PARAMS);
    }
}

// ODBC counts the fraction in nanoseconds, while datetime2(7) keeps steps of 100: 123456700 reads
// back as .1234567 and 123000000 as .1230000.
SQL_TIMESTAMP_STRUCT timestamp(SQLUINTEGER fraction) {
    SQL_TIMESTAMP_STRUCT t{};
    t.year = 2024;
    t.month = 1;
    t.day = 31;
    t.hour = 13;
    t.minute = 45;
    t.second = 30;
    t.fraction = fraction;
    return t;
}

// Longer than the 8000 bytes of a plain varchar and the 4000 characters of a plain nvarchar, so it
// has to travel as a max type.
const std::string kLong(9000, 'x');

// The bigint is -(2^53 + 1), which a double can't hold, so a detour through floating point would
// change its last digit. The numeric(18, 0) is also past that limit and is expected as an integer,
// while the decimal with three places is expected as a double. Real uses 0.5 because it is exact
// in both float and double. "àè€" takes two and three bytes a character in UTF-8, and the clef in
// the nvarchar case needs a surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Types, ParamTest,
    ::testing::Values(
        ParamCase{"int", SQL_C_SLONG, SQL_INTEGER, 0, 0, raw(std::int32_t{-123}), SqlType::Int,
                  std::int64_t{-123}, "-123"},
        ParamCase{"smallint", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, raw(std::int16_t{-32000}),
                  SqlType::SmallInt, std::int64_t{-32000}, "-32000"},
        ParamCase{"tinyint", SQL_C_UTINYINT, SQL_TINYINT, 0, 0, raw(std::uint8_t{200}),
                  SqlType::TinyInt, std::int64_t{200}, "200"},
        ParamCase{"bigint", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, raw(std::int64_t{-9007199254740993}),
                  SqlType::BigInt, std::int64_t{-9007199254740993}, "-9007199254740993"},
        ParamCase{"bit", SQL_C_BIT, SQL_BIT, 0, 0, raw(std::uint8_t{1}), SqlType::Bit,
                  std::int64_t{1}, "1"},
        ParamCase{"float", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, raw(1234.5), SqlType::Float, 1234.5,
                  "1234.5"},
        ParamCase{"real", SQL_C_FLOAT, SQL_REAL, 0, 0, raw(0.5f), SqlType::Real, 0.5, "0.5"},
        ParamCase{"decimal", SQL_C_CHAR, SQL_DECIMAL, 10, 3, chars("-12345.678"), SqlType::Decimal,
                  -12345.678, "-12345.678"},
        ParamCase{"numeric", SQL_C_CHAR, SQL_NUMERIC, 18, 0, chars("123456789012345678"),
                  SqlType::Numeric, std::int64_t{123456789012345678}, "123456789012345678"},
        ParamCase{"char", SQL_C_CHAR, SQL_CHAR, 5, 0, chars("ab"), SqlType::Char, std::string("ab"),
                  "ab   "},
        ParamCase{"varchar", SQL_C_CHAR, SQL_VARCHAR, 20, 0, chars("àè€"), SqlType::VarChar,
                  std::string("àè€"), "àè€"},
        ParamCase{"varchar_max", SQL_C_CHAR, SQL_LONGVARCHAR, kLong.size(), 0, chars(kLong),
                  SqlType::VarChar, kLong, kLong},
        ParamCase{"nchar", SQL_C_WCHAR, SQL_WCHAR, 4, 0, wchars("Ωé"), SqlType::NChar,
                  std::string("Ωé"), "Ωé  "},
        ParamCase{"nvarchar", SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wchars("Ω𝄞x"), SqlType::NVarChar,
                  std::string("Ω𝄞x"), "Ω𝄞x"},
        ParamCase{"nvarchar_max", SQL_C_WCHAR, SQL_WLONGVARCHAR, kLong.size(), 0, wchars(kLong),
                  SqlType::NVarChar, kLong, kLong},
        // The driver sends every timestamp as a datetime2(7).
        ParamCase{"datetime", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                  raw(timestamp(123000000)), SqlType::DateTime2,
                  std::string("2024-01-31 13:45:30.1230000"), "2024-01-31 13:45:30.1230000"},
        ParamCase{"datetime2", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27, 7,
                  raw(timestamp(123456700)), SqlType::DateTime2,
                  std::string("2024-01-31 13:45:30.1234567"), "2024-01-31 13:45:30.1234567"},
        ParamCase{"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, raw(SQL_DATE_STRUCT{2024, 2, 29}),
                  SqlType::Date, std::string("2024-02-29"), "2024-02-29"},
        ParamCase{"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, raw(SQL_TIME_STRUCT{23, 59, 58}),
                  SqlType::Time, std::string("23:59:58.0000000"), "23:59:58.0000000"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace standin::testing

namespace standin::testing {
namespace {

// The driver declares a SQL_WVARCHAR parameter as nvarchar(4000) whatever its column size,
// and sends only the first 4000 characters; a longer text must be bound as
// SQL_WLONGVARCHAR to travel whole (as nvarchar(max), in the case above).
TEST_F(ServerTest, DriverCutsAWideVarcharParameterAt4000Characters) {
    Odbc odbc;
    connect(odbc);
    // 4500 characters make 9000 bytes, and that byte count serves as both the buffer length and
    // the indicator below.
    std::vector<std::uint8_t> buf = wchars(std::string(4500, 'w'));
    SQLLEN ind = static_cast<SQLLEN>(buf.size());
    ASSERT_TRUE(odbc.ok(SQLBindParameter(odbc.stmt(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                         4500, 0, buf.data(), ind, &ind)));
    ASSERT_TRUE(odbc.exec("echo ?")) << describe(odbc.last_diag());
    const auto calls = engine.calls_of("execute");
    ASSERT_EQ(calls.size(), 1u);
    // The declared length is in characters; in bytes it would be 8000.
    EXPECT_EQ(calls[0].params.at(0).type.length, 4000);
    // The 500 characters past the limit are gone without an error: exec() has succeeded above.
    EXPECT_EQ(calls[0].params.at(0).value, Value{std::string(4000, 'w')});
}

} // namespace
} // namespace standin::testing
