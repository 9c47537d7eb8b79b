#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace pondrel::platform {

// Watches folders for files made, written, renamed, removed or closed after writing, so that a
// caller can wait for a change instead of asking again on a timer. Open it before looking at
// the files: a change made in between is then still seen by wait. A folder that is not there
// yet is watched through its nearest parent that is, so its making wakes the wait too.
class ChangeWatch {
 public:
  static std::expected<ChangeWatch, OsError> open(std::span<const std::filesystem::path> folders);

  enum class Outcome { changed, timed_out, ended };

  // Returns at the first change since open or the last wait, at `deadline`, or `ended` once
  // end_change_waits is called while it waits.
  std::expected<Outcome, OsError> wait(std::chrono::steady_clock::time_point deadline);

  // Moved, it stays known to end_change_waits under the same descriptor.
  ChangeWatch(ChangeWatch&& other) noexcept = default;
  ChangeWatch& operator=(ChangeWatch&& other) = delete;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  ~ChangeWatch();

 private:
  ChangeWatch(UniqueFd events, UniqueFd wake);

  UniqueFd events_;
  UniqueFd wake_;  // written by end_change_waits
};

// Ends the waits of every watch open now (they answer `ended`), for a process whose workers
// are stopping: nobody is left to tell of a change. A watch opened after this is not ended.
void end_change_waits();

}  // namespace pondrel::platform
