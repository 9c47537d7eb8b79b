/*
 * Checks how the app picks its first workspace from a command-line argument, the working directory
 * and the executable's folder. A table of cases goes through capture_initial_workspace, whose two
 * callbacks answer from fixed data here, so the folders on the test machine play no part. The
 * result is a workspace and a problem text, and both are compared. Two plain tests follow, for the
 * component-wise path comparison that the refusal callback also relies on, and for the JSON answer
 * built from AppState.
 */
#include "app/initial_workspace.h"

#include <gtest/gtest.h>

#include <set>

namespace pondrel {
namespace {

// One row: the inputs, then what is expected. std::nullopt means not given, which differs from
// empty text: an empty argument is refused with ": no such folder", while an absent one lets the
// working directory be considered. Rows are filled by position, so the field order matters.
struct CaptureCase {
  const char* name;
  std::optional<std::string> argument;
  std::optional<std::string> working_dir;
  std::optional<std::string> executable_dir;
  std::string expected;
  // Initialized for GCC's missing-field-initializers: most cases leave it out.
  std::string problem = {};  // NOLINT(readability-redundant-member-init)
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const CaptureCase& c, std::ostream* os) {
  *os << c.name;
}

// Folders that "exist" in these cases.
const std::set<std::string> kDirectories = {"/Users/u", "/Users/u/proj", "/Users/u/proj/", "proj",
                                            "/",        "/Users"};
constexpr const char* kHome = "/Users/u";

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, PicksTheWorkspace) {
  const CaptureCase& c = GetParam();
  CaptureInputs inputs{c.argument, c.working_dir, c.executable_dir, kHome,
                       [](const std::string& p) { return kDirectories.contains(p); },
                       // Stands for the real rule: `/`, the home folder and what holds it.
                       [](const std::string& p) -> std::optional<std::string> {
                         // Whole components are compared, so "/Users/u/" matches kHome despite its
                         // slash, while "/Users/u/src" matches none of the three and is allowed.
                         for (const char* refused : {kHome, "/Users", "/"}) {
                           if (same_path_components(p, refused)) {
                             return p + " holds the home folder";
                           }
                         }
                         return std::nullopt;
                       }};
  const CaptureResult result = capture_initial_workspace(inputs);
  // An empty workspace alone does not tell the outcomes apart: a refused argument comes with a
  // reason, a working directory passed over comes with none.
  EXPECT_EQ(result.workspace, c.expected);
  EXPECT_EQ(result.problem, c.problem);
}

// The argument must be a known folder, but the working directory need not be: "/w" is not in
// kDirectories and is still expected back. The case name becomes part of the test name, so it must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTest,
    ::testing::Values(
        CaptureCase{"ArgumentKeptExactly", "/Users/u/proj", "/x", "/app", "/Users/u/proj"},
        CaptureCase{"TrailingSlashKept", "/Users/u/proj/", "/x", "/app", "/Users/u/proj/"},
        CaptureCase{"RelativeArgumentNotMadeAbsolute", "proj", "/Users/u", "/app", "proj"},
        // A named folder that is not there opens nothing, rather than another folder.
        CaptureCase{"FileArgumentRefused", "/Users/u/notes.txt", "/Users/u/proj", "/app", "",
                    "/Users/u/notes.txt: no such folder"},
        CaptureCase{"MissingArgumentRefused", "/no/such/dir", "/w", "/app", "",
                    "/no/such/dir: no such folder"},
        CaptureCase{"EmptyArgumentRefused", "", "/w", "/app", "", ": no such folder"},
        CaptureCase{"InvalidUtf8ArgumentRefused", "proj\xFF", "/w", "/app", "",
                    "proj\xEF\xBF\xBD: not a UTF-8 path"},
        CaptureCase{"NoArgumentTakesWorkingDir", std::nullopt, "/Users/u/proj", "/app",
                    "/Users/u/proj"},
        CaptureCase{"WorkingDirIsExecutableDir", std::nullopt, "/app/bin", "/app/bin", ""},
        CaptureCase{"SameFolderComponentWise", std::nullopt, "/app//bin/./", "/app/bin", ""},
        CaptureCase{"DotDotNotResolved", std::nullopt, "/app/bin/../bin", "/app/bin",
                    "/app/bin/../bin"},
        // Where desktops and Finder start apps: never a workspace by itself.
        CaptureCase{"HomeWorkingDir", std::nullopt, "/Users/u/", "/app", ""},
        CaptureCase{"RootWorkingDir", std::nullopt, "/", "/app", ""},
        // The agent's container would get this app's records and the login files.
        CaptureCase{"HomeNamedOnTheCommandLineIsRefused", kHome, "/w", "/app", "",
                    "/Users/u holds the home folder"},
        CaptureCase{"RootNamedOnTheCommandLineIsRefused", "/", "/w", "/app", "",
                    "/ holds the home folder"},
        CaptureCase{"WorkingDirHoldingHomeIsNotTaken", std::nullopt, "/Users", "/app", ""},
        CaptureCase{"BelowHomeWorkingDir", std::nullopt, "/Users/u/src", "/app", "/Users/u/src"},
        CaptureCase{"NoWorkingDir", std::nullopt, std::nullopt, "/app", ""},
        CaptureCase{"NoExecutableDir", std::nullopt, "/w", std::nullopt, "/w"},
        CaptureCase{"InvalidUtf8WorkingDirReplaced", std::nullopt, "/w\xFF", "/app",
                    "/w\xEF\xBF\xBD"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(SamePathComponents, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // "/a/b" is a text prefix of "/a/bc", yet the second components differ. A ".." is kept as a
  // component, so "/a/b/.." is not "/a", while "." counts for nothing and equals the empty path.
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

TEST(GetInitialWorkspace, AnswersTheCaptureEveryTime) {
  const AppState state("", "/nope: no such folder");
  // The second round would fail if giving the answer once used it up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Json(*get_initial_workspace(state)),
              Json({{"path", ""}, {"problem", "/nope: no such folder"}}));
  }
}

}  // namespace
}  // namespace pondrel
