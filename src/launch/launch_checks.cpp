/*
 * Checks a launch before its container starts and gathers what would fail or surprise as findings,
 * each with a field, an optional row and a level. check_launch gathers the facts about the machine
 * and the workspace's other launches into a LaunchSurroundings, then hands it to
 * check_launch_config, which runs one group of rules after another on a shared findings vector.
 * The rules reach the machine through the functions and values in that struct, so they can run
 * with made-up surroundings. Reading other launches and probing ports share one deadline, and work
 * cut short is reported as a finding.
 */
#include "launch/launch_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <span>

#include "launch/agent_words.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_options.h"
#include "launch/launch_store.h"
#include "launcher/launcher_location.h"
#include "platform/fs.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

namespace {

// These spellings must stay equal to the entries of kFindingLevels, the list that the JSON member
// for `level` is declared with.
constexpr const char* error = "error";
constexpr const char* warning = "warning";

// "a, b, c": the values a field takes, for its message.
std::string one_of(std::span<const std::string_view> values) {
  std::string known;
  for (const std::string_view value : values) {
    // The separator is empty only for the first value. The value is made a std::string because the
    // conditional yields a plain C string, which cannot be added to a string_view.
    known += (known.empty() ? "" : ", ") + std::string(value);
  }
  return known;
}

// A whole decimal number from 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  // from_chars stops at the first character it cannot use without reporting a problem, so "80a" is
  // caught only by comparing `end` with the end of the text. Reading into an unsigned lets 70000
  // be read whole and refused by the range test, instead of wrapping in the cast to 16 bits. A
  // sign is refused too.
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || problem != std::errc{} || end != text.data() + text.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// A non-negative decimal, with at most one point; "nan" and "inf" are no number to the launcher.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars would take ".5" and "5.", so both forms are turned away here. The empty test must
  // come first, since front() and back() need a character.
  if (text.empty() || text.front() == '.' || text.back() == '.') {
    return std::nullopt;
  }
  double value = 0;
  // The fixed format takes no exponent: "1e3" stops at the "e" and fails the end test below. "inf"
  // does parse in this format, which is why isfinite is asked as well.
  const auto [end, problem] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (problem != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0) {
    return std::nullopt;
  }
  return value;
}

// "50%": a share of the machine from 1 to 100.
std::optional<double> parse_percent(std::string_view text) {
  if (!text.ends_with('%')) {
    return std::nullopt;
  }
  // The result stays on the scale of 100: "50%" gives 50, not 0.5. "0%" and "101%" give none.
  const auto value = parse_decimal(text.substr(0, text.size() - 1));
  return value && *value > 0 && *value <= 100 ? value : std::nullopt;
}

// Docker's memory sizes: a number of bytes, or with b, k, m or g (either case).
std::optional<double> parse_memory_bytes(std::string_view text) {
  double unit = 1;
  // back() must not be called on empty text. Just one suffix letter is removed, so "8gb" loses its
  // "b" and the "8g" left over is no decimal, while a lone "g" leaves nothing to parse; both give
  // none.
  if (!text.empty()) {
    switch (text.back()) {
      case 'b':
      case 'B':
        unit = 1;
        text.remove_suffix(1);
        break;
      case 'k':
      case 'K':
        unit = 1024.0;
        text.remove_suffix(1);
        break;
      case 'm':
      case 'M':
        unit = 1024.0 * 1024;
        text.remove_suffix(1);
        break;
      case 'g':
      case 'G':
        unit = 1024.0 * 1024 * 1024;
        text.remove_suffix(1);
        break;
      default:
        break;
    }
  }
  const auto value = parse_decimal(text);
  // A size of zero is refused, with or without a unit. "512m" gives 512 * 1048576 = 536870912
  // bytes, and fractions work: "1.5g" gives 1610612736.
  return value && *value > 0 ? std::optional(*value * unit) : std::nullopt;
}

