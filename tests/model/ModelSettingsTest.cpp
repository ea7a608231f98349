// The table of model settings: what the file, the batch program, the menu
// and Python take from it has to hold together for every row.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "model/ModelSettings.h"

namespace {

// Tags stay unique (a file keeps them for good), names are what front ends
// look settings up by, and a choice starts with its default, the value the
// menu's items go back to.
TEST(ModelSettings, EveryRowIsCompleteAndItsNamesUnique) {
    std::set<uint16_t> tags;
    std::set<std::string> options, names;
    for (const CModelSettingField& field : ModelSettingFields()) {
        SCOPED_TRACE(field.m_szOption);
        EXPECT_NE(field.m_nTag & ~SETTING_TAG_SKIPPABLE, 0) << "tag 0 is no tag";
        EXPECT_TRUE(tags.insert(field.m_nTag & ~SETTING_TAG_SKIPPABLE).second);
        EXPECT_TRUE(options.insert(field.m_szOption).second);
        EXPECT_TRUE(names.insert(field.m_szPython).second);
        EXPECT_EQ(std::string(field.m_szOption).rfind("--", 0), 0u);
        EXPECT_EQ(FindModelSettingByTag(field.m_nTag), &field);
        EXPECT_EQ(FindModelSettingByOption(field.m_szOption), &field);
        EXPECT_EQ(FindModelSettingByPython(field.m_szPython), &field);
        EXPECT_TRUE(IsDefaultSetting(field, CModelSettings{}));
        EXPECT_TRUE(IsValidSettingValue(field, DefaultSettingValue(field)));
        if (field.m_kind == SettingKind::Real) {
            EXPECT_TRUE(field.m_values.empty());
            EXPECT_LE(field.m_dMin, field.m_dMax);
            continue;
        }
        ASSERT_GE(field.m_values.size(), 2u);
        EXPECT_EQ(field.m_values[0].m_nValue, DefaultSettingValue(field));
        EXPECT_EQ(field.m_values[0].m_szMenuRu, nullptr) << "the default is no item of its own";
        for (size_t k = 1; k < field.m_values.size(); ++k) {
            SCOPED_TRACE(field.m_values[k].m_szName);
            EXPECT_NE(field.m_values[k].m_szMenuRu, nullptr);
            EXPECT_NE(field.m_values[k].m_szShownRu, nullptr);
        }
    }
    EXPECT_EQ(FindModelSettingByTag(0), nullptr);
    EXPECT_EQ(FindModelSettingByOption("--threads"), nullptr);
}

// Each named value goes to its text and back; the summary and the title name
// what is not the default and nothing for the classic model.
TEST(ModelSettings, ValuesReadBackAndAreShownOnlyWhenNotTheDefault) {
    EXPECT_EQ(DescribeModelSettingsRu(CModelSettings{}), "");
    EXPECT_EQ(ModelSettingsTitleRu(CModelSettings{}), "");
    for (const CModelSettingField& field : ModelSettingFields()) {
        for (const CSettingValue& named : field.m_values) {
            SCOPED_TRACE(named.m_szName);
            double value = NAN;
            std::string error;
            ASSERT_TRUE(ParseSettingValue(field, named.m_szName, &value, error)) << error;
            EXPECT_EQ(value, named.m_nValue);
            CModelSettings settings;
            field.m_pfnSet(settings, value);
            EXPECT_EQ(SettingValueText(field, settings), named.m_szName);
            EXPECT_EQ(DescribeModelSettingsRu(settings).empty(), value == DefaultSettingValue(field));
        }
    }
    CModelSettings train;
    train.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    EXPECT_EQ(DescribeModelSettingsRu(train),
              "Пространственный заряд соседних периодов (цуг сгустков)\n");
    EXPECT_EQ(ModelSettingsTitleRu(train), " (цуг сгустков)");
    double value = 0.0;
    std::string error;
    EXPECT_FALSE(ParseSettingValue(*FindModelSettingByOption("--space-charge"), "Train", &value,
                                   error));
    EXPECT_EQ(error, "--space-charge Train: ожидается period, train или disks");
}

}  // namespace
