/*
 * Waits for changes in a set of folders through inotify, with an eventfd per watch as a second way
 * to wake up. Opening a watch registers its folders and enters the eventfd in a process-wide set;
 * waiting polls both descriptors until a change, an end or the deadline. Ending writes to each
 * eventfd in that set, so its mutex guards registration, removal and ending.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/change_watch.h"

namespace pondrel::platform {

namespace {

// What a writer does to a file in a watched folder; a reader's opening and closing is left out,
// so that looking at the files does not wake the watch that looks.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The wake descriptors of the open watches.
std::mutex open_watches_mutex;
std::set<int> open_watches;

// The folder itself or its nearest existing parent; a bounded walk up to `/`.
std::expected<void, OsError> add_watch(int events, const std::filesystem::path& folder) {
  std::filesystem::path at = folder;
  while (true) {
    // IN_ONLYDIR makes a plain file fail with ENOTDIR, which moves on to its parent just as a
    // missing name does. With only /a existing, /a/b/c is tried, then /a/b, then /a, where the
    // creation of b will show.
    if (::inotify_add_watch(events, at.c_str(), kChanges | IN_ONLYDIR) >= 0) {
      return {};
    }
    const int error = errno;
    if ((error != ENOENT && error != ENOTDIR) || !at.has_relative_path()) {
      return std::unexpected(last_os_error());
    }
    at = at.parent_path();
  }
}

void drain(int fd) {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  // The descriptor is non-blocking, so the loop ends once the queue is empty. A burst of events
  // thus counts as one change.
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace

ChangeWatch::ChangeWatch(UniqueFd events, UniqueFd wake)
    : events_(std::move(events)), wake_(std::move(wake)) {
  const std::lock_guard lock(open_watches_mutex);
  open_watches.insert(wake_.get());
}

ChangeWatch::~ChangeWatch() {
  // A moved-from watch has no descriptor left and must not touch the set. Erasing comes before the
  // members close, so no write reaches a closed or reused number.
  if (wake_) {
    const std::lock_guard lock(open_watches_mutex);
    open_watches.erase(wake_.get());
  }
}

std::expected<ChangeWatch, OsError> ChangeWatch::open(
    std::span<const std::filesystem::path> folders) {
  UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events) {
    return std::unexpected(last_os_error());
  }
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) {
    return std::unexpected(last_os_error());
  }
  for (const std::filesystem::path& folder : folders) {
    if (auto added = add_watch(events.get(), folder); !added) {
      return std::unexpected(added.error());
    }
  }
  return ChangeWatch(std::move(events), std::move(wake));
}

std::expected<ChangeWatch::Outcome, OsError> ChangeWatch::wait(
    std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds{{{events_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Rounding up keeps a rest of 0.4 ms from becoming a busy loop of zero timeouts. With 90 s
    // left, poll waits 60 s, then the loop asks again for the other 30.
    const int ready =
        ::poll(fds.data(), fds.size(),
               static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60'000))));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_os_error());
    }
    // Checked before changes, so an end wins when both are ready. The eventfd is not read here, so
    // later waits end at once too.
    if ((fds[1].revents & POLLIN) != 0) {
      return Outcome::ended;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      drain(events_.get());
      return Outcome::changed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Outcome::timed_out;
    }
  }
}

void end_change_waits() {
  const std::lock_guard lock(open_watches_mutex);
  for (const int wake : open_watches) {
    const std::uint64_t one = 1;
    (void)::write(wake, &one, sizeof one);
  }
}

}  // namespace pondrel::platform
