/*
 * Answers the window's service calls from a script and records what was asked, so that a test can
 * read it back through state. Both pickers draw on one first-in, first-out queue, so queue_picks
 * has to run before them, with answers in the order the pickers will be called. One mutex guards
 * all the state.
 */
#include "test_services.h"

#include <utility>

namespace pondrel::serve {

// The caller must hold mutex_: it is not recursive, so locking it again here would deadlock. A
// queued empty string is answered as a string, since only a missing value becomes null.
Json TestServices::next_pick() {
  if (picks_.empty()) {
    return nullptr;
  }
  std::optional<std::string> pick = std::move(picks_.front());
  picks_.pop_front();
  return pick ? Json(*pick) : Json(nullptr);
}

namespace {

// What the picker was asked to start with, only where the page asked for something.
void add_start(Json& request, const PickStart& start) {
  if (!start.folder.empty()) {
    request["folder"] = start.folder;
  }
  if (!start.offer.empty()) {
    request["offer"] = start.offer;
  }
  if (start.show_hidden) {
    request["showHidden"] = true;
  }
}

}  // namespace

void TestServices::pick_folder(PickStart start, Reply reply) {
  Json answer;
  {
    std::lock_guard lock(mutex_);
    Json request{{"service", "pick_folder"}};
    add_start(request, start);
    requests_.push_back(std::move(request));
    answer = next_pick();
  }
  // Runs after the lock is released, so a reply that calls back into this object can take mutex_
  // again.
  reply(std::move(answer));
}

void TestServices::pick_file(FileFilter filter, PickStart start, Reply reply) {
  Json answer;
  {
    std::lock_guard lock(mutex_);
    Json request{
        {"service", "pick_file"}, {"filterName", filter.name}, {"extensions", filter.extensions}};
    add_start(request, start);
    requests_.push_back(std::move(request));
    answer = next_pick();
  }
  reply(std::move(answer));
}

void TestServices::set_title(std::string title, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
  }
  reply(Json(nullptr));
}

void TestServices::notify_run_ended(RunEndedNotice notice, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    notices_.push_back(
        Json{{"runId", notice.run_id}, {"title", notice.title}, {"body", notice.body}});
  }
  reply(Json(false));
}

std::size_t TestServices::queue_picks(std::vector<std::optional<std::string>> picks) {
  std::lock_guard lock(mutex_);
  for (auto& pick : picks) {
    picks_.push_back(std::move(pick));
  }
  // Includes answers left from earlier calls: with 2 waiting, adding 3 returns 5.
  return picks_.size();
}

Json TestServices::state() const {
  std::lock_guard lock(mutex_);
  return Json{{"title", title_ ? Json(*title_) : Json(nullptr)},
              {"pendingPicks", picks_.size()},
              {"pickRequests", requests_},
              {"runNotices", notices_}};
}

}  // namespace pondrel::serve
