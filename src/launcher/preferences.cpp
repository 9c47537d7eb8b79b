#include "launcher/preferences.h"

#include <cerrno>
#include <mutex>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// A preferences file is a few lines; anything larger was not written by us.
constexpr std::size_t kMaxPreferencesBytes = std::size_t{64} * 1024;

// The old file's launcher; nullopt when there is none to read.
std::optional<std::string> legacy_launcher(const std::filesystem::path& home) {
  const auto text = platform::read_text_file(legacy_launcher_file(home), kMaxPreferencesBytes);
  if (!text) {
    return std::nullopt;
  }
  return std::string(platform::trim_unicode_whitespace(*text));
}

// Reading may move the old launcher file in, a write: reads and writes from the app's threads
// take turns, so that a move never writes back what a save has just replaced.
std::mutex preferences_mutex;

std::string preferences_error(const std::filesystem::path& path, const std::string& why) {
  return "Preferences in " + platform::to_utf8_lossy(path.string()) + " could not be read: " + why;
}

}  // namespace

PreferencePlaces preference_places() {
  return PreferencePlaces{platform::config_dir(), platform::home_dir()};
}

std::optional<std::filesystem::path> preferences_path(const PreferencePlaces& places) {
  if (!places.config) {
    return std::nullopt;
  }
  return *places.config / "pondrel" / "preferences.json";
}

std::filesystem::path legacy_launcher_file(const std::filesystem::path& home) {
  return home / ".pondrel" / "launcher-script";
}

namespace {

std::expected<void, std::string> write_unlocked(const PreferencePlaces& places,
                                                const Preferences& preferences) {
  const auto path = preferences_path(places);
  if (!path) {
    return std::unexpected(
        std::string("Preferences not saved: neither XDG_CONFIG_HOME nor HOME is set"));
  }
  const std::string shown = platform::to_utf8_lossy(path->string());
  if (auto made = platform::create_directories(path->parent_path()); !made) {
    return std::unexpected("Preferences not saved to " + shown + ": " + made.error().text);
  }
  const std::string text = Json(preferences).dump(2, ' ', false, Json::error_handler_t::replace);
  if (auto written = platform::write_file_atomically(*path, text + "\n"); !written) {
    return std::unexpected("Preferences not saved to " + shown + ": " + written.error().text);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_preferences(const PreferencePlaces& places,
                                                   const Preferences& preferences) {
  const std::lock_guard lock(preferences_mutex);
  return write_unlocked(places, preferences);
}

std::expected<Preferences, std::string> read_preferences(const PreferencePlaces& places) {
  const std::lock_guard lock(preferences_mutex);
  Preferences preferences;
  if (const auto path = preferences_path(places)) {
    const auto text = platform::read_text_file(*path, kMaxPreferencesBytes);
    if (text) {
      auto decoded = decode_json_text<Preferences>(*text);
      if (!decoded) {
        return std::unexpected(preferences_error(*path, decoded.error()));
      }
      preferences = std::move(*decoded);
    } else if (text.error().code != ENOENT && text.error().code != ENOTDIR) {
      // Anything but "nothing there" is said, never taken for the defaults.
      return std::unexpected(preferences_error(*path, text.error().text));
    }
  }
  if (!places.home) {
    return preferences;
  }
  const auto legacy = legacy_launcher(*places.home);
  if (!legacy) {
    return preferences;
  }
  if (preferences.launcher.empty()) {
    preferences.launcher = *legacy;
  }
  // Moved once written; until then the old file still counts, and is read again next time.
  if (write_unlocked(places, preferences)) {
    (void)platform::remove_file(legacy_launcher_file(*places.home));
  }
  return preferences;
}

Preferences current_preferences() {
  return read_preferences(preference_places()).value_or(Preferences{});
}

}  // namespace pondrel
