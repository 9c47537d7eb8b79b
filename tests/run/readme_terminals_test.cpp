// README.md names the terminal emulators the app tries in its own prose; the app's list in
// terminal_window.cpp is the one that counts, and this test says where the two part.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "run/terminal_window.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using Names = std::vector<std::string>;

// The `quoted` names from "the first found of" to the full stop that ends the sentence.
Names readme_terminals(const std::string& readme) {
  const std::size_t from = readme.find("the first found of");
  Names names;
  if (from == std::string::npos) {
    return names;
  }
  for (std::size_t at = from; at < readme.size() && readme[at] != '.'; ++at) {
    if (readme[at] == '`') {
      const std::size_t end = readme.find('`', at + 1);
      if (end == std::string::npos) {
        break;
      }
      names.push_back(readme.substr(at + 1, end - at - 1));
      at = end;
    }
  }
  return names;
}

std::string joined(const Names& names) {
  std::string out;
  for (const std::string& name : names) {
    out += (out.empty() ? "" : ", ") + name;
  }
  return out.empty() ? "(none)" : out;
}

// Those of `names` not in `others`.
Names without(const Names& names, const Names& others) {
  Names out;
  std::ranges::copy_if(names, std::back_inserter(out), [&](const std::string& name) {
    return std::ranges::find(others, name) == others.end();
  });
  return out;
}

TEST(ReadmeTerminals, NamesTheEmulatorsTheAppTriesInItsOrder) {
  const Names& tried = known_terminal_emulators();
  const Names written =
      readme_terminals(test::read_file(std::string(PONDREL_TEST_SOURCE_DIR) + "/../README.md"));
  ASSERT_FALSE(written.empty())
      << "README.md has no sentence \"... the first found of `a`, `b` ... and `z`.\"";
  EXPECT_TRUE(written == tried) << "README.md lists " << joined(written) << "\nthe app tries    "
                                << joined(tried)
                                << "\nmissing from README.md: " << joined(without(tried, written))
                                << "\nnot tried by the app: " << joined(without(written, tried));
}

}  // namespace
}  // namespace pondrel
