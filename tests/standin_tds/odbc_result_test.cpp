// Result columns of every type, as the FreeTDS driver reads them.
#include "server_fixture.h"

namespace standin::testing {
namespace {

constexpr SQLSMALLINT kAnyType = 0; // the driver's own type code for time

TEST_F(ServerTest, EveryColumnTypeReadsBackAsSqlServerShowsIt) {
    Odbc odbc;
    connect(odbc);
    ASSERT_TRUE(odbc.exec("types")) << describe(odbc.last_diag());
    // Listed in column order, many at the edge of their range: -922337203685477.5808 is the lowest
    // bigint divided by 10000, and .997 is the last step of a datetime second. Fixed-length texts
    // come back padded with spaces. The 5000 characters don't fit the buffer of text(), so that
    // column is read in several parts.
    const std::vector<std::pair<SQLSMALLINT, std::string>> expected = {
        {SQL_INTEGER, "-2147483648"},
        {SQL_SMALLINT, "-32768"},
        {SQL_TINYINT, "255"},
        {SQL_BIGINT, "9223372036854775807"},
        {SQL_BIT, "1"},
        {SQL_DOUBLE, "2.5"},
        {SQL_REAL, "-0.25"},
        {SQL_DECIMAL, "-922337203685477.5808"},
        {SQL_DECIMAL, "12.3456"},
        {SQL_NUMERIC, "-12345678.9876"},
        {SQL_CHAR, "ab  "},
        {SQL_VARCHAR, "€uro"},
        {SQL_WCHAR, "Ω  "},
        {SQL_WVARCHAR, "naïve"},
        {SQL_WVARCHAR, std::string(5000, 'z')},
        {SQL_TYPE_TIMESTAMP, "2023-12-31 23:59:59.997"},
        {SQL_TYPE_TIMESTAMP, "2024-02-29 10:15:00"},
        {SQL_TYPE_DATE, "2024-02-29"},
        {kAnyType, "12:34:56.789"},
        {SQL_TYPE_TIMESTAMP, "9999-12-31 23:59:59.99"},
    };
    SQLSMALLINT cols = 0;
    SQLNumResultCols(odbc.stmt(), &cols);
    // Stops here on a mismatch, since the loop below uses the column number to index expected.
    ASSERT_EQ(static_cast<std::size_t>(cols), expected.size());
    ASSERT_EQ(odbc.fetch(), SQL_SUCCESS) << describe(odbc.last_diag());
    // ODBC columns count from 1 and the vector from 0, hence i - 1.
    for (SQLUSMALLINT i = 1; i <= cols; ++i) {
        SQLWCHAR name[32];
        SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(odbc.stmt(), i, name, 32, &name_len, &type, &size, &digits, &nullable);
        SCOPED_TRACE(u8(std::u16string(name, name + name_len)));
        if (expected[i - 1].first != kAnyType) {
            EXPECT_EQ(type, expected[i - 1].first);
        }
        EXPECT_EQ(odbc.text(i), expected[i - 1].second);
    }
    // The second row is Null in every column, which shows that each type can carry a Null.
    ASSERT_EQ(odbc.fetch(), SQL_SUCCESS) << describe(odbc.last_diag());
    for (SQLUSMALLINT i = 1; i <= cols; ++i)
        EXPECT_EQ(odbc.text(i), std::nullopt) << "column " << i;
    EXPECT_EQ(odbc.fetch(), SQL_NO_DATA);
}

} // namespace
} // namespace standin::testing
