#include "yearopen/collation.h"
#include "yearopen/writer.h"

#include <gtest/gtest.h>

namespace {

using namespace yearopen;

AccountingMovement movement() {
    return {
        .Data_Movimento = QDateTime(QDate(2023, 12, 31), QTime(0, 0)),
        .Tp_CLI_FOR = QStringLiteral(" C "),
        .Cod_CLIFOR = QStringLiteral(" 00042 "),
        .Tipo_Documento = QStringLiteral(" FT"),
        .Num_Documento = QStringLiteral("123 "),
    };
}

TEST(MovementKey, JoinsYearCounterpartAndDocument) {
    EXPECT_EQ(movement_key(movement()), QStringLiteral("2023*C* 00042 *FT*123"));

    AccountingMovement m = movement();
    m.Num_Documento = db::Null{};
    EXPECT_EQ(movement_key(m), QStringLiteral("2023*C* 00042 *FT*"));

    m = movement();
    m.Data_Movimento = QStringLiteral("05/03/2022 10:11:12");
    m.Num_Documento = std::int64_t{77};
    EXPECT_EQ(movement_key(m), QStringLiteral("2022*C* 00042 *FT*77"));
}

TEST(MovementKey, BlankKeyValuesRefuseButNullDoesNot) {
    EXPECT_FALSE(lacks_key_values(movement()));
    for (db::Value AccountingMovement::*field :
         {&AccountingMovement::Tipo_Documento, &AccountingMovement::Data_Movimento,
          &AccountingMovement::Tp_CLI_FOR, &AccountingMovement::Cod_CLIFOR,
          &AccountingMovement::Num_Documento}) {
        AccountingMovement m = movement();
        m.*field = QStringLiteral("   ");
        EXPECT_TRUE(lacks_key_values(m));
        m.*field = db::Null{};
        EXPECT_FALSE(lacks_key_values(m));
    }
}

TEST(LeadingNumber, TakesTheNumberAtTheStartOfTheText) {
    const std::pair<db::Value, double> cases[] = {
        {std::int64_t{0}, 0.0},
        {std::int64_t{12}, 12.0},
        {QStringLiteral("12abc"), 12.0},
        {QStringLiteral(" 1 2.5x"), 12.5},
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral("-3.25"), -3.25},
        {db::Null{}, 0.0},
        {2.75, 2.75},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_DOUBLE_EQ(leading_number(value), expected) << as_text(value).toStdString();
}

TEST(Collation, KeysFollowTheServerComparison) {
    EXPECT_EQ(search_key(QStringLiteral("  ab'c  ")), QStringLiteral("AB'C"));
    EXPECT_EQ(collation_key(QStringLiteral("abc  ")), collation_key(QStringLiteral("ABC")));
    EXPECT_NE(collation_key(QStringLiteral(" abc")), collation_key(QStringLiteral("abc")));
    EXPECT_NE(collation_key(QStringLiteral("caffè")), collation_key(QStringLiteral("caffe")));
    EXPECT_EQ(collation_key(QStringLiteral("caffè")), collation_key(QStringLiteral("CAFFÈ")));
}

} // namespace
