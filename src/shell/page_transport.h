#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace pondrel {

// One call from the page, as the page's bridge client sends it: a JSON text
// {"kind": "command" | "service", "name": "...", "args": {...}}.
struct PageMessage {
  enum class Kind { command, service };
  Kind kind = Kind::command;
  std::string name;
  Json args = Json::object();  // "args" may be left out
};

// Decodes one message strictly; the error text is what the page's promise rejects with.
std::expected<PageMessage, std::string> decode_page_message(std::string_view text);

// The one named filter of the file picker.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "sh", "ps1"
};

std::optional<DecodeError> decode_json(const Json& value, FileFilter& out,
                                       const std::string& pointer);

// Where a picker opens: a folder ("" leaves it to the toolkit, which starts in Recent), a file
// in it offered first ("" for none) and whether dot files are listed.
struct PickStart {
  std::string folder;
  std::string offer;
  bool show_hidden = false;
};

std::optional<DecodeError> decode_json(const Json& value, PickStart& out,
                                       const std::string& pointer);

// A desktop notice that a run ended; its default action opens that run in the Runs view.
struct RunEndedNotice {
  std::string run_id;
  std::string title;
  std::string body;
};

std::optional<DecodeError> decode_json(const Json& value, RunEndedNotice& out,
                                       const std::string& pointer);

// What the window (or its stand-in) does for the page besides the commands. Each call answers
// its reply exactly once, maybe later and from the thread the implementation chooses.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // One existing directory, or null when cancelled.
  virtual void pick_folder(PickStart start, Reply reply) = 0;
  // One existing file, or null when cancelled.
  virtual void pick_file(FileFilter filter, PickStart start, Reply reply) = 0;
  // Sets the main window's title; answers null.
  virtual void set_title(std::string title, Reply reply) = 0;
  // Shows the notice while the window is not the active one; answers whether it was sent.
  virtual void notify_run_ended(RunEndedNotice notice, Reply reply) = 0;
};

// Decodes a message and hands it to the dispatcher or to a service; every message gets exactly one
// answer, a malformed one included.
void route_page_message(std::string_view text, Dispatcher& dispatcher, ShellServices& services,
                        const Reply& reply);

// A glob for one extension that matches it in any letter case: "sh" -> "*.[sS][hH]".
std::string extension_glob(std::string_view extension);

}  // namespace pondrel
