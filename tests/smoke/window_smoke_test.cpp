// The real window under X (Xvfb in CI, see scripts/test.d/40-smoke.sh): pondrel-ui starts with a
// temporary HOME, shows its window as configured, is driven through WebKitWebDriver in
// automation mode, and ends with status 0 when its window is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accessible_tree.h"
#include "json/json.h"
#include "smoke_support.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"
#include "x11_display.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using smoke::base64_decode;
using smoke::Child;
using smoke::environment_with;
using smoke::free_port;
using smoke::TopLevel;
using smoke::wait_for;
using smoke::WebDriver;
using smoke::X11Display;

std::optional<TopLevel> window_titled(const X11Display& display, pid_t pid,
                                      const std::string& title, std::chrono::milliseconds limit) {
  return wait_for(limit, [&]() -> std::optional<TopLevel> {
    for (const TopLevel& top : display.windows_of(pid)) {
      if (top.title == title) {
        return top;
      }
    }
    return std::nullopt;
  });
}

fs::path artifacts_dir() {
  const char* dir = std::getenv("PONDREL_TEST_ARTIFACTS");
  fs::path path = dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(PONDREL_ARTIFACTS_DIR);
  fs::create_directories(path);
  return path;
}

class WindowSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    ASSERT_TRUE(name != nullptr && *name != '\0')
        << "no DISPLAY: run under Xvfb, as scripts/test.d/40-smoke.sh does";
    ASSERT_TRUE(display_.open()) << "cannot open the display " << name;
    // GTK's file chooser needs room.
    ASSERT_GE(display_.screen_width(), 1280);
    ASSERT_GE(display_.screen_height(), 1024);

    fs::create_directories(home_);
    fs::create_directories(workspace_);
    fs::create_directories(temp_ / "bin");
    fs::create_directories(temp_ / "tmp");
    // The engine probe waits until the test lets it answer, which holds the page on its
    // loading screen meanwhile; it leaves a mark when asked.
    test::write_program(temp_ / "bin/docker",
                        "#!/bin/sh\n: > " + test::shell_quote((temp_ / "asked").string()) +
                            "\nfor i in $(seq 600); do\n  [ -e " +
                            test::shell_quote((temp_ / "release").string()) +
                            " ] && { echo 27.0.1; exit 0; }\n  sleep 0.1\ndone\nexit 1\n");
    test::write_program(temp_ / "bin/podman", "#!/bin/sh\nexit 1\n");
  }

  std::vector<std::string> app_environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> overrides = {
        "HOME=" + home_.string(), "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
        "TMPDIR=" + (temp_ / "tmp").string(), "NO_AT_BRIDGE=1",
        "PATH=" + (temp_ / "bin").string() + ":" + std::getenv("PATH")};
    // A name in `extra` takes the place of the same one above.
    std::erase_if(overrides, [&](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      return std::ranges::any_of(extra, [&](const std::string& e) { return e.starts_with(name); });
    });
    overrides.insert(overrides.end(), extra.begin(), extra.end());
    return environment_with(overrides);
  }

  void release_engine_probe() { test::write_file(temp_ / "release", ""); }

  // The window paints without GPU compositing, and there WebKit's screenshot waits for the next
  // paint: repaint.js keeps one coming until the screenshot is in.
  void save_screenshot(WebDriver& driver, const std::string& name) {
    static const std::string repaint = test::read_file(fs::path(PONDREL_SMOKE_DIR) / "repaint.js");
    WebDriver painter = driver.another_client();
    auto shot = std::async(std::launch::async, [&] { return driver.send("GET", "/screenshot"); });
    for (int i = 0; i < 100 && shot.wait_for(100ms) != std::future_status::ready; ++i) {
      painter.run_script(repaint);
    }
    ASSERT_EQ(shot.wait_for(10s), std::future_status::ready);
    const Json value = shot.get();
    ASSERT_TRUE(value.is_string()) << value.dump();
    const std::string png = base64_decode(value.get<std::string>());
    ASSERT_TRUE(png.starts_with("\x89PNG"));
    std::ofstream(artifacts_dir() / name, std::ios::binary) << png;
  }

  test::TempDir temp_;
  fs::path home_ = temp_ / "home";
  fs::path workspace_ = temp_ / "workspace";
  X11Display display_;
};

