#pragma once

#include <array>
#include <string_view>

// The values the launcher takes for the launch record's fixed-choice fields: the reader, the
// writer and the checks use these lists, and the page gets them through the command contract.

namespace pondrel {

// `agent`: the agents the launcher starts; "bash" is a plain shell.
inline constexpr std::array<std::string_view, 7> kAgents = {"bash",  "claude",  "gemini", "codex",
                                                            "aider", "copilot", "goose"};

// `gpu`: "off" is the default and never written; the others are.
inline constexpr std::array<std::string_view, 4> kGpuValues = {"off", "auto", "nvidia", "amd"};
inline constexpr std::string_view kGpuOff = kGpuValues[0];

// A volume's mode; an empty one leaves it to the engine.
inline constexpr std::array<std::string_view, 6> kVolumeModes = {"ro", "rw",     "z",
                                                                 "Z",  "cached", "delegated"};

// The language ids `langs` holds, in the order the page lists them. An empty list means every
// language; the list of kNoLanguages alone means none.
inline constexpr std::array<std::string_view, 8> kLanguages = {
    "dotnet", "cpp", "go", "java", "javascript", "php", "python", "rust"};
inline constexpr std::string_view kNoLanguages = "none";

template <std::size_t N>
constexpr bool is_one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  for (const std::string_view candidate : values) {
    if (candidate == value) {
      return true;
    }
  }
  return false;
}

}  // namespace pondrel
