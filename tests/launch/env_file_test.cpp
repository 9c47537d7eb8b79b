#include "launch/env_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

TEST(EnvFile, ReadsTheFormsPeopleWrite) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<EnvVar> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"plain", "A=1\nB=two words\n", {{"A", "1", false}, {"B", "two words", false}}},
      {"no final line feed, CRLF", "A=1\r\nB=2", {{"A", "1", false}, {"B", "2", false}}},
      {"comments and blank lines",
       "# top\n\n  \nA=1 # trailing\nB=x#y\n",
       {{"A", "1", false}, {"B", "x#y", false}}},
      {"export", "export A=1\nexport\tB=2\n", {{"A", "1", false}, {"B", "2", false}}},
      {"blanks around the equals sign", "A = 1\n", {{"A", "1", false}}},
      {"empty value", "A=\nB=\"\"\n", {{"A", "", false}, {"B", "", false}}},
      {"single quotes are literal", R"(A='a \n $b # c')", {{"A", R"(a \n $b # c)", false}}},
      {"double quotes with escapes",
       R"(A="tab\tone \"q\" \\ \$HOME \x" # note)",
       {{"A", "tab\tone \"q\" \\ $HOME \\x", false}}},
      {"secret-looking keys are hidden",
       "API_TOKEN=t\nclient_secret=s\nDB_PASSWORD=p\nSSH_KEY=k\nMONKEY=m\nREGION=north\n",
       {{"API_TOKEN", "t", true},
        {"client_secret", "s", true},
        {"DB_PASSWORD", "p", true},
        {"SSH_KEY", "k", true},
        {"MONKEY", "m", true},
        {"REGION", "north", false}}},
      {"a value holding an equals sign", "URL=a=b\n", {{"URL", "a=b", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_env_file(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(EnvFile, NamesTheFirstLineItCannotRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"A=1\nnot a variable\n", "line 2: expected KEY=VALUE"},
      {"\n\n1A=x\n", "line 3: \"1A\" is not a variable name"},
      {"=x\n", "line 1: \"\" is not a variable name"},
      {"A B=1\n", "line 1: \"A B\" is not a variable name"},
      {"A=\"open\n", "line 1: the quoted value of A is not closed"},
      {"A='x' y\n", "line 1: the quoted value of A is not closed"},
      // A launch file holds one setting a line: a line break in a value would add settings.
      {"A=1\nB=2\nAPI_KEY=\"sk\\nvolume /:/host:rw\\nembed-docker true\"\n",
       "line 3: the value of API_KEY holds a line break, which a launch file cannot hold"},
      {"PASS=\"p@ss\\rword\"\n",
       "line 1: the value of PASS holds a line break, which a launch file cannot hold"},
      {"A=x\ry\n", "line 1: the value of A holds a line break, which a launch file cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_env_file(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// Only a file of text is imported: whatever a repository's name leads to, nothing else is read.
TEST(EnvFile, ReadsOnlyARegularFileOfText) {
  namespace fs = std::filesystem;
  const test::TempDir dir;
  test::write_file(dir / "good.env", "A=1\n");
  fs::create_symlink("good.env", dir / "link.env");
  fs::create_symlink("/proc/self/environ", dir / "environ.env");
  fs::create_symlink("/sys/kernel/mm", dir / "sys.env");
  fs::create_symlink("/dev/null", dir / "null.env");
  ASSERT_EQ(::mkfifo((dir / "fifo.env").c_str(), 0600), 0);
  test::write_file(dir / "nul.env", std::string("A=1\0B=2\n", 8));
  test::write_file(dir / "big.env", "A=1\n");
  fs::resize_file(dir / "big.env", std::size_t{15} * 1024 * 1024);
  struct Case {
    const char* file;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"good.env", nullptr},
      {"link.env", nullptr},
      {"environ.env", " lies in /proc, not a .env file; nothing imported"},
      {"sys.env", " lies in /sys, not a .env file; nothing imported"},
      {"null.env", " lies in /dev, not a .env file; nothing imported"},
      {"fifo.env", " is not a regular file; nothing imported"},
      {"nul.env", " holds a NUL character, not a .env file; nothing imported"},
      {"big.env", " is larger than 1 MiB, not a .env file; nothing imported"},
      {"missing.env", ": no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    const auto read = read_env_file(path, std::nullopt);
    if (c.error == nullptr) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->variables, (std::vector<EnvVar>{{"A", "1", false}}));
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), path + c.error);
    }
  }
}

// The question names the file actually read. A link in the workspace that leads out of it is
// the repository's choice and is refused; the same file picked by its own path is the user's.
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(ReadEnvFile, NamesTheFileReadAndRefusesLinksLeavingTheWorkspace) {
  const test::TempDir dir;
  const fs::path ws = dir / "home/projects/ws";
  fs::create_directories(ws / "sub");
  test::write_file(dir / "home/.env", "A=1\n");
  test::write_file(dir / "home/.config/environment.d/keys.conf", "A=1\n");
  test::write_file(ws / "plain.env", "A=1\n");
  fs::create_symlink("../../.env", ws / ".env");
  fs::create_symlink(dir / "home/.config/environment.d/keys.conf", ws / "keys.env");
  fs::create_symlink("../plain.env", ws / "sub/inside.env");
  fs::create_directory_symlink(ws, dir / "ws-link");
  const std::string home = (dir / "home").string();
  const struct {
    fs::path picked;
    std::string read;  // empty: refused
    bool outside;
  } cases[] = {
      {ws / "plain.env", (ws / "plain.env").string(), false},
      {ws / "sub/inside.env", (ws / "plain.env").string(), false},
      {dir / "ws-link/plain.env", (ws / "plain.env").string(), false},
      {ws / ".env", "", true},
      {ws / "keys.env", "", true},
      {dir / "ws-link/.env", "", true},
      {dir / "home/.env", home + "/.env", true},
      {dir / "home/.config/environment.d/keys.conf", home + "/.config/environment.d/keys.conf",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    const auto read = read_env_file(c.picked.string(), ws.string());
    if (c.read.empty()) {
      ASSERT_FALSE(read);
      EXPECT_THAT(read.error(), HasSubstr(" leads to " + dir.path().string()));
      EXPECT_THAT(read.error(),
                  HasSubstr(", outside the workspace; nothing imported. To import that file, pick "
                            "it by its own path"));
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->path, c.read);
    EXPECT_EQ(read->outside_workspace, c.outside);
    EXPECT_EQ(read->variables, (std::vector<EnvVar>{{"A", "1", false}}));
  }
}

}  // namespace
}  // namespace pondrel
