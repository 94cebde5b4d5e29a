// SPDX-License-Identifier: MIT
// The folders of src/ form layers; an include may point down or sideways within
// its own folder, never up and never across to a neighbour of the same rank.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kRank = {
    { "rules", 0 },
    { "platform", 1 },
    { "common", 2 },
    { "music", 3 },
    { "slideshow", 4 },
    { "viewer", 4 },
    { "settings", 4 },
    { "browser", 5 },
    { "app", 6 },
};

TEST(Layers, IncludesNeverPointUpOrAcross)
{
    const fs::path src = KARUMIA_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(src));
    const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+)/)re");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        const std::string folder = fs::relative(entry.path(), src).begin()->string();
        const auto own = kRank.find(folder);
        ASSERT_NE(own, kRank.end()) << "a folder without a layer: " << folder;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const auto target = kRank.find(m[1].str());
            if (target == kRank.end() || target->first == folder)
                continue;
            EXPECT_LT(target->second, own->second)
                << entry.path().string() << ":" << n << " includes " << m[1].str();
        }
    }
    EXPECT_GT(files, 100);
}

// Decoders, devices and the window system are reached through platform/ alone,
// so a change of library or a hostile file's crash stays in one layer.
TEST(Layers, ThirdPartyLibrariesOnlyInThePlatformLayer)
{
    const fs::path src = KARUMIA_SOURCE_DIR;
    const std::regex include(
        R"re(^\s*#\s*include\s+<(jpeglib|jerror|png|gif_lib|tiff|webp/|libheif/|avif/|jxl/|libraw/|lcms2|SDL|cdio/|iconv|sndfile|mpg123|X11/|xcb/|fuse))re");
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        if (fs::relative(entry.path(), src).begin()->string() == "platform")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            EXPECT_FALSE(std::regex_search(line, include))
                << entry.path().string() << ":" << n << ": " << line;
    }
}

} // namespace