TEST_F(WindowSmoke, OpensAsConfiguredAndIsDrivenThroughWebDriver) {
  const int inspector_port = free_port();
  const int driver_port = free_port();
  Child app({PONDREL_UI_PATH, workspace_.string()},
            app_environment({"PONDREL_AUTOMATION=1", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" +
                                                         std::to_string(inspector_port)}),
            temp_.path(), temp_ / "app.log");
  ASSERT_GT(app.pid(), 0);

  // The window as configured: its title first.
  const auto window = window_titled(display_, app.pid(), "Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "app.log");
  }

  Child driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver_port),
                "--target=127.0.0.1:" + std::to_string(inspector_port)},
               environment_with({}), temp_.path(), temp_ / "webdriver.log");
  WebDriver web(driver_port);
  ASSERT_TRUE(wait_for(20s, [&] { return web.ready(); }))
      << test::read_file(temp_ / "webdriver.log");
  const Json session = web.start_session();
  ASSERT_EQ(session.value("/capabilities/browserName"_json_pointer, ""), "pondrel-ui")
      << session.dump();
  EXPECT_EQ(session.value("/capabilities/browserVersion"_json_pointer, ""), PONDREL_VERSION);
  web.send("POST", "/timeouts", Json{{"implicit", 15000}});

  // The content's size and minimum size are as configured (the page's viewport); the X window
  // adds the header bar above it and the frame around it.
  EXPECT_EQ(web.run_script("return [window.innerWidth, window.innerHeight];"), (Json{720, 760}));
  const int frame_width = window->width - 720;
  const int frame_height = window->height - 760;
  EXPECT_GE(frame_width, 0);
  EXPECT_GT(frame_height, frame_width);
  const auto minimum = display_.minimum_size(window->window);
  ASSERT_TRUE(minimum);
  EXPECT_EQ(minimum->width - frame_width, 600);
  EXPECT_EQ(minimum->height - frame_height, 500);

  // The loading screen, while the engine probe waits.
  EXPECT_EQ(web.send("GET", "/title"), "Pondrel");
  const Json loading =
      web.send("POST", "/element",
               Json{{"using", "xpath"}, {"value", "//*[normalize-space(text())='Loading...']"}});
  EXPECT_TRUE(loading.is_object() && loading.size() == 1 && !loading.contains("error"))
      << loading.dump();
  save_screenshot(web, "window-smoke-loading.png");

  // Commands through the page, a value and an error text.
  EXPECT_EQ(web.post_to_shell(
                {{"kind", "command"}, {"name", "get_initial_workspace"}, {"args", Json::object()}}),
            (Json{{"ok", workspace_.string()}}));
  EXPECT_EQ(
      web.post_to_shell(
          {{"kind", "command"}, {"name", "validate_workspace_path"}, {"args", {{"path", 7}}}}),
      (Json{{"error",
             "invalid args `path` for command `validate_workspace_path`: invalid type: "
             "integer `7`, expected a string"}}));
  EXPECT_EQ(web.post_to_shell(Json("not an envelope")),
            (Json{{"error",
                   "malformed message: invalid type: string \"not an envelope\", expected a map "
                   "at line 1 column 17"}}));
  EXPECT_EQ(web.post_value(42), (Json{{"error", "malformed message: expected a JSON text"}}));

  // The title service reaches the window.
  EXPECT_EQ(web.post_to_shell({{"kind", "service"},
                               {"name", "set_title"},
                               {"args", {{"title", "Smoke: test - Pondrel"}}}}),
            (Json{{"ok", nullptr}}));
  EXPECT_TRUE(window_titled(display_, app.pid(), "Smoke: test - Pondrel", 5s));

  // The native pickers open over the window; Escape cancels them and answers null.
  const std::pair<Json, std::string> pickers[] = {
      {{{"kind", "service"}, {"name", "pick_folder"}, {"args", Json::object()}}, "Select Folder"},
      {{{"kind", "service"},
        {"name", "pick_file"},
        {"args", {{"filterName", "Scripts"}, {"extensions", {"sh", "ps1"}}}}},
       "Select File"},
  };
  for (const auto& [message, title] : pickers) {
    SCOPED_TRACE(title);
    auto picked = std::async(std::launch::async, [&] { return web.post_to_shell(message); });
    const auto chooser = window_titled(display_, app.pid(), title, 15s);
    ASSERT_TRUE(chooser);
    display_.press_key(chooser->window, "Escape");
    ASSERT_EQ(picked.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(picked.get(), (Json{{"ok", nullptr}}));
  }

  // Past the loading screen once the engine answers.
  release_engine_probe();
  const Json editor =
      web.send("POST", "/element", Json{{"using", "css selector"}, {"value", ".app-layout"}});
  EXPECT_TRUE(editor.is_object() && !editor.contains("error")) << editor.dump();
  save_screenshot(web, "window-smoke-editor.png");

  // An asynchronous command, answered back on the main thread.
  EXPECT_EQ(web.post_to_shell(
                {{"kind", "command"}, {"name", "check_docker_status"}, {"args", Json::object()}}),
            (Json{{"ok", {{"running", true}, {"engine", "docker"}, {"version", "27.0.1"}}}}));

  // A secure context: the clipboard takes text after a click.
  EXPECT_EQ(web.run_script("return window.isSecureContext;"), true);
  web.run_script(R"(
    const button = document.createElement('button');
    button.id = 'smoke-copy';
    button.textContent = 'copy';
    button.onclick = () => navigator.clipboard.writeText('pondrel smoke').then(
      () => (button.dataset.copied = 'yes'), (e) => (button.dataset.copied = String(e)));
    document.body.append(button);)");
  const Json button =
      web.send("POST", "/element", Json{{"using", "css selector"}, {"value", "#smoke-copy"}});
  ASSERT_TRUE(button.is_object() && button.size() == 1) << button.dump();
  const std::string element = button.begin().value().get<std::string>();
  web.send("POST", "/element/" + element + "/click");
  EXPECT_TRUE(wait_for(5s, [&] {
    return web.run_script("return document.getElementById('smoke-copy').dataset.copied;") == "yes";
  }));

  // Links and new windows lead nowhere: the page stays, and there is one window.
  web.run_script(
      "window.open('https://example.invalid/'); location.href = 'https://example.invalid/';");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(web.send("GET", "/url"), "pondrel://app/");
  EXPECT_EQ(display_.windows_of(app.pid()).size(), 1u);

  // Closing the window (WebDriver's Close Window) ends the process with status 0.
  web.send("DELETE", "/window");
  EXPECT_EQ(app.wait_exit(30s), std::optional<int>(0)) << test::read_file(temp_ / "app.log");
  web.send("DELETE", "");
}

