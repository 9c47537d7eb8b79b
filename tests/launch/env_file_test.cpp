#include "launch/env_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pondrel
