#include "launch/launch_file_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "launch/launch_file_writer.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// Whole files are read in one pass over string_views; the record's own strings are the only
// allocations, and fields that are set again reuse their storage.

constexpr std::size_t kMaxKeyLength = 20;

bool is_ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Length of the White_Space character starting at `i`, or 0.
std::size_t space_length_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    return is_ascii_space(c) ? 1 : 0;
  }
  // Only these lead bytes start a non-ASCII White_Space character.
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) {
    return 0;
  }
  return platform::leading_unicode_whitespace_length(s.substr(i));
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_length_at(s, 0);
    if (n == 0) {
      break;
    }
    s.remove_prefix(n);
  }
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) {
      if (!is_ascii_space(last)) {
        break;
      }
      s.remove_suffix(1);
    } else if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 &&
               (last == 0x85 || last == 0xA0)) {
      s.remove_suffix(2);
    } else if (s.size() >= 3 && space_length_at(s, s.size() - 3) == 3) {
      s.remove_suffix(3);
    } else {
      break;
    }
  }
  return s;
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

// Cuts `s` at every `sep`, calling `each` with every piece, empty ones included.
template <class Each>
void for_each_piece(std::string_view s, char sep, Each each) {
  for (;;) {
    const std::size_t at = s.find(sep);
    if (at == std::string_view::npos) {
      each(s);
      return;
    }
    each(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
}

void assign(std::string& field, std::string_view value) {
  field.assign(value.data(), value.size());
}

// For the texts whose default is not empty, "" stands for the empty text.
void assign_text(std::string& field, std::string_view value) {
  if (value == kEmptyTextValue) {
    field.clear();
  } else {
    assign(field, value);
  }
}

// Replaces list[n] (or appends) reusing the storage of what was there.
void put(std::vector<std::string>& list, std::size_t n, std::string_view value) {
  if (n < list.size()) {
    assign(list[n], value);
  } else {
    list.emplace_back(value);
  }
}

enum class Key {
  unknown,
  agent,
  agent_args,
  memory,
  cpus,
  gpu,
  embed_docker,
  bind,
  port,
  volume,
  profiles,
  host_agents_config,
  git_auth,
  yolo_config,
  verbose,
  skip_sandbox_warning,
  apt_packages,
  brew_packages,
  snap_packages,
  env,
  env_short,
  langs,
  skip_build,
  no_cache_volumes,
  cache_dirs,
  script,
  log_keep,
};

Key classify(std::string_view k) {
  switch (k.size()) {
    case 1:
      return k == "V"   ? Key::volume
             : k == "e" ? Key::env_short
             : k == "s" ? Key::script
                        : Key::unknown;
    case 2:
      return k == "yc" ? Key::yolo_config : Key::unknown;
    case 3:
      return k == "gpu"   ? Key::gpu
             : k == "env" ? Key::env
             : k == "git" ? Key::git_auth
             : k == "hac" ? Key::host_agents_config
             : k == "apt" ? Key::apt_packages
             : k == "ncv" ? Key::no_cache_volumes
                          : Key::unknown;
    case 4:
      return k == "cpus"   ? Key::cpus
             : k == "bind" ? Key::bind
             : k == "port" ? Key::port
             : k == "lang" ? Key::langs
             : k == "brew" ? Key::brew_packages
             : k == "snap" ? Key::snap_packages
                           : Key::unknown;
    case 5:
      return k == "agent"   ? Key::agent
             : k == "ports" ? Key::port
             : k == "langs" ? Key::langs
                            : Key::unknown;
    case 6:
      return k == "memory"   ? Key::memory
             : k == "volume" ? Key::volume
             : k == "script" ? Key::script
                             : Key::unknown;
    case 7:
      return k == "verbose" ? Key::verbose : k == "profile" ? Key::profiles : Key::unknown;
    case 8:
      return k == "profiles"   ? Key::profiles
             : k == "git-auth" ? Key::git_auth
             : k == "log-keep" ? Key::log_keep
                               : Key::unknown;
    case 10:
      return k == "agent-args"   ? Key::agent_args
             : k == "skip-build" ? Key::skip_build
             : k == "cache-dirs" ? Key::cache_dirs
                                 : Key::unknown;
    case 11:
      return k == "yolo-config" ? Key::yolo_config : Key::unknown;
    case 12:
      return k == "embed-docker"   ? Key::embed_docker
             : k == "apt-packages" ? Key::apt_packages
                                   : Key::unknown;
    case 13:
      return k == "brew-packages"   ? Key::brew_packages
             : k == "snap-packages" ? Key::snap_packages
                                    : Key::unknown;
    case 16:
      return k == "no-cache-volumes" ? Key::no_cache_volumes : Key::unknown;
    case 18:
      return k == "host-agents-config" ? Key::host_agents_config : Key::unknown;
    case 20:
      return k == "skip-sandbox-warning" ? Key::skip_sandbox_warning : Key::unknown;
    default:
      return Key::unknown;
  }
}

// Cuts a trailing comment: everything from the first blank followed by "#".
std::string_view cut_trailing_comment(std::string_view value) {
  std::size_t from = 1;
  while (from < value.size()) {
    const void* hash = std::memchr(value.data() + from, '#', value.size() - from);
    if (hash == nullptr) {
      break;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hash) - value.data());
    if (value[at - 1] == ' ') {
      return trim_end(value.substr(0, at - 1));
    }
    from = at + 1;
  }
  return value;
}

std::optional<std::uint32_t> parse_log_keep(std::string_view value) {
  if (!value.empty() && value.front() == '+') {
    value.remove_prefix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFULL) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(n);
}

// Where the reader is in the text, for sizing the lists ahead of need.
struct Progress {
  std::size_t read = 0;
  std::size_t total = 0;
};

// Appends to a list that accumulates over the file. A full list grows in proportion to the
// text still unread, so a long file fills it with about one allocation instead of a doubling
// series that touches twice the memory. The reservation never exceeds the text's own size in
// bytes (or twice the list), however many items a few early lines hold.
template <class T>
void append(std::vector<T>& list, T&& item, const Progress& progress) {
  const std::size_t n = list.size();
  if (n == list.capacity() && n >= 16 && progress.read > 0) {
    const double expected = static_cast<double>(n) * static_cast<double>(progress.total) /
                            static_cast<double>(progress.read) * 1.125;
    const std::size_t at_least = 2 * n;
    const std::size_t at_most = std::max(at_least, progress.total / sizeof(T));
    const double capped = std::min(expected, static_cast<double>(at_most));
    list.reserve(std::max(at_least, static_cast<std::size_t>(capped)));
  }
  list.push_back(std::move(item));
}

void add_ports(std::vector<PortMapping>& ports, std::string_view value, const Progress& progress) {
  for_each_piece(value, ',', [&](std::string_view piece) {
    piece = trim(piece);
    if (piece.empty()) {
      return;
    }
    const std::size_t first = piece.find(':');
    if (first == std::string_view::npos) {
      append(ports, PortMapping{std::string(piece), std::string(piece)}, progress);
      return;
    }
    const std::size_t second = piece.find(':', first + 1);
    if (second == std::string_view::npos) {
      append(ports,
             PortMapping{std::string(piece.substr(0, first)), std::string(piece.substr(first + 1))},
             progress);
      return;
    }
    if (piece.find(':', second + 1) != std::string_view::npos) {
      return;  // Four parts or more: not a port item.
    }
    append(ports,
           PortMapping{std::string(piece.substr(0, second)), std::string(piece.substr(second + 1))},
           progress);
  });
}

void add_volume(std::vector<VolumeMapping>& volumes, std::string_view value,
                const Progress& progress) {
  const std::size_t first = value.find(':');
  if (first == std::string_view::npos) {
    return;
  }
  const std::string_view rest = value.substr(first + 1);
  const std::size_t second = rest.find(':');
  append(volumes,
         VolumeMapping{std::string(value.substr(0, first)), std::string(rest.substr(0, second)),
                       second == std::string_view::npos ? std::string("ro")
                                                        : std::string(rest.substr(second + 1))},
         progress);
}

void set_profiles(std::vector<std::string>& profiles, std::string_view value) {
  std::size_t n = 0;
  for_each_piece(value, ',', [&](std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) {
      put(profiles, n++, piece);
    }
  });
  profiles.resize(n);
}

