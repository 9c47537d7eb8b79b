#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "shell/page_transport.h"

namespace pondrel::serve {

// The window's services as tests drive them: each picker takes the next queued answer (a path,
// or null for a cancel; an empty queue answers null), every picker request is recorded, and
// the last title set is kept.
class TestServices final : public ShellServices {
 public:
  void pick_folder(PickStart start, Reply reply) override;
  void pick_file(FileFilter filter, PickStart start, Reply reply) override;
  void set_title(std::string title, Reply reply) override;
  // Recorded, never shown: the served page has no desktop to show it on.
  void notify_run_ended(RunEndedNotice notice, Reply reply) override;

  // Appends answers for the next pickers; the number now waiting.
  std::size_t queue_picks(std::vector<std::optional<std::string>> picks);
  // {"title": string|null, "pendingPicks": n, "pickRequests": [...],
  //  "runNotices": [{"runId", "title", "body"}...]}
  Json state() const;

 private:
  Json next_pick();

  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> picks_;
  Json requests_ = Json::array();
  Json notices_ = Json::array();
  std::optional<std::string> title_;
};

}  // namespace pondrel::serve
