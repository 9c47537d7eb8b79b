/*
 * Gives tests a private folder, a temporary environment setting, whole-file access and shell runs.
 * The guards undo their change in the destructor, so guards on the same variable must end in
 * reverse order of creation, as locals do. run_program captures output in files of its own TempDir
 * and reads them before that folder goes.
 */
#include "support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pondrel::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pondrel-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so afterwards `pattern` holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without permissions behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before setenv, which may invalidate getenv's pointer. A variable set to "" is restored
  // as empty, not unset.
  if (const char* old = std::getenv(name_.c_str())) {
    old_ = old;
  }
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

RunOutput run_program(const std::string& command_line) {
  TempDir dir;
  const std::string out_path = (dir / "out").string();
  const std::string err_path = (dir / "err").string();
  // These redirections come last and so override an earlier "<" on the same command.
  const std::string full = command_line + " >'" + out_path + "' 2>'" + err_path + "' </dev/null";
  const int raw = std::system(full.c_str());
  RunOutput result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // it's becomes 'it'\''s': close, escaped quote, reopen.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

}  // namespace pondrel::test
