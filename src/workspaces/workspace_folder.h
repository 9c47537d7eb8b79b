#pragma once

#include <expected>
#include <string>

namespace pondrel {

// Refuses a workspace that is `/`, the home folder or a folder holding it, with the reason: the
// launcher mounts the workspace writable into the agent's container, and this app keeps its
// approvals and the remembered launcher under the home folder. Anything else, missing folders
// included, passes.
std::expected<void, std::string> check_workspace_folder(const std::string& workspace);

}  // namespace pondrel