void set_langs(std::vector<std::string>& langs, std::string_view value) {
  std::size_t n = 0;
  bool done = false;
  for_each_piece(value, ',', [&](std::string_view piece) {
    if (done) {
      return;
    }
    piece = trim(piece);
    if (piece.empty()) {
      return;
    }
    if (equals_ignoring_ascii_case(piece, "all")) {
      n = 0;
      done = true;
      return;
    }
    if (const auto id = normalize_language(piece)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (langs[i] == *id) {
          return;
        }
      }
      put(langs, n++, *id);
      return;
    }
    if (equals_ignoring_ascii_case(piece, "none")) {
      put(langs, 0, "none");
      n = 1;
      done = true;
    }
  });
  langs.resize(n);
}

struct Line {
  Key key = Key::unknown;
  std::string_view value;
  bool bare = false;
};

// Splits a trimmed, non-comment line into its key and value.
Line split_setting(std::string_view line) {
  // Only keys of up to 20 bytes count, so the first white space is looked for no further.
  const std::size_t limit = std::min(line.size(), kMaxKeyLength + 1);
  for (std::size_t i = 0; i < limit; ++i) {
    if (const std::size_t n = space_length_at(line, i)) {
      return Line{classify(line.substr(0, i)), trim_start(line.substr(i + n)), false};
    }
  }
  if (line.size() > kMaxKeyLength) {
    return Line{};
  }
  return Line{classify(line), "true", true};
}

}  // namespace

bool parse_flag(std::string_view value) {
  return value == "1" || value == "on" || value == "yes" || value == "true";
}

std::string normalize_gpu(std::string_view value) {
  if (value == "0" || value == "no" || value == "off" || value == "false") {
    return "off";
  }
  if (value == "1" || value == "true" || value == "auto") {
    return "auto";
  }
  return std::string(value);
}

