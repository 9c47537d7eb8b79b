#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The agent's own arguments are kept as one text; the launcher gets them as words. The checks
// and the command line split them the same way.

namespace pondrel {

// Words of the agent's own arguments, as a POSIX shell splits them without expanding anything:
// blanks and line feeds separate, single quotes keep everything, double quotes keep everything
// but a backslash before $ ` " \ or a line feed, a backslash elsewhere keeps the next
// character. A quoted empty text ('' or "") is an empty word. An unclosed quote or a lone
// backslash at the end is refused.
std::expected<std::vector<std::string>, std::string> split_agent_args(std::string_view text);

}  // namespace pondrel
