#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "model/CalcParams.h"
#include "model/NumberText.h"

namespace {

struct DoubleCase {
    const char* text;
    bool bAccepted;
    double value;
};

const DoubleCase kDoubleCases[] = {
    {"0", true, 0.0},           {"00", true, 0.0},     {"0.0", true, 0.0},
    {"0e7", true, 0.0},         {".5", true, 0.5},     {"5e-1", true, 0.5},
    {" \t0.5\t ", true, 0.5},   {"-2.5", true, -2.5},  {"+3", true, 3.0},
    {"1.", true, 1.0},          {"1E3", true, 1000.0}, {"0.1", true, 0.1},
    {"-1e-300", true, -1e-300}, {"", false, 0},        {"  ", false, 0},
    {".0", false, 0},           {"+0", false, 0},      {"-0", false, 0},
    {"-0.0", false, 0},         {"0,5", false, 0},     {"1e", false, 0},
    {"1e+", false, 0},          {"1.5x", false, 0},    {"0x10", false, 0},
    {"inf", false, 0},          {"nan", false, 0},     {"1 2", false, 0},
    {"..5", false, 0},          {"-", false, 0},       {"1e400", false, 0},
    {"1e-400", false, 0},       {"\n1", false, 0},
};

TEST(NumberText, ParseDoubleAcceptsOnlyTheStrictForm) {
    for (const DoubleCase& c : kDoubleCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        double value = 42.0;
        ASSERT_EQ(ParseDouble(c.text, &value), c.bAccepted);
        EXPECT_EQ(value, c.bAccepted ? c.value : 42.0);
    }
}

// The window's fields take a decimal comma; everything ParseDouble refuses
// stays refused.
TEST(NumberText, ParseFieldDoubleTakesADecimalCommaForTheFullStop) {
    const DoubleCase cases[] = {
        {"0,5", true, 0.5},     {" -1,25e2 ", true, -125},  {"2.5", true, 2.5},
        {"3", true, 3},         {"1,2,3", false, 0},        {"1,5.0", false, 0},
        {",5", true, 0.5},      {"1,", true, 1},            {"", false, 0},
        {"1,x", false, 0},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        double value = 42.0;
        ASSERT_EQ(ParseFieldDouble(c.text, &value), c.bAccepted);
        EXPECT_EQ(value, c.bAccepted ? c.value : 42.0);
    }
    for (const DoubleCase& c : kDoubleCases) {
        if (std::string_view(c.text).find(',') == std::string_view::npos) {
            double a = 7, b = 7;
            EXPECT_EQ(ParseFieldDouble(c.text, &a), ParseDouble(c.text, &b)) << c.text;
            EXPECT_EQ(a, b) << c.text;
        }
    }
}

struct IntCase {
    const char* text;
    bool bAccepted;
    int32_t value;
};

const IntCase kIntCases[] = {
    {"48", true, 48},
    {"  48  ", true, 48},
    {"-5", true, -5},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, -2147483647 - 1},
    {"", false, 0},
    {" ", false, 0},
    {"+5", false, 0},
    {"4.8", false, 0},
    {"12a", false, 0},
    {"- 5", false, 0},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
};

TEST(NumberText, ParseIntAcceptsDecimalIntegersOf32Bits) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        int32_t value = 42;
        ASSERT_EQ(ParseInt(c.text, &value), c.bAccepted);
        EXPECT_EQ(value, c.bAccepted ? c.value : 42);
    }
}

TEST(NumberText, FormatPrintfFormatsLikePrintf) {
    EXPECT_EQ(FormatPrintf("%5.2f", 6.0), " 6.00");
    EXPECT_EQ(FormatPrintf("%.15g", 0.1), "0.1");
    EXPECT_EQ(FormatPrintf("Значение %d находится вне диапазона [%d..%d]", 600, 12, 500),
              "Значение 600 находится вне диапазона [12..500]");
    const std::string longText(1000, 'x');
    EXPECT_EQ(FormatPrintf("%s%d", longText.c_str(), 7), longText + "7");
    EXPECT_EQ(FormatPrintf("%s", ""), "");
}

// Under a locale with the decimal comma every conversion still uses the full stop.
TEST(NumberText, ConversionsIgnoreACommaDecimalLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr)
        << "the ru_RU.UTF-8 locale is missing (scripts/setup.sh generates it)";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    EXPECT_STREQ(buffer, "0,5") << "the locale does not use the decimal comma";

    double value = 0.0;
    EXPECT_TRUE(ParseDouble("0.5", &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(ParseDouble("0,5", &value));
    EXPECT_EQ(FormatPrintf("%5.2f", 6.0), " 6.00");
    EXPECT_EQ(FormatPrintf("%.15g", 1.5), "1.5");

    CLimitViolation violation{};
    CCalcParams params;
    SetDefaultParams(params);
    params.m_adModulation[0] = 1.5;
    EXPECT_FALSE(CheckParamLimits(params, &violation));
    EXPECT_EQ(DescribeViolationRu(violation),
              "Параметр АМ (труба дрейфа 1): значение 1.5 вне диапазона [0..1]");

    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    EXPECT_STREQ(buffer, "0,5") << "FormatPrintf must not change the process's locale";
    std::setlocale(LC_ALL, "C");
}

}  // namespace
