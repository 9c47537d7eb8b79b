#include "app/command_contract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "launch/launch_checks.h"
#include "launch/launch_config.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_options.h"
#include "shell/shortcuts.h"

namespace pondrel {
namespace {

TEST(JsonTypeName, SpellsTheTypesAsThePageDoes) {
  EXPECT_EQ(json_type_name<std::string>(), "string");
  EXPECT_EQ(json_type_name<bool>(), "boolean");
  EXPECT_EQ(json_type_name<std::uint32_t>(), "number");
  EXPECT_EQ(json_type_name<std::size_t>(), "number");
  EXPECT_EQ(json_type_name<void>(), "null");
  EXPECT_EQ(json_type_name<std::vector<std::string>>(), "string[]");
  EXPECT_EQ(json_type_name<std::optional<std::string>>(), "string | null");
  EXPECT_EQ(json_type_name<std::vector<EnvVar>>(), "EnvVar[]");
  EXPECT_EQ(json_type_name<std::optional<LaunchConfig>>(), "LaunchConfig | null");
}

const Json& command_in(const Json& contract, std::string_view name) {
  for (const Json& command : contract.at("commands")) {
    if (command.at("name") == name) {
      return command;
    }
  }
  static const Json none;
  return none;
}

// "name: type", with "?" for an optional argument and " (path)" for a path.
std::vector<std::string> spelled_args(const Json& command) {
  std::vector<std::string> out;
  for (const Json& arg : command.at("args")) {
    out.push_back(arg.at("name").get<std::string>() + (arg.at("optional").get<bool>() ? "?" : "") +
                  ": " + arg.at("type").get<std::string>() +
                  (arg.at("path").get<bool>() ? " (path)" : ""));
  }
  return out;
}

// The answer is the handler's value type, whether it takes the AppState or not; the arguments
// are the row's.
TEST(CommandContract, AnswersComeFromTheHandlersAndArgumentsFromTheRows) {
  struct Case {
    std::string command;
    std::string answer;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"load_workspaces", "WorkspacesFile", {}},
      {"get_initial_workspace", "InitialWorkspace", {}},
      {"delete_launch", "null", {"ref: LaunchRef (path)"}},
      {"save_launch",
       "LaunchView",
       {"ref: LaunchRef (path)", "config: LaunchConfig", "expectedFingerprint?: string"}},
      {"check_launch", "LaunchFinding[]", {"ref: LaunchRef (path)", "config: LaunchConfig"}},
      {"move_launch", "null", {"ref: LaunchRef (path)", "toShared: boolean"}},
      {"run_clean",
       "string",
       {"scriptPath: string (path)", "global: boolean", "workspace?: string (path)"}},
  };
  const Json contract = command_contract();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Json& command = command_in(contract, c.command);
    ASSERT_TRUE(command.is_object());
    EXPECT_EQ(command.at("answer"), c.answer);
    EXPECT_EQ(spelled_args(command), c.args);
  }
  EXPECT_EQ(contract.at("commands").size(), command_table().size());
}

// The record a JSON type names, without list or null marks; empty for a plain type.
std::string record_named(std::string type) {
  if (const auto bar = type.find(" | "); bar != std::string::npos) {
    type.resize(bar);
  }
  while (type.ends_with("[]")) {
    type.resize(type.size() - 2);
  }
  static const std::set<std::string, std::less<>> plain = {"string", "boolean", "number", "null"};
  return plain.contains(type) ? "" : type;
}

// The page gets an interface for every record a command or another record names, once each.
TEST(CommandContract, DescribesEveryRecordItNamesOnce) {
  const Json contract = command_contract();
  std::set<std::string, std::less<>> described;
  for (const Json& record : contract.at("records")) {
    EXPECT_TRUE(described.insert(record.at("name").get<std::string>()).second) << record.at("name");
    EXPECT_FALSE(record.at("members").empty()) << record.at("name");
  }
  std::vector<std::string> named;
  for (const Json& command : contract.at("commands")) {
    named.push_back(record_named(command.at("answer").get<std::string>()));
    for (const Json& arg : command.at("args")) {
      named.push_back(record_named(arg.at("type").get<std::string>()));
    }
  }
  for (const Json& record : contract.at("records")) {
    for (const Json& member : record.at("members")) {
      named.push_back(record_named(member.at("type").get<std::string>()));
    }
  }
  for (const std::string& name : named) {
    if (!name.empty()) {
      EXPECT_TRUE(described.contains(name)) << name;
    }
  }
}

