#include "db/odbc_string.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct ValueCase {
    const char* value;
    const char* written;
};

class OdbcValue : public testing::TestWithParam<ValueCase> {};

TEST_P(OdbcValue, IsWrittenSoThatItReadsBackWhole) {
    const QString value = QString::fromUtf8(GetParam().value);
    EXPECT_EQ(db::odbc_value(value), QString::fromUtf8(GetParam().written));

    // Whatever the value holds, it cannot add or change another attribute.
    const QString cs = "Driver={FreeTDS};" + db::odbc_attribute("PWD", value) + ";UID=sa";
    ASSERT_TRUE(db::odbc_lookup(cs, "pwd").has_value());
    EXPECT_EQ(*db::odbc_lookup(cs, "PWD"), value);
    EXPECT_EQ(db::odbc_lookup(cs, "UID"), QString("sa"));
    EXPECT_EQ(db::odbc_lookup(cs, "Driver"), QString("FreeTDS"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcValue,
    testing::Values(ValueCase{"secret", "secret"}, ValueCase{"", ""},
                    ValueCase{"a;UID=evil", "{a;UID=evil}"}, ValueCase{"x}y", "{x}}y}"},
                    ValueCase{"{braced}", "{{braced}}}"}, ValueCase{"k=v", "{k=v}"},
                    ValueCase{" padded ", "{ padded }"}, ValueCase{"àèìòù€", "àèìòù€"},
                    ValueCase{"}};", "{}}}};}"}),
    [](const testing::TestParamInfo<ValueCase>& info) {
        return test_support::case_name({info.param.value});
    });

TEST(OdbcLookup, FindsKeysWithoutRegardToCaseAndMissesAbsentOnes) {
    const QString cs = "Driver={ODBC Driver 18 for SQL Server};server=h\\SQLEXPRESS,1433;Pwd=p";
    EXPECT_EQ(db::odbc_lookup(cs, "SERVER"), QString("h\\SQLEXPRESS,1433"));
    EXPECT_EQ(db::odbc_lookup(cs, "driver"), QString("ODBC Driver 18 for SQL Server"));
    EXPECT_EQ(db::odbc_lookup(cs, "PWD"), QString("p"));
    EXPECT_FALSE(db::odbc_lookup(cs, "Database").has_value());
    EXPECT_FALSE(db::odbc_lookup("", "PWD").has_value());
}

TEST(OdbcReadings, CoverEveryWayADriverMayHaveReadTheValue) {
    const struct {
        const char* connection_string;
        std::vector<QString> includes;
    } cases[] = {
        {"Driver={FreeTDS};PWD=plain;UID=sa", {"plain"}},
        {"Driver={FreeTDS};PWD={a;b}}c};UID=sa", {"a;b}c", "a;b}}c", "{a;b}}c}"}},
        {"Driver={FreeTDS};PWD={w}d};UID=sa", {"w}d"}}, // FreeTDS's raw braced reading
        {"pwd=last", {"last"}},
    };
    for (const auto& c : cases) {
        const std::vector<QString> r = db::odbc_readings(c.connection_string, "PWD");
        for (const QString& form : c.includes)
            EXPECT_NE(std::find(r.begin(), r.end(), form), r.end())
                << c.connection_string << " lacks " << form.toStdString();
    }
    EXPECT_TRUE(db::odbc_readings("Driver={FreeTDS};UID=sa", "PWD").empty());
    EXPECT_TRUE(db::odbc_readings("Driver={FreeTDS};XPWD=no", "PWD").empty());
}

} // namespace
