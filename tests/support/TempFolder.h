#pragma once
// A test fixture with a folder of its own: made fresh under the system's
// temporary folder before each test (mkdtemp, so that concurrent runs never
// share one) and removed with everything in it after the test.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

class CTempFolderTest : public testing::Test {
protected:
    // The folder is named prefix-XXXXXX.
    explicit CTempFolderTest(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (m_prefix + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

    // Names in a folder (the test's own by default), sorted: to see that no
    // temporary file stays behind.
    static std::vector<std::string> ListingOf(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Listing() const { return ListingOf(m_dir); }

    std::filesystem::path m_dir;

private:
    std::string m_prefix;
};
