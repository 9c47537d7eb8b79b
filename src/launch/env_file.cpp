#include "launch/env_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "launch/launch_config.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pondrel {

namespace {

// A .env file holds a few dozen settings; anything this big is not one.
constexpr std::size_t kMaxEnvFileBytes = std::size_t{1024} * 1024;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_key(std::string_view key) {
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
  };
  return !key.empty() && std::isdigit(static_cast<unsigned char>(key.front())) == 0 &&
         std::all_of(key.begin(), key.end(), word);
}

// A quoted value and what follows its closing quote; none when it is not closed.
std::optional<std::string> unquote(std::string_view text) {
  const char quote = text.front();
  std::string value;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != quote; ++i) {
    if (quote == '"' && text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case '"':
        case '\\':
        case '$':
          value += next;
          break;
        default:
          value += '\\';
          value += next;
          break;
      }
    } else {
      value += text[i];
    }
  }
  if (i == text.size()) {
    return std::nullopt;
  }
  // After the closing quote only a comment may follow.
  const std::string_view rest = trim(text.substr(i + 1));
  if (!rest.empty() && !rest.starts_with('#')) {
    return std::nullopt;
  }
  return value;
}

// The path made absolute and without "." or "..", its links left as they are.
std::filesystem::path absolute_spelling(const std::string& path) {
  std::filesystem::path spelled(path);
  if (spelled.is_relative()) {
    spelled = platform::current_dir().value_or("/") / spelled;
  }
  spelled = spelled.lexically_normal();
  // "ws/" is "ws".
  if (!spelled.has_filename() && spelled.has_relative_path()) {
    spelled = spelled.parent_path();
  }
  return spelled;
}

bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

std::expected<std::vector<EnvVar>, std::string> parse_env_file(std::string_view text) {
  std::vector<EnvVar> variables;
  for (std::size_t start = 0, line_number = 1; start < text.size(); ++line_number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    if (line.starts_with("export ") || line.starts_with("export\t")) {
      line = trim(line.substr(7));
    }
    const std::size_t equals = line.find('=');
    // Built by appending: g++ 12 warns wrongly about chains of + on short strings.
    const auto fail = [&](std::initializer_list<std::string_view> why) {
      std::string message = "line " + std::to_string(line_number) + ": ";
      for (const std::string_view part : why) {
        message.append(part);
      }
      return std::unexpected(std::move(message));
    };
    if (equals == std::string_view::npos) {
      return fail({"expected KEY=VALUE"});
    }
    const std::string_view key = trim(line.substr(0, equals));
    if (!is_key(key)) {
      return fail({"\"", key, "\" is not a variable name"});
    }
    std::string_view raw = trim(line.substr(equals + 1));
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      auto unquoted = unquote(raw);
      if (!unquoted) {
        return fail({"the quoted value of ", key, " is not closed"});
      }
      value = std::move(*unquoted);
    } else {
      if (const std::size_t comment = raw.find(" #"); comment != std::string_view::npos) {
        raw = trim(raw.substr(0, comment));
      }
      value = std::string(raw);
    }
    // A launch file holds one setting a line: a line break would add settings of its own.
    if (value.find_first_of("\r\n") != std::string::npos) {
      return fail({"the value of ", key, " holds a line break, which a launch file cannot hold"});
    }
    variables.push_back(EnvVar{std::string(key), std::move(value), looks_secret(key)});
  }
  return variables;
}

std::expected<EnvFileRead, std::string> read_env_file(const std::string& path,
                                                      const std::optional<std::string>& workspace) {
  // A link in a repository may lead into the kernel's files (/proc/self/environ holds this
  // app's own secrets): only a file of text is read.
  const auto real = platform::real_path(path);
  if (!real) {
    return std::unexpected(path + ": no such file");
  }
  const auto folder = workspace && !workspace->empty() ? platform::real_path(*workspace)
                                                       : std::optional<std::filesystem::path>();
  const bool outside = !folder || !within(*real, *folder);
  // Picked in the workspace, but leading out of it: the repository chose that file, not the
  // user (`.env` -> ../../.env, or into ~/.config).
  const std::filesystem::path spelled = absolute_spelling(path);
  const auto parent = platform::real_path(spelled.parent_path());
  if (outside && folder &&
      (within(spelled, absolute_spelling(*workspace)) || within(spelled, *folder) ||
       (parent && within(*parent, *folder)))) {
    return std::unexpected(path + " leads to " + real->string() +
                           ", outside the workspace; nothing imported. To import that file, pick "
                           "it by its own path");
  }
  for (const std::string_view system_dir : {"/proc", "/sys", "/dev"}) {
    const std::string_view text = real->native();
    if (text.starts_with(system_dir) &&
        (text.size() == system_dir.size() || text[system_dir.size()] == '/')) {
      return std::unexpected(path + " lies in " + std::string(system_dir) +
                             ", not a .env file; nothing imported");
    }
  }
  auto text = platform::read_text_file(*real, kMaxEnvFileBytes);
  if (!text) {
    switch (text.error().code) {
      case platform::not_regular_file:
        return std::unexpected(path + " is not a regular file; nothing imported");
      case platform::file_too_large:
        return std::unexpected(path + " is larger than 1 MiB, not a .env file; nothing imported");
      case EILSEQ:
        return std::unexpected(path + " is not UTF-8 text; nothing imported");
      default:
        return std::unexpected(path + ": " + text.error().text);
    }
  }
  if (text->find('\0') != std::string::npos) {
    return std::unexpected(path + " holds a NUL character, not a .env file; nothing imported");
  }
  auto variables = parse_env_file(*text);
  if (!variables) {
    return std::unexpected(variables.error());
  }
  return EnvFileRead{real->string(), outside, std::move(*variables)};
}

}  // namespace pondrel