// Rounds to one decimal for messages: 8589934592 bytes become "8.0 GiB".
std::string gib(double bytes) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  return text;
}

// The host side of a port row: address (empty when the row names none) and port.
struct HostPort {
  std::string address;
  std::uint16_t port = 0;
};

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8080" gives "::1" and 8080.
// Text without a colon must be a port alone and gives an empty address. ":8080" is refused, so an
// empty address in the result can only mean that the row named none.
std::optional<HostPort> parse_host(const std::string& host) {
  const auto colon = host.rfind(':');
  if (colon == std::string::npos) {
    if (const auto port = parse_port(host)) {
      return HostPort{"", *port};
    }
    return std::nullopt;
  }
  std::string address = host.substr(0, colon);
  // The brackets only set the address apart from the port; they are removed so that the port probe
  // gets the bare address.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  const auto port = parse_port(std::string_view(host).substr(colon + 1));
  if (address.empty() || !port) {
    return std::nullopt;
  }
  return HostPort{address, *port};
}

// The IPv4 and IPv6 wildcard addresses, compared as text.
bool is_every_address(const std::string& address) {
  return address == "0.0.0.0" || address == "::";
}

// The first other launch publishing each host port.
std::map<std::uint16_t, const std::string*> published_elsewhere(const LaunchSurroundings& around) {
  // The pointers lead into around.other_launches, so the map must not outlive that vector or be
  // used after it changes.
  std::map<std::uint16_t, const std::string*> ports;
  for (const auto& [other, mappings] : around.other_launches) {
    for (const PortMapping& mapping : mappings) {
      const auto theirs = parse_host(mapping.host);
      // A row with an empty container side counts as unused, as it does in check_ports, and cannot
      // clash.
      if (theirs && !mapping.container.empty()) {
        // emplace leaves an existing entry alone, so the launch listed first is the one named in
        // the message.
        ports.emplace(theirs->port, &other);
      }
    }
  }
  return ports;
}

// Takes each row through the same steps: skip it when blank, warn when half filled, check the form
// of both sides, then look for a clash within the launch, on the machine and with other launches.
// Later steps need a parsed host port, so the order matters.
void check_ports(const LaunchConfig& config, const LaunchSurroundings& around,
                 std::vector<LaunchFinding>& findings) {
  const auto elsewhere = published_elsewhere(around);
  std::set<std::uint16_t> seen;
  bool probes_cut_short = false;
  // Rows past this bound are not looked at; a finding after the loop says so.
  const std::size_t rows = std::min(config.ports.size(), kMaxCheckedRows);
  for (std::size_t i = 0; i < rows; ++i) {
    const PortMapping& row = config.ports[i];
    const auto add = [&](const char* level, std::string message) {
      findings.push_back({"ports", i, level, std::move(message)});
    };
    if (row.host.empty() && row.container.empty()) {
      continue;  // a row being typed: not written, not used
    }
    if (row.host.empty() || row.container.empty()) {
      add(warning, "Not used: a port needs both a host and a container side.");
      continue;
    }
    auto host = parse_host(row.host);
    if (host && host->address.empty()) {
      host->address = config.bind;  // the launch's bind address
    }
    if (!host) {
      add(error,
          "Host port \"" + row.host +
              "\" is not a port from 1 to 65535, or an address and such a port (127.0.0.1:8080).");
    }
    if (!parse_port(row.container)) {
      add(error, "Container port \"" + row.container + "\" is not a port from 1 to 65535.");
    }
    // Placed after the container check so that a row with two bad sides gets both errors. From
    // here on the host port must exist.
    if (!host) {
      continue;
    }
    // insert reports false when the port was already there, so the later row gets the error and
    // the first one does not. Leaving the row here avoids probing the same port again and
    // repeating the clash with another launch.
    if (!seen.insert(host->port).second) {
      add(error, "Host port " + std::to_string(host->port) + " is published twice in this launch.");
      continue;
    }
    // The time is looked at before a probe, not during one. Once it has run out, the remaining
    // rows still get the checks that need no probe. Without a deadline there is no limit.
    if (around.deadline && std::chrono::steady_clock::now() >= *around.deadline) {
      probes_cut_short = true;
    } else if (around.port_in_use &&
               around.port_in_use(host->address, host->port).value_or(false)) {
      add(error, "Host port " + std::to_string(host->port) + " is already in use on " +
                     host->address + ": another program listens on it.");
    }
    // A warning rather than an error, because the other launch need not be running.
    if (const auto other = elsewhere.find(host->port); other != elsewhere.end()) {
      add(warning, "Host port " + std::to_string(host->port) + " is also published by " +
                       *other->second + ": they cannot run at the same time.");
    }
  }
  // These findings concern the whole list, so they carry no row index.
  const auto cut_short = [&](std::string message) {
    findings.push_back({"ports", std::nullopt, warning, std::move(message)});
  };
  if (rows < config.ports.size()) {
    cut_short("Only the first " + std::to_string(rows) + " of " +
              std::to_string(config.ports.size()) + " ports were checked.");
  }
  if (probes_cut_short) {
    cut_short("The check ran out of time: some ports were not tested for other programs.");
  }
  if (around.others_cut_short) {
    cut_short("Only the first " + std::to_string(kMaxOtherLaunches) +
              " other launches of at most " + std::to_string(kMaxOtherLaunchBytes / 1024) +
              " KiB were compared: a clash with the rest is not shown.");
  }
}