TEST_F(WindowSmoke, ClosingTheWindowEndsTheProcessWithStatusZero) {
  release_engine_probe();
  Child app({PONDREL_UI_PATH}, app_environment(), temp_.path(), temp_ / "app.log");
  const auto window = window_titled(display_, app.pid(), "Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "app.log");
  }
  display_.request_close(window->window);
  EXPECT_EQ(app.wait_exit(30s), std::optional<int>(0)) << test::read_file(temp_ / "app.log");
  EXPECT_EQ(test::read_file(temp_ / "app.log"), "");  // the app logs nothing
}

TEST_F(WindowSmoke, ClosingEndsTheProcessAtOnceWhileACommandStillRuns) {
  // The engine probe the page starts with stays unanswered until long after the close.
  Child app({PONDREL_UI_PATH, workspace_.string()}, app_environment(), temp_.path(),
            temp_ / "app.log");
  const auto window = window_titled(display_, app.pid(), "Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "app.log");
  }
  // The page is up and has asked.
  ASSERT_TRUE(wait_for(15s, [&] { return fs::exists(temp_ / "asked"); }));
  display_.request_close(window->window);
  // Well before the probe's own time limit (10 s) or the stub's answer (a minute).
  EXPECT_EQ(app.wait_exit(6s), std::optional<int>(0)) << test::read_file(temp_ / "app.log");
}

