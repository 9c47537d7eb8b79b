#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>

namespace pondrel {
namespace {

// src/'s folders from the ground up: each may include only itself and those before it, so no
// folder (and no library built from them) reaches back up.
constexpr std::array<std::string_view, 11> kLayers = {
    "json",   "platform", "workspaces", "launcher", "engine", "git",
    "launch", "run",      "dispatch",   "shell",    "app",
};

std::ptrdiff_t layer_of(std::string_view folder) {
  const auto* it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? -1 : it - kLayers.begin();
}

TEST(Layers, NoFolderIncludesOneAboveIt) {
  const std::filesystem::path src = std::filesystem::path(PONDREL_TEST_SOURCE_DIR) / ".." / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/)re");
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
      continue;
    }
    const auto relative = std::filesystem::relative(entry.path(), src);
    if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end()) {
      continue;  // main.cpp, beside the folders, starts the app and may include anything
    }
    const std::string folder = relative.begin()->string();
    const std::ptrdiff_t own = layer_of(folder);
    ASSERT_GE(own, 0) << relative << ": a folder missing from kLayers";
    std::ifstream file(entry.path());
    std::string line;
    while (std::getline(file, line)) {
      std::smatch match;
      if (std::regex_search(line, match, include)) {
        const std::ptrdiff_t included = layer_of(match[1].str());
        EXPECT_GE(included, 0) << relative << " includes from unknown folder " << match[1];
        EXPECT_LE(included, own) << relative << " (" << folder << ") includes " << match[1]
                                 << ", a layer above it";
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 50u);
}

}  // namespace
}  // namespace pondrel