// Where a volume's source lies on the host: "~" is the home folder, a relative path the
// workspace's.
std::filesystem::path host_path(const std::string& source, const LaunchSurroundings& around) {
  if (source == "~" || source.starts_with("~/")) {
    // For "~/src" two characters go, leaving "src". The slash has to go too: joining an absolute
    // path with `/` would replace the home folder instead of extending it.
    return std::filesystem::path(around.home) / source.substr(source == "~" ? 1 : 2);
  }
  const std::filesystem::path path(source);
  return path.is_absolute() ? path : std::filesystem::path(around.workspace) / path;
}

// Joining with an empty path adds a trailing separator where there is none, so "/home/a" and
// "/home/a/" compare equal. The comparison works on text alone and follows no links; check_volumes
// passes the resolved path separately for that.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() / "" == b.lexically_normal() / "";
}

// The container engines' sockets, rootful and rootless ("#" stands for a user id).
constexpr std::array<std::string_view, 6> kEngineSockets = {"/run/docker.sock",
                                                            "/var/run/docker.sock",
                                                            "/run/podman/podman.sock",
                                                            "/var/run/podman/podman.sock",
                                                            "/run/user/#/podman/podman.sock",
                                                            "/run/user/#/docker.sock"};

// Normalising first makes "/run/../run/docker.sock" match as well. For a pattern with "#", the
// text before and after it must match and what lies between must be digits: in
// "/run/user/1000/docker.sock" that is "1000".
bool is_engine_socket(const std::filesystem::path& path) {
  const std::string normal = path.lexically_normal().string();
  return std::ranges::any_of(kEngineSockets, [&](std::string_view pattern) {
    const std::size_t hash = pattern.find('#');
    if (hash == std::string_view::npos) {
      return normal == pattern;
    }
    const std::string_view head = pattern.substr(0, hash);
    const std::string_view tail = pattern.substr(hash + 1);
    // The strict length test leaves at least one character for the user id and keeps head and tail
    // from overlapping. Without it, an empty id would pass all_of below, and the length passed to
    // substr could wrap.
    if (normal.size() <= head.size() + tail.size() || !normal.starts_with(head) ||
        !normal.ends_with(tail)) {
      return false;
    }
    const std::string_view uid =
        std::string_view(normal).substr(head.size(), normal.size() - head.size() - tail.size());
    // Accepting digits only also keeps a "/" out, so the id cannot span several folders.
    return std::ranges::all_of(uid, [](char c) { return c >= '0' && c <= '9'; });
  });
}