TEST_F(WindowSmoke, BehavesAsADesktopWindowAndQuitsAfterThePendingSave) {
  release_engine_probe();
  const int inspector_port = free_port();
  const int driver_port = free_port();
  Child app({PONDREL_UI_PATH, workspace_.string()},
            app_environment({"PONDREL_AUTOMATION=1", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" +
                                                         std::to_string(inspector_port)}),
            temp_.path(), temp_ / "app.log");
  const auto window = window_titled(display_, app.pid(), "workspace: default - Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "app.log");
  }
  Child driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver_port),
                "--target=127.0.0.1:" + std::to_string(inspector_port)},
               environment_with({}), temp_.path(), temp_ / "webdriver.log");
  WebDriver web(driver_port);
  ASSERT_TRUE(wait_for(20s, [&] { return web.ready(); }));
  web.start_session();
  web.send("POST", "/timeouts", Json{{"implicit", 15000}});

  // The page's alert is the desktop's own dialog, titled with the app's name.
  web.run_script("setTimeout(() => { alert('Hello'); window.smokeAlerted = true; }, 0);");
  const auto alert = window_titled(display_, app.pid(), "Pondrel UI", 15s);
  if (!alert) {
    FAIL() << "no alert window";
  }
  display_.press_key(alert->window, "Return");
  EXPECT_TRUE(wait_for(5s, [&] { return web.run_script("return window.smokeAlerted;") == true; }));

  // Ctrl+Q while an edit waits for its pause: the edit is written, then the app quits.
  const fs::path launch_file = workspace_ / ".pondrel/local/launches/default.conf";
  const Json option =
      web.send("POST", "/element",
               Json{{"using", "css selector"},
                    {"value", R"(select[aria-label="Agent"] option[value="claude"])"}});
  ASSERT_TRUE(option.is_object() && option.size() == 1) << option.dump();
  web.send("POST", "/element/" + option.begin().value().get<std::string>() + "/click");
  display_.press_key(window->window, "q", true);
  EXPECT_EQ(app.wait_exit(15s), std::optional<int>(0)) << test::read_file(temp_ / "app.log");
  EXPECT_NE(test::read_file(launch_file).find("agent claude\n"), std::string::npos);
}

TEST_F(WindowSmoke, TheHeaderBarMenuOpensShortcutsAndAboutAndCtrlNCreatesALaunch) {
  release_engine_probe();
  const int inspector_port = free_port();
  const int driver_port = free_port();
  // With the accessibility bridge: the About dialog's texts are read through it.
  Child app(
      {PONDREL_UI_PATH, workspace_.string()},
      app_environment({"NO_AT_BRIDGE=0", "PONDREL_AUTOMATION=1",
                       "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" + std::to_string(inspector_port)}),
      temp_.path(), temp_ / "app.log");
  const auto window = window_titled(display_, app.pid(), "workspace: default - Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "app.log");
  }

  // F10 opens the primary menu, and the keys after it choose an item there (X delivers them in
  // order): its first item is the shortcuts window, its last About.
  struct Item {
    std::vector<const char*> keys;
    std::string title;
  };
  const Item items[] = {{{"F10", "Return"}, "Shortcuts"},
                        {{"F10", "Up", "Return"}, "About Pondrel UI"}};
  for (const Item& item : items) {
    SCOPED_TRACE(item.title);
    for (const char* key : item.keys) {
      display_.press_key(window->window, key);
    }
    const auto opened = window_titled(display_, app.pid(), item.title, 15s);
    ASSERT_TRUE(opened) << test::read_file(temp_ / "app.log");
    if (item.title == "About Pondrel UI") {
      // The version is shown.
      std::vector<std::string> texts;
      EXPECT_TRUE(wait_for(15s, [&] {
        texts = smoke::accessible_texts(app.pid(), item.title);
        return std::ranges::count(texts, PONDREL_VERSION) == 1;
      })) << testing::PrintToString(texts);
    }
    display_.press_key(opened->window, "Escape");
    EXPECT_TRUE(
        wait_for(15s, [&] { return !window_titled(display_, app.pid(), item.title, 0ms); }));
  }

  // Ctrl+N asks the page for a new launch's name, and the answer creates it.
  Child driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver_port),
                "--target=127.0.0.1:" + std::to_string(inspector_port)},
               environment_with({}), temp_.path(), temp_ / "webdriver.log");
  WebDriver web(driver_port);
  ASSERT_TRUE(wait_for(20s, [&] { return web.ready(); }));
  web.start_session();
  web.send("POST", "/timeouts", Json{{"implicit", 15000}});
  display_.press_key(window->window, "n", true);
  const Json field = web.send(
      "POST", "/element", Json{{"using", "css selector"}, {"value", "dialog input[type=text]"}});
  ASSERT_TRUE(field.is_object() && field.size() == 1) << field.dump();
  const std::string id = field.begin().value().get<std::string>();
  web.send("POST", "/element/" + id + "/value", Json{{"text", "smoke\uE007"}});
  EXPECT_TRUE(window_titled(display_, app.pid(), "workspace: smoke - Pondrel", 15s))
      << web.run_script("return document.body.innerText;");
  EXPECT_TRUE(
      wait_for(15s, [&] { return fs::exists(workspace_ / ".pondrel/local/launches/smoke.conf"); }));
  display_.request_close(window->window);
  EXPECT_EQ(app.wait_exit(15s), std::optional<int>(0)) << test::read_file(temp_ / "app.log");
}

