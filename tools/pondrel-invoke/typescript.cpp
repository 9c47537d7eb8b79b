#include "typescript.h"

#include <string_view>

namespace pondrel {

namespace {

// A JSON string is a TypeScript string literal too.
std::string literal(const Json& text) {
  return text.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string member_type(const Json& member) {
  if (!member.contains("choices")) {
    return member.at("type").get<std::string>();
  }
  std::string out;
  for (const Json& choice : member.at("choices")) {
    out += (out.empty() ? "" : " | ") + literal(choice);
  }
  return out;
}

std::string records(const Json& contract) {
  std::string out;
  for (const Json& record : contract.at("records")) {
    out += "export interface " + record.at("name").get<std::string>() + " {\n";
    for (const Json& member : record.at("members")) {
      const bool optional = member.at("presence") == "whenNotEmpty";
      out += "  " + member.at("key").get<std::string>() + (optional ? "?: " : ": ") +
             member_type(member) + ";\n";
    }
    out += "}\n\n";
  }
  return out;
}

std::string signatures(const Json& contract) {
  std::string out =
      "/** Each command's arguments (void: none) and answer. */\nexport interface Signatures {\n";
  std::string names;
  for (const Json& command : contract.at("commands")) {
    std::string args;
    for (const Json& arg : command.at("args")) {
      const bool optional = arg.at("optional").get<bool>();
      args += args.empty() ? "{ " : "; ";
      args += arg.at("name").get<std::string>();
      args += optional ? "?: " : ": ";
      args += arg.at("type").get<std::string>();
      args += optional ? " | null" : "";
    }
    args += args.empty() ? "void" : " }";
    const std::string name = command.at("name").get<std::string>();
    out += "  ";
    out += name;
    out += ": [";
    out += args;
    out += ", ";
    out += command.at("answer").get<std::string>();
    out += "];\n";
    names += "  ";
    names += literal(name);
    names += ",\n";
  }
  out += "}\n\n/** Every command the backend answers, in its table's order. */\n";
  out += "export const commandNames = [\n" + names + "] as const;\n\n";
  return out;
}

// A list of texts and the union of its members: `gpuValues` and `GpuValue`.
std::string text_list(std::string_view comment, std::string_view name, std::string_view type,
                      const Json& values) {
  std::string out =
      "/** " + std::string(comment) + " */\nexport const " + std::string(name) + " = [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += (i == 0 ? "" : ", ") + literal(values[i]);
  }
  out += "] as const;\nexport type " + std::string(type) + " = (typeof " + std::string(name) +
         ")[number];\n\n";
  return out;
}

std::string options(const Json& contract) {
  const Json& options = contract.at("options");
  return text_list("The agents the launcher starts; bash is a plain shell.", "agents", "Agent",
                   options.at("agents")) +
         text_list("The values of `gpu`; off is the default.", "gpuValues", "GpuValue",
                   options.at("gpu")) +
         text_list("The modes of a volume; an empty one leaves it to the engine.", "volumeModes",
                   "VolumeMode", options.at("volumeModes")) +
         text_list("The language ids of `langs`: an empty list means every language.", "languages",
                   "Language", options.at("languages")) +
         "/** `langs` holding this alone means no language. */\nexport const NO_LANGUAGES = " +
         literal(options.at("noLanguages")) + ";\n\n" +
         text_list(
             "A variable's value is kept hidden when it is marked hidden and these members are "
             "not empty.",
             "hiddenValueNeeds", "HiddenValueNeed", contract.at("hiddenValue").at("needs")) +
         text_list(
             "A key holding one of these words, in any case, looks like a secret: its value is "
             "hidden as the key is typed, as when it is imported.",
             "secretKeyWords", "SecretKeyWord", contract.at("hiddenValue").at("secretKeyWords"));
}

// The user's word for each field, from the field table.
std::string field_labels(const Json& contract) {
  std::string out =
      "/** The user's word for each setting, as the editor and the review show it. */\n"
      "export const fieldLabels: Record<keyof LaunchConfig, string> = {\n";
  for (const Json& field : contract.at("launchFields")) {
    out += "  " + field.at("key").get<std::string>() + ": " + literal(field.at("label")) + ",\n";
  }
  return out + "};\n\n";
}

// The app's keys by name, in the shortcuts window's order.
std::string shortcuts(const Json& contract) {
  std::string out =
      "/** The app's keys by name, as the window's shortcuts window lists them. */\n"
      "export const shortcuts = {\n";
  for (const Json& shortcut : contract.at("shortcuts")) {
    out += "  " + literal(shortcut.at("name")) + ": { keys: " + literal(shortcut.at("keys")) +
           ", title: " + literal(shortcut.at("title")) +
           ", section: " + literal(shortcut.at("section")) + " },\n";
  }
  return out + "} as const;\n\n";
}

std::string errors(const Json& contract) {
  std::string out;
  for (const Json& error : contract.at("errors")) {
    out += error.at("prefix").get<bool>() ? "/** How the error text starts. */\n"
                                          : "/** The whole error text. */\n";
    out += "export const " + error.at("name").get<std::string>() + " = " +
           literal(error.at("text")) + ";\n";
  }
  return out;
}

}  // namespace

std::string render_typescript(const Json& contract) {
  return "// Generated by `pondrel-invoke --typescript` from the backend's command table and "
         "records:\n"
         "// do not edit. After changing them: cmake --build --preset ci --target "
         "commands-gen\n\n" +
         records(contract) + signatures(contract) +
         "/** The record a launch without a file loads as. */\nexport const launchDefaults: "
         "LaunchConfig = " +
         contract.at("launchDefaults").dump(2, ' ', false, Json::error_handler_t::replace) +
         ";\n\n" + field_labels(contract) + options(contract) + shortcuts(contract) +
         errors(contract);
}

}  // namespace pondrel