// What a mount of `source` gives the container that it should not have, if anything.
std::optional<std::string> risky_mount(const std::filesystem::path& source,
                                       const LaunchSurroundings& around) {
  if (is_engine_socket(source)) {
    return "Mounts the container engine's socket: the agent can start containers with full "
           "access to this machine.";
  }
  if (same_folder(source, "/")) {
    return "Mounts the whole file system into the container.";
  }
  // With no known home folder this rule is off. Only the home folder itself matches, not a folder
  // inside it.
  if (!around.home.empty() && same_folder(source, around.home)) {
    return "Mounts your whole home folder: keys, tokens and other projects included.";
  }
  return std::nullopt;
}

// Rows are treated as in check_ports: blank ones are skipped and half-filled ones get a warning. A
// bad container path or mode does not end the row, so its source is examined as well.
void check_volumes(const LaunchConfig& config, const LaunchSurroundings& around,
                   std::vector<LaunchFinding>& findings) {
  for (std::size_t i = 0; i < config.volumes.size(); ++i) {
    const VolumeMapping& row = config.volumes[i];
    const auto add = [&](const char* level, std::string message) {
      findings.push_back({"volumes", i, level, std::move(message)});
    };
    if (row.source.empty() && row.dest.empty()) {
      continue;
    }
    if (row.source.empty() || row.dest.empty()) {
      add(warning, "Not used: a volume needs both a host folder and a container path.");
      continue;
    }
    if (!row.dest.starts_with('/')) {
      add(error, "Container path \"" + row.dest + "\" must be absolute (start with /).");
    }
    // An empty mode is accepted: the row names none.
    if (!row.mode.empty() && !is_one_of(kVolumeModes, row.mode)) {
      add(error, "Mode \"" + row.mode + "\" is not one of " + one_of(kVolumeModes) + ".");
    }
    const std::filesystem::path source = host_path(row.source, around);
    // A link (one the workspace's repository brought, say) mounts what it leads to.
    const std::optional<std::filesystem::path> resolved =
        around.resolve ? around.resolve(source) : std::nullopt;
    // The path as written is judged first, and its links only when that finds nothing. So the
    // "leads to" text appears just when the link is what brings the risk: a workspace folder
    // "data" linked to "/" is reported with both paths.
    auto risk = risky_mount(source, around);
    if (!risk && resolved) {
      risk = risky_mount(*resolved, around);
      if (risk) {
        *risk =
            source.lexically_normal().string() + " leads to " + resolved->string() + ". " + *risk;
      }
    }
    // A row gets at most one finding about its source: the missing folder is mentioned only when
    // there is no risk to report.
    if (risk) {
      add(warning, std::move(*risk));
    } else if (around.is_directory && !around.is_directory(source.string())) {
      add(warning, "Folder " + source.string() +
                       " does not exist: the engine would create it "
                       "empty, owned by root.");
    }
  }
}