TEST_F(WindowSmoke, ASecondStartHandsItsFolderToTheFirstWindow) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') {
    GTEST_SKIP() << "one instance per session needs a session bus (dbus-run-session)";
  }
  release_engine_probe();
  Child first({PONDREL_UI_PATH, workspace_.string()}, app_environment(), temp_.path(),
              temp_ / "first.log");
  const auto window = window_titled(display_, first.pid(), "workspace: default - Pondrel", 30s);
  if (!window) {
    FAIL() << test::read_file(temp_ / "first.log");
  }

  const fs::path other = temp_ / "other";
  fs::create_directories(other);
  Child second({PONDREL_UI_PATH, "other"}, app_environment(), temp_.path(), temp_ / "second.log");
  EXPECT_EQ(second.wait_exit(15s), std::optional<int>(0)) << test::read_file(temp_ / "second.log");
  EXPECT_TRUE(window_titled(display_, first.pid(), "other: default - Pondrel", 15s));
  // The title can change before the new folder's first launch is written.
  EXPECT_TRUE(
      wait_for(15s, [&] { return fs::exists(other / ".pondrel/local/launches/default.conf"); }));
  EXPECT_EQ(display_.windows_of(first.pid()).size(), 1u);
}

TEST(WindowStart, WithoutADisplayItSaysSoAndFails) {
  test::TempDir temp;
  Child app({PONDREL_UI_PATH},
            environment_with({"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + temp.path().string()}),
            temp.path(), temp / "app.log");
  EXPECT_EQ(app.wait_exit(30s), std::optional<int>(1));
  EXPECT_EQ(test::read_file(temp / "app.log"),
            "pondrel-ui: could not run the application: cannot open a display (is DISPLAY or "
            "WAYLAND_DISPLAY set?)\n");
}

TEST(WindowStart, OptionsAnswerWithoutAWindow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // standard output and error together; a prefix for --help
  };
  const Case cases[] = {
      {{"--version"}, 0, "pondrel-ui " PONDREL_VERSION "\n"},
      {{"--help"}, 0, "Usage: pondrel-ui [OPTION]... [WORKSPACE]\n"},
      {{"--bogus"},
       2,
       "pondrel-ui: unknown option '--bogus'\nTry 'pondrel-ui --help' for more information.\n"},
      // A mistyped folder is named, and nothing else is opened in its place.
      {{"/no/such/folder"},
       1,
       "pondrel-ui: /no/such/folder: no such folder\npondrel-ui: could not run the application: "
       "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    test::TempDir temp;
    std::vector<std::string> argv = {PONDREL_UI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // No display: an option that opened a window would fail differently.
    Child app(argv,
              environment_with({"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + temp.path().string()}),
              temp.path(), temp / "app.log");
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(c.status));
    EXPECT_TRUE(test::read_file(temp / "app.log").starts_with(c.output))
        << test::read_file(temp / "app.log");
    EXPECT_FALSE(fs::exists(temp / ".pondrel"));
  }
}

}  // namespace
}  // namespace pondrel