template <std::size_t N>
std::vector<std::string> as_texts(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

// The lists the page offers are the ones the checks, the writer and the reader act on.
TEST(CommandContract, OptionListsAreTheOnesTheBackendActsOn) {
  const Json options = command_contract().at("options");
  EXPECT_EQ(options.at("gpu").get<std::vector<std::string>>(), as_texts(kGpuValues));
  EXPECT_EQ(options.at("volumeModes").get<std::vector<std::string>>(), as_texts(kVolumeModes));
  EXPECT_EQ(options.at("languages").get<std::vector<std::string>>(), as_texts(kLanguages));

  const LaunchSurroundings around;
  for (const std::string& mode : options.at("volumeModes").get<std::vector<std::string>>()) {
    SCOPED_TRACE(mode);
    LaunchConfig config;
    config.volumes = {{"/src", "/dest", mode}};
    EXPECT_EQ(check_launch_config(config, false, around), std::vector<LaunchFinding>{});
  }
  for (const std::string& gpu : options.at("gpu").get<std::vector<std::string>>()) {
    SCOPED_TRACE(gpu);
    LaunchConfig config;
    config.gpu = gpu;
    EXPECT_EQ(parse_launch_file(render_launch_file(config)).gpu, gpu);
  }
  LaunchConfig languages;
  languages.langs = options.at("languages").get<std::vector<std::string>>();
  EXPECT_EQ(parse_launch_file(render_launch_file(languages)).langs, languages.langs);
  languages.langs = {options.at("noLanguages").get<std::string>()};
  EXPECT_EQ(parse_launch_file(render_launch_file(languages)).langs, languages.langs);
}

// The page names a setting as the writer's errors do, and each setting by a word of its own.
TEST(CommandContract, FieldLabelsAreTheWritersAndDistinct) {
  const Json fields = command_contract().at("launchFields");
  std::set<std::string> labels;
  for (const Json& field : fields) {
    labels.insert(field.at("label").get<std::string>());
  }
  EXPECT_EQ(labels.size(), fields.size());
  EXPECT_FALSE(labels.contains(""));
  LaunchConfig config;
  config.init_script = "a\nb";
  for (const Json& field : fields) {
    if (field.at("key") == "initScript") {
      EXPECT_EQ(launch_value_fault(config),
                field.at("label").get<std::string>() +
                    " holds a line break, which a launch file cannot hold");
    }
  }
}

// The page's help lists the keys of the shortcuts window, spelled as the user types them.
TEST(CommandContract, ShortcutsAreTheWindowsTable) {
  const Json shortcuts = command_contract().at("shortcuts");
  ASSERT_EQ(shortcuts.size(), kShortcuts.size());
  for (std::size_t i = 0; i < kShortcuts.size(); ++i) {
    EXPECT_EQ(shortcuts[i].at("name"), kShortcuts[i].name);
    EXPECT_EQ(shortcuts[i].at("title"), kShortcuts[i].title);
    EXPECT_EQ(shortcuts[i].at("section"), kShortcuts[i].section);
    EXPECT_EQ(shortcuts[i].at("keys"), shortcut_keys(kShortcuts[i].accelerator));
  }
}

// The page warns about a hidden value in a shared launch by the same rule as the checks.
TEST(HiddenValue, NeedsAKeyAndAValue) {
  struct Case {
    EnvVar variable;
    bool stored;
  };
  const Case cases[] = {
      {{"TOKEN", "s", true}, true},
      {{"TOKEN", "s", false}, false},
      {{"TOKEN", "", true}, false},
      {{"", "s", true}, false},
  };
  EXPECT_EQ(command_contract().at("hiddenValue").at("needs"), Json({"key", "value"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.key + "=" + c.variable.value);
    EXPECT_EQ(stores_hidden_value(c.variable), c.stored);
    LaunchConfig config;
    config.env = {c.variable};
    EXPECT_EQ(check_launch_config(config, true, LaunchSurroundings{}).size(), c.stored ? 1U : 0U);
  }
}

// The page hides a typed value by the rule the .env import follows: the words come from the
// contract, and a word anywhere in the key, in any case, counts.
TEST(HiddenValue, SecretLookingKeys) {
  struct Case {
    std::string_view key;
    bool secret;
  };
  const Case cases[] = {
      {"GITHUB_TOKEN", true}, {"client_secret", true}, {"DbPassword", true}, {"SSH_KEY", true},
      {"MONKEY", true},       {"REGION", false},       {"TOKE_N", false},    {"", false},
  };
  EXPECT_EQ(command_contract().at("hiddenValue").at("secretKeyWords"),
            Json({"TOKEN", "SECRET", "PASSWORD", "KEY"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(looks_secret(c.key), c.secret);
  }
}

// Every command has a dispatch fuzz seed, and every seed names a command of the table and
// only arguments its row declares, so a renamed command or argument does not leave seeds
// that stop at the decoding.
TEST(DispatchSeeds, NameTheTableCommandsAndTheirArguments) {
  std::set<std::string, std::less<>> seeded;
  const std::filesystem::path corpus =
      std::filesystem::path(PONDREL_TEST_SOURCE_DIR) / "fuzz" / "dispatch_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path());
    std::string name;
    std::getline(file, name);
    std::stringstream rest;
    rest << file.rdbuf();
    const auto args = parse_json_strict(rest.str());
    ASSERT_TRUE(args) << args.error();
    const auto row = std::ranges::find(command_table(), name, &Command::name);
    ASSERT_NE(row, command_table().end()) << name;
    for (const auto& [key, value] : args->value.items()) {
      EXPECT_TRUE(std::ranges::any_of(row->args, [&](const ArgumentContract& arg) {
        return arg.name == key;
      })) << key;
    }
    seeded.insert(name);
  }
  for (const Command& command : command_table()) {
    EXPECT_TRUE(seeded.contains(command.name)) << command.name;
  }
}

}  // namespace
}  // namespace pondrel