// The values the launcher takes from a fixed list; the page shows a value outside it as is.
void check_choices(const LaunchConfig& config, std::vector<LaunchFinding>& findings) {
  if (!is_one_of(kAgents, config.agent)) {
    findings.push_back({"agent", std::nullopt, error,
                        "Agent \"" + config.agent + "\" is not one of " + one_of(kAgents) + "."});
  }
  // Only the failure of the split is of interest here; the words themselves are dropped.
  if (auto words = split_agent_args(config.agent_args); !words) {
    findings.push_back({"agentArgs", std::nullopt, error,
                        words.error() + " Quote as a shell does: 'two words' or \"two words\"."});
  }
  if (!is_one_of(kGpuValues, config.gpu)) {
    findings.push_back({"gpu", std::nullopt, error,
                        "GPU \"" + config.gpu + "\" is not one of " + one_of(kGpuValues) + "."});
  }
  const std::size_t langs = std::min(config.langs.size(), kMaxCheckedRows);
  for (std::size_t i = 0; i < langs; ++i) {
    const std::string& lang = config.langs[i];
    // "none" on its own passes. In a longer list the error lands on the row holding "none", and
    // the other rows are still checked against the known languages.
    if (lang == kNoLanguages && config.langs.size() > 1) {
      findings.push_back(
          {"langs", i, error, "\"none\" means no language: it cannot be listed with others."});
    } else if (lang != kNoLanguages && !is_one_of(kLanguages, lang)) {
      findings.push_back({"langs", i, error,
                          "Language \"" + lang + "\" is not one of " + one_of(kLanguages) + "."});
    }
  }
  for (std::size_t i = 0; i < config.unknown_lines.size(); ++i) {
    if (sets_no_variable(config.unknown_lines[i])) {
      findings.push_back({"unknownLines", i, warning,
                          "The line \"" + config.unknown_lines[i] +
                              "\" sets no variable (it has no \"=\"): the launcher skips it. It "
                              "is kept in the file as it is."});
    }
  }
}

// Empty and "auto" are accepted as they are, and a valid share is never compared with the machine,
// since it cannot exceed it. "150%" is no valid share, fails as a plain amount too, and so ends in
// the error.
void check_resources(const LaunchConfig& config, const LaunchSurroundings& around,
                     std::vector<LaunchFinding>& findings) {
  if (config.memory != "auto" && !config.memory.empty() && !parse_percent(config.memory)) {
    const auto bytes = parse_memory_bytes(config.memory);
    if (!bytes) {
      findings.push_back({"memory", std::nullopt, error,
                          "Memory \"" + config.memory +
                              "\" is not a size like 8g or 512m, a share like 50%, or auto."});
    } else if (around.memory_bytes && *bytes > static_cast<double>(*around.memory_bytes)) {
      // Asking for too much is a warning, and only when the machine's memory is known: "8g" is
      // 8589934592 bytes, so a machine with 4294967296 gets the message with "4.0 GiB".
      findings.push_back({"memory", std::nullopt, warning,
                          "Memory " + config.memory + " is more than this machine has (" +
                              gib(static_cast<double>(*around.memory_bytes)) + ")."});
    }
  }
  if (config.cpus != "auto" && !config.cpus.empty() && !parse_percent(config.cpus)) {
    const auto cpus = parse_decimal(config.cpus);
    // parse_decimal accepts zero, so zero CPUs must be refused here.
    if (!cpus || *cpus <= 0) {
      findings.push_back({"cpus", std::nullopt, error,
                          "CPUs \"" + config.cpus +
                              "\" is not a number like 4 or 1.5, a share like 50%, or auto."});
    } else if (*cpus > around.processors) {
      findings.push_back({"cpus", std::nullopt, warning,
                          "CPUs " + config.cpus + " is more than this machine has (" +
                              std::to_string(around.processors) + ")."});
    }
  }
}

// The workspace's other launches and the ports they publish, read beneath the workspace opened
// once, within the bounds of a check.
void add_other_launches(const LaunchRef& ref, int workspace_fd, LaunchSurroundings& around) {
  for (const LaunchListEntry& entry : list_launches_beneath(workspace_fd)) {
    // The launch being checked must not clash with itself. Both name and sharing are compared,
    // because a local and a shared launch may have the same name.
    if (entry.name == ref.name && entry.shared == ref.shared) {
      continue;
    }
    // This comes after the launch itself is skipped, so exactly kMaxOtherLaunches others do not
    // count as cut short; one more does.
    if (around.other_launches.size() == kMaxOtherLaunches ||
        (around.deadline && std::chrono::steady_clock::now() >= *around.deadline)) {
      around.others_cut_short = true;
      break;
    }
    auto text = platform::read_text_file(workspace_fd, launch_relative(entry.name, entry.shared),
                                         kMaxOtherLaunchBytes);
    if (!text) {
      // Too large to compare is said; a launch that cannot be read publishes nothing.
      around.others_cut_short =
          around.others_cut_short || text.error().code == platform::file_too_large;
      continue;
    }
    std::vector<PortMapping> ports = parse_launch_file(*text).ports;
    // The min keeps resize from growing the list, which would add blank rows.
    ports.resize(std::min(ports.size(), kMaxPortsPerOtherLaunch));
    // The label goes into the port message as it is, for example: "web" (shared).
    around.other_launches.emplace_back(
        "\"" + entry.name + "\" (" + (entry.shared ? "shared" : "local") + ")", std::move(ports));
  }
}

}  // namespace

