/*
 * Checks which workspace is chosen at the start from the arguments, the working directory and the
 * executable's folder. A table of named cases runs through one parameterized test, with a set of
 * made-up folders in place of the disk. The first argument wins if it is a folder; otherwise the
 * working directory is taken, unless it is the executable's own folder. The last test covers the
 * comparison of paths by component on its own.
 */
#include "lib/initial_workspace.h"

#include <gtest/gtest.h>

#include <set>

namespace pondrel {
namespace {

struct CaptureCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  std::optional<std::string> executable_dir;
  // Empty when no workspace is chosen.
  std::string expected;
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const CaptureCase& c, std::ostream* os) {
  *os << c.name;
}

// Folders that "exist" in these cases.
const std::set<std::string> kDirectories = {"/Users/u/proj", "/Users/u/proj/", "proj", "/"};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, PicksTheWorkspace) {
  const CaptureCase& c = GetParam();
  // The set is matched by exact text, which is why it lists the project folder with and without
  // its trailing slash. The working directory need not be in it: "/w" is not, and is still
  // expected as an answer.
  CaptureInputs inputs{c.args, c.working_dir, c.executable_dir,
                       [](const std::string& p) { return kDirectories.contains(p); }};
  EXPECT_EQ(capture_initial_workspace(inputs), c.expected);
}

// Bytes that are not UTF-8 are handled in two ways: in the working directory \xFF becomes the
// replacement character, EF BF BD, while an argument holding it is passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTest,
    ::testing::Values(
        CaptureCase{"ArgumentKeptExactly", {"/Users/u/proj"}, "/x", "/app", "/Users/u/proj"},
        CaptureCase{"TrailingSlashKept", {"/Users/u/proj/"}, "/x", "/app", "/Users/u/proj/"},
        CaptureCase{"RelativeArgumentNotMadeAbsolute", {"proj"}, "/Users/u", "/app", "proj"},
        CaptureCase{"FileArgumentDropped",
                    {"/Users/u/notes.txt"},
                    "/Users/u/proj",
                    "/app",
                    "/Users/u/proj"},
        CaptureCase{"MissingArgumentDropped", {"/no/such/dir"}, "/w", "/app", "/w"},
        CaptureCase{"SecondArgumentNeverLooked", {"/no/such", "/Users/u/proj"}, "/w", "/app", "/w"},
        CaptureCase{"NoArgumentTakesWorkingDir", {}, "/Users/u/proj", "/app", "/Users/u/proj"},
        CaptureCase{"WorkingDirIsExecutableDir", {}, "/app/bin", "/app/bin", ""},
        CaptureCase{"SameFolderComponentWise", {}, "/app//bin/./", "/app/bin", ""},
        CaptureCase{"DotDotNotResolved", {}, "/app/bin/../bin", "/app/bin", "/app/bin/../bin"},
        CaptureCase{"DroppedArgumentThenExecutableDir", {"/nope"}, "/app", "/app", ""},
        CaptureCase{"RootWorkingDir", {}, "/", "/app", "/"},
        CaptureCase{"NoWorkingDir", {}, std::nullopt, "/app", ""},
        CaptureCase{"NoExecutableDir", {}, "/w", std::nullopt, "/w"},
        CaptureCase{"InvalidUtf8WorkingDirReplaced", {}, "/w\xFF", "/app", "/w\xEF\xBF\xBD"},
        CaptureCase{"InvalidUtf8ArgumentCountsAsAbsent", {"proj\xFF"}, "/w", "/app", "/w"},
        CaptureCase{"EmptyArgument", {""}, "/w", "/app", "/w"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(SamePathComponents, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated slashes, a trailing slash and "." make no difference, but ".." is kept as a
  // component, so "/a/b/.." is not "/a". A leading slash counts, and "." equals the empty path
  // because neither has a component left.
  const Case cases[] = {
      {"/a/b", "/a/b/", true},  {"/a//b", "/a/b", true}, {"/a/./b", "/a/b", true},
      {"/a/b/..", "/a", false}, {"a/b", "/a/b", false},  {"/", "//", true},
      {"/a/b", "/a/bc", false}, {".", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path_components(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace pondrel
