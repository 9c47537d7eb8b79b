/*
 * Turns the outcome of one `info` call to each engine into a state, a sentence for people and the
 * commands that may mend it. diagnose_engine gathers the two answers, Docker's on a second thread,
 * and hands them with the socket's group and the platform's fix texts to diagnose_engines, which
 * starts nothing and decides from its arguments alone. Its checks run in order of priority and the
 * first match returns, so moving one changes which engine and which trouble get reported.
 */
#include "engine/engine_diagnosis.h"

#include <future>

#include "engine/engine_status.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

bool mentions(const std::string& text, std::string_view words) {
  return text.find(words) != std::string::npos;
}

// The first line of what an engine said, for the summary.
std::string first_line(const std::string& text) {
  // Trimmed before the cut, or a leading newline would give an empty line: "\nCannot
  // connect\nmore" gives "Cannot connect". Without a newline find returns npos and the whole text
  // is taken.
  const std::string_view trimmed = platform::trim_unicode_whitespace(text);
  return std::string(trimmed.substr(0, trimmed.find('\n')));
}

std::string with_group(std::string text, const std::string& group) {
  if (const auto at = text.find("{group}"); at != std::string::npos) {
    // 7 is the length of "{group}"; only the first one is replaced.
    text.replace(at, 7, group);
  }
  return text;
}

EngineAnswer ask(const std::string& program, const std::vector<std::string>& args) {
  EngineAnswer answer;
  answer.installed = platform::find_program(program).has_value();
  if (!answer.installed) {
    return answer;
  }
  platform::RunOptions options;
  options.time_limit = engine_probe_time_limit;
  options.output_limit = engine_output_limit;
  const auto result = platform::run_process(program, args, options);
  if (!result) {
    answer.error = result.error();
  } else if (result->output_overflow) {
    // Checked before the time limit, so a run with both flags set counts as flooded. `error` stays
    // empty, as the output is not used.
    answer.flooded = true;
  } else if (result->timed_out) {
    answer.error = program + " did not answer within 10 seconds";
  } else {
    // The error text is kept after a success too; diagnose_engines reads it only for an engine
    // that did not answer.
    answer.answered = result->succeeded();
    answer.error = platform::to_utf8_lossy(result->err);
  }
  return answer;
}

// The one command that mends a state, when there is one.
std::vector<EngineFix> mend_with(std::string command) {
  // An empty command means no fix is known; it must give no entry, not one with nothing to run.
  if (command.empty()) {
    return {};
  }
  return {{"To mend it, run:", std::move(command)}};
}

}  // namespace

EngineDiagnosis diagnose_engines(const EngineAnswer& docker, const EngineAnswer& podman,
                                 const std::optional<std::string>& socket_group,
                                 const EngineFixes& fixes) {
  if (docker.answered) {
    return {"running", "docker", "Docker is running.", {}};
  }
  if (podman.answered) {
    return {"podman", "podman", "Podman is running; the launcher uses it in place of Docker.", {}};
  }
  // Ahead of the checks below because a flooded answer has an empty `error` and would pass for a
  // daemon that is merely down.
  for (const auto& [answer, name] : {std::pair{&docker, "docker"}, std::pair{&podman, "podman"}}) {
    if (answer->installed && answer->flooded) {
      return {"stopped",
              name,
              std::string(name) + " info wrote more than " +
                  std::to_string(engine_output_limit / 1024) +
                  " KiB and was stopped; what it said was not read.",
              {}};
    }
  }
  if (docker.installed) {
    // Docker's client says which of the two it is in its own words.
    if (mentions(docker.error, "permission denied")) {
      // The same name goes into the sentence and the command, so the two cannot disagree.
      const std::string group = socket_group.value_or("docker");
      return {"no-permission", "docker",
              "Docker is running, but you may not use its socket: join the \"" + group +
                  "\" group, then log out and back in.",
              mend_with(with_group(fixes.join_group, group))};
    }
    // A run that timed out or did not start lands here too, with its own message after the colon.
    return {"stopped", "docker",
            "Docker is installed but its daemon is not running" +
                (docker.error.empty() ? std::string(".") : ": " + first_line(docker.error)),
            mend_with(fixes.start_docker)};
  }
  // Reached only without Docker: when both are installed, neither answers and neither flooded,
  // Docker's trouble is the one reported.
  if (podman.installed) {
    return {"stopped", "podman",
            "Podman is installed but does not answer" +
                (podman.error.empty() ? std::string(".") : ": " + first_line(podman.error)),
            mend_with(fixes.start_podman)};
  }
  // Either engine will do; Docker first, as the launcher prefers it.
  EngineDiagnosis none{"not-installed",
                       "",
                       "No container engine found: neither Docker nor Podman is installed.",
                       {}};
  for (const auto& [title, command] : {std::pair{"For Docker, run:", &fixes.install_docker},
                                       std::pair{"For Podman, run:", &fixes.install_podman}}) {
    if (!command->empty()) {
      none.fixes.push_back({title, *command});
    }
  }
  if (none.fixes.empty()) {
    none.summary += " Install one from your system's packages.";
  }
  return none;
}

std::expected<EngineDiagnosis, std::string> diagnose_engine() {
  // Both at once: a hanging one costs the time limit once.
  auto docker = std::async(std::launch::async, [] {
    return ask("docker", {"info", "--format", "{{.ServerVersion}}"});
  });
  // Runs on this thread while Docker's call runs on the other; docker.get() then waits for that
  // one and rethrows what it threw.
  const EngineAnswer podman = ask("podman", {"info", "--format", "{{.Version.Version}}"});
  return diagnose_engines(docker.get(), podman, platform::docker_socket_group(),
                          platform::engine_fix_texts());
}

}  // namespace pondrel