// The findings keep the order in which the rules run: choices, resources, bind, ports, volumes,
// then hidden values. Nothing is sorted or merged afterwards.
std::vector<LaunchFinding> check_launch_config(const LaunchConfig& config, bool shared,
                                               const LaunchSurroundings& surroundings) {
  std::vector<LaunchFinding> findings;
  check_choices(config, findings);
  check_resources(config, surroundings, findings);
  // With no port rows nothing is published, so the bind address alone gives no warning.
  if (is_every_address(config.bind) && !config.ports.empty()) {
    findings.push_back({"bind", std::nullopt, warning,
                        "Bind " + config.bind +
                            " exposes every published port to the network, not only to this "
                            "machine."});
  }
  check_ports(config, surroundings, findings);
  check_volumes(config, surroundings, findings);
  // Only a shared launch gets these warnings, one for each variable that is marked hidden and has
  // both a key and a value.
  if (shared) {
    for (std::size_t i = 0; i < config.env.size(); ++i) {
      const EnvVar& variable = config.env[i];
      if (stores_hidden_value(variable)) {
        findings.push_back({"env", i, warning,
                            "Shared launches are committed to git: hidden values are stored in "
                            "the file."});
      }
    }
  }
  return findings;
}

std::expected<std::vector<LaunchFinding>, std::string> check_launch(const LaunchRef& ref,
                                                                    const LaunchConfig& config) {
  const std::string& workspace = ref.workspace;
  LaunchSurroundings around;
  around.workspace = workspace;
  // If the home folder is unknown, `home` stays empty, which turns off the home rule in
  // risky_mount.
  if (const auto home = platform::home_dir()) {
    around.home = home->string();
  }
  around.memory_bytes = platform::physical_memory();
  around.processors = platform::processor_count();
  around.is_directory = [](const std::string& path) { return platform::is_directory(path); };
  around.resolve = [](const std::filesystem::path& path) { return platform::real_path(path); };
  around.port_in_use = platform::tcp_port_in_use;
  // Set before the other launches are read, so reading them and probing ports draw on the same two
  // seconds.
  around.deadline = std::chrono::steady_clock::now() + kCheckTimeLimit;
  auto opened = open_existing_workspace(workspace);
  // Only a failure to open the workspace ends the check with an error. An empty optional is no
  // failure: the other launches are then left out and the launch itself is still checked.
  if (!opened) {
    return std::unexpected(opened.error());
  }
  if (const std::optional<platform::UniqueFd>& root = *opened) {
    add_other_launches(ref, root->get(), around);
  }
  std::vector<LaunchFinding> findings = check_launch_config(config, ref.shared, around);
  if (const auto script = find_launcher_script()) {
    // This workspace comes first, followed by the remembered ones, so the launcher's place is
    // tested against all of them and not only the one being edited.
    std::vector<std::string> workspaces = {workspace};
    std::ranges::move(remembered_workspaces(), std::back_inserter(workspaces));
    if (auto inside = launcher_inside_workspace(*script, workspaces)) {
      findings.push_back({"launcher", std::nullopt, warning, std::move(*inside)});
    }
  }
  return findings;
}

}  // namespace pondrel