std::optional<std::string_view> normalize_language(std::string_view piece) {
  struct Spelling {
    std::string_view written;
    std::string_view id;
  };
  static constexpr std::array<Spelling, 22> kSpellings{{
      {"c", "cpp"},
      {"cpp", "cpp"},
      {"c++", "cpp"},
      {"go", "go"},
      {"golang", "go"},
      {"py", "python"},
      {"python", "python"},
      {"js", "javascript"},
      {"ts", "javascript"},
      {"javascript", "javascript"},
      {"typescript", "javascript"},
      {"java", "java"},
      {"rust", "rust"},
      {"php", "php"},
      {"c#", "dotnet"},
      {"f#", "dotnet"},
      {"vb", "dotnet"},
      {".net", "dotnet"},
      {"dotnet", "dotnet"},
      {"csharp", "dotnet"},
      {"fsharp", "dotnet"},
      {"visualbasic", "dotnet"},
  }};
  constexpr std::size_t kLongest = 11;  // "visualbasic"
  if (piece.empty() || piece.size() > kLongest) {
    return std::nullopt;
  }
  for (const Spelling& spelling : kSpellings) {
    if (equals_ignoring_ascii_case(piece, spelling.written)) {
      return spelling.id;
    }
  }
  return std::nullopt;
}

LaunchConfig parse_launch_file(std::string_view text) {
  LaunchConfig c;
  bool pending_hidden = false;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* line_end = feed != nullptr ? static_cast<const char*>(feed) : end;
    // A carriage return before the line feed is white space and goes with the trimming.
    const std::string_view line =
        trim(std::string_view(at, static_cast<std::size_t>(line_end - at)));
    at = feed != nullptr ? line_end + 1 : end;
    const Progress progress{static_cast<std::size_t>(at - text.data()), text.size()};
    if (line.empty()) {
      continue;
    }
    if (line.front() == '#') {
      if (line.find("@hidden") != std::string_view::npos) {
        pending_hidden = true;
      }
      continue;
    }

    auto [key, value, bare] = split_setting(line);
    if (key == Key::unknown) {
      continue;
    }
    if (!bare) {
      if (key == Key::env) {
        if (const std::size_t marker = value.rfind(kHiddenMarker);
            marker != std::string_view::npos) {
          value = trim_end(value.substr(0, marker));
          pending_hidden = true;
        }
      } else if (key != Key::agent_args) {
        value = cut_trailing_comment(value);
      }
    }

    switch (key) {
      case Key::agent: {
        constexpr std::string_view kYolo = "-yolo";
        if (value.ends_with(kYolo)) {
          assign(c.agent, value.substr(0, value.size() - kYolo.size()));
          c.yolo = true;
        } else {
          assign_text(c.agent, value);
        }
        break;
      }
      case Key::agent_args:
        assign(c.agent_args, value);
        break;
      case Key::memory:
        assign_text(c.memory, value);
        break;
      case Key::cpus:
        assign_text(c.cpus, value);
        break;
      case Key::gpu:
        c.gpu = normalize_gpu(value);
        break;
      case Key::embed_docker:
        c.embed_docker = parse_flag(value);
        break;
      case Key::bind:
        assign_text(c.bind, value);
        break;
      case Key::port:
        add_ports(c.ports, value, progress);
        break;
      case Key::volume:
        add_volume(c.volumes, value, progress);
        break;
      case Key::profiles:
        set_profiles(c.profiles, value);
        break;
      case Key::host_agents_config:
        assign_text(c.host_agents_config, value);
        break;
      case Key::git_auth:
        c.git_auth = parse_flag(value);
        break;
      case Key::yolo_config:
        c.yolo_config = parse_flag(value);
        break;
      case Key::verbose:
        c.verbose = parse_flag(value);
        break;
      case Key::skip_sandbox_warning:
        c.skip_sandbox_warning = parse_flag(value);
        break;
      case Key::apt_packages:
        assign(c.apt_packages, value);
        break;
      case Key::brew_packages:
        assign(c.brew_packages, value);
        break;
      case Key::snap_packages:
        assign(c.snap_packages, value);
        break;
      case Key::env:
      case Key::env_short: {
        if (const std::size_t eq = value.find('='); eq != std::string_view::npos) {
          append(c.env,
                 EnvVar{std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)),
                        pending_hidden},
                 progress);
        }
        pending_hidden = false;
        break;
      }
      case Key::langs:
        set_langs(c.langs, value);
        break;
      case Key::skip_build:
        c.skip_build = parse_flag(value);
        break;
      case Key::no_cache_volumes:
        c.no_cache_volumes = parse_flag(value);
        break;
      case Key::cache_dirs:
        assign_text(c.cache_dirs, value);
        break;
      case Key::script:
        assign(c.init_script, value);
        break;
      case Key::log_keep:
        if (const auto n = parse_log_keep(value)) {
          c.log_keep = *n;
        }
        break;
      case Key::unknown:
        break;
    }
  }
  return c;
}

}  // namespace pondrel
