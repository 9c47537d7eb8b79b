#include "test_services.h"

#include <utility>

namespace pondrel::serve {

Json TestServices::next_pick() {
  if (picks_.empty()) {
    return nullptr;
  }
  std::optional<std::string> pick = std::move(picks_.front());
  picks_.pop_front();
  return pick ? Json(*pick) : Json(nullptr);
}

void TestServices::pick_folder(Reply reply) {
  Json answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(Json{{"service", "pick_folder"}});
    answer = next_pick();
  }
  reply(std::move(answer));
}

void TestServices::pick_file(FileFilter filter, Reply reply) {
  Json answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(Json{
        {"service", "pick_file"}, {"filterName", filter.name}, {"extensions", filter.extensions}});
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

std::size_t TestServices::queue_picks(std::vector<std::optional<std::string>> picks) {
  std::lock_guard lock(mutex_);
  for (auto& pick : picks) {
    picks_.push_back(std::move(pick));
  }
  return picks_.size();
}

Json TestServices::state() const {
  std::lock_guard lock(mutex_);
  return Json{{"title", title_ ? Json(*title_) : Json(nullptr)},
              {"pendingPicks", picks_.size()},
              {"pickRequests", requests_}};
}

}  // namespace pondrel::serve
