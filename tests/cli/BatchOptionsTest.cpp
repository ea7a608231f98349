// The batch program's option parser, called directly: what a command line
// becomes, and the one-line refusals of bad usage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/BatchOptions.h"
#include "graphs/GraphKinds.h"
#include "graphs/PictureFormats.h"
#include "model/CalcParams.h"
#include "model/ModelSettings.h"

namespace {

bool Parse(std::vector<const char*> args, CBatchOptions& options, std::string& error) {
    args.insert(args.begin(), "klystron-batch");
    return ParseBatchOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(BatchOptions, ChangesFilesAndSizeFromOneCommandLine) {
    CBatchOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--particles", "64", "--am=3=0.25", "--length", "2=7.5", "--am", "3=0.5",
                       "--size", "800x600", "--csv", "-", "--", "--start.lwf"},
                      options, error))
        << error;
    EXPECT_EQ(options.m_paramFile, "--start.lwf");  // after "--" a name, not an option
    EXPECT_EQ(options.m_csvFile, "-");
    EXPECT_EQ(options.m_nPictureWidth, 800);
    EXPECT_EQ(options.m_nPictureHeight, 600);
    ASSERT_EQ(options.m_changes.size(), 4u);
    EXPECT_EQ(options.m_changes[1].m_option, "--am 3=0.25");
    EXPECT_EQ(options.m_changes[1].m_nColumn, 2);

    CCalcParams params;
    SetDefaultParams(params);
    ApplyChanges(options.m_changes, params);
    EXPECT_EQ(params.m_nParticles, 64);
    EXPECT_EQ(params.m_adLength[1], 7.5);
    EXPECT_EQ(params.m_adModulation[2], 0.5);  // the later --am wins
    const CParamChange* am = FindChange(options.m_changes, ParamField::Modulation, 2);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->m_option, "--am 3=0.5");
    EXPECT_EQ(FindChange(options.m_changes, ParamField::Modulation, 1), nullptr);
}

// Every graph kind and picture format of the tables is an option the parser
// takes, without anything of its own in the parser; "-bmp" is no option.
TEST(BatchOptions, EveryGraphKindAndPictureFormatOfTheTablesIsAccepted) {
    for (const CGraphKindDef& kind : GraphKinds()) {
        SCOPED_TRACE(kind.m_szName);
        CBatchOptions options;
        std::string error;
        ASSERT_TRUE(Parse({"--graph", kind.m_szName}, options, error)) << error;
        EXPECT_EQ(options.m_graphKind, kind.m_kind);
    }
    CBatchOptions options;
    std::string error;
    std::vector<std::string> args;
    for (const CPictureFormatDef& format : PictureFormats()) {
        args.push_back(std::string("--") + format.m_szName + "=g." + format.m_szExtension);
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    ASSERT_TRUE(Parse(argv, options, error)) << error;
    EXPECT_EQ(options.m_graphKind, DEFAULT_GRAPH_KIND);
    for (const CPictureFormatDef& format : PictureFormats()) {
        EXPECT_EQ(options.m_pictureFiles[size_t(format.m_id)],
                  std::string("g.") + format.m_szExtension);
    }
    EXPECT_TRUE(WantsPictures(options));
    CBatchOptions single;
    EXPECT_FALSE(Parse({"-bmp", "g.bmp"}, single, error));
    EXPECT_FALSE(WantsPictures(single));
}

// Every value of every model setting of the table is an option the parser
// takes and the help lists; the last one given wins, as for the fields.
TEST(BatchOptions, EveryModelSettingOfTheTableIsAnOptionWithItsHelp) {
    const std::string usage = BatchUsage();
    for (const CModelSettingField& field : ModelSettingFields()) {
        SCOPED_TRACE(field.m_szOption);
        EXPECT_NE(usage.find(std::string("  ") + field.m_szOption + " " + field.m_szUsageArg),
                  std::string::npos);
        for (const CSettingValue& named : field.m_values) {
            CBatchOptions options;
            std::string error;
            const std::string other = field.m_values[named.m_nValue == field.m_values[0].m_nValue
                                                         ? 1
                                                         : 0]
                                          .m_szName;
            ASSERT_TRUE(Parse({field.m_szOption, other.c_str(),
                               (std::string(field.m_szOption) + "=" + named.m_szName).c_str()},
                              options, error))
                << error;
            CCalcInput input{};
            ApplySettingChanges(options.m_settingChanges, input);
            EXPECT_EQ(field.m_pfnGet(input.m_settings), named.m_nValue);
        }
    }
}

TEST(BatchOptions, BadUsageRefusedWithOneLine) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "неизвестный параметр --frobnicate (справка: --help)"},
        {{"--particles"}, "--particles: не задано значение"},
        {{"--particles", "12.5"}, "--particles 12.5: ожидается целое число"},
        {{"--plasma-freq", "0,3"},
         "--plasma-freq 0,3: ожидается число (десятичная точка, например 0.5)"},
        {{"--am", "0.5"}, "--am 0.5: ожидается K=X, K - номер трубы дрейфа от 1 до 9"},
        {{"--length", "10=1"}, "--length 10=1: номер трубы дрейфа должен быть от 1 до 9"},
        {{"--size", "600x"}, "--size 600x: ожидается ШИРИНАxВЫСОТА в пикселях, например 600x414"},
        {{"--size", "16385x10"}, "--size 16385x10: сторона рисунка не более 16384 пикселей"},
        {{"--quiet=yes"}, "--quiet: значение не допускается"},
        {{"--csv="}, "--csv: не задано имя файла"},
        {{"a.lwf", "b.lwf"}, "лишний аргумент b.lwf: допускается один файл параметров"},
    };
    for (const Case& c : cases) {
        CBatchOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
