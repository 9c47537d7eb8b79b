/*
 * Tests how the text of a launch file becomes a LaunchConfig, and that what the writer renders
 * reads back as the same record. Table tests pair a text with a function that turns a default
 * record into the expected one, and check_cases compares whole records, so a setting changed by
 * accident fails too. Further tests go through render_launch_file and back, with emptied texts,
 * kept unknown lines and 3000 random records. The helpers for flags, GPU names and language names
 * are also tested on their own.
 */
#include "launch/launch_file_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "launch/launch_file_writer.h"
#include "launch/launch_test_support.h"
#include "platform/utf8.h"

namespace pondrel {
namespace {

// A null expect means that the text has to leave the defaults as they are; otherwise the function
// sets just the fields that differ.
struct ReadCase {
  std::string text;
  std::function<void(LaunchConfig&)> expect;  // applied to the default record
};

// Taking the array by reference lets the compiler deduce N, so a new row is covered without a
// count to keep up to date.
template <std::size_t N>
void check_cases(const ReadCase (&cases)[N]) {
  for (const ReadCase& c : cases) {
    // The rows share one EXPECT_EQ, so the trace is what tells which text failed.
    SCOPED_TRACE("text: " + c.text);
    LaunchConfig expected;
    if (c.expect) {
      c.expect(expected);
    }
    EXPECT_EQ(parse_launch_file(c.text), expected);
  }
}

TEST(ParseLaunchFile, ReadsTheWritersExample) {
  EXPECT_EQ(parse_launch_file(test::kExampleLaunchFile), [] {
    LaunchConfig c = test::example_launch();
    c.ports.pop_back();  // the item without a host is not written
    return c;
  }());
}

TEST(ParseLaunchFile, LinesTrimmingAndComments) {
  // Lines end at a line feed. A carriage return goes away only as white space at the end of a
  // line, so memory 8g\rcpus 4 is one setting with the value 8g\rcpus 4. Unicode white space is
  // trimmed at the ends and also separates key from value. Of two memory lines the later one wins.
  // Keys are case-sensitive and have to match whole, so AGENT and skip-sandbox-warningx count as
  // unknown lines.
  const ReadCase cases[] = {
      {"", nullptr},
      {"# Pondrel launch configuration\n# only comments\n\n", nullptr},
      {"memory 8g\r\ncpus 4\r\n",
       [](LaunchConfig& c) {
         // Whole strings assigned: GCC 12 warns falsely (-Wrestrict) on short literals here.
         c.memory = std::string("8g");
         c.cpus = std::string("4");
       }},
      {"memory 8g", [](LaunchConfig& c) { c.memory = "8g"; }},
      {"memory 1g\nmemory 2g\n", [](LaunchConfig& c) { c.memory = "2g"; }},
      {"\xC2\xA0\xE3\x80\x80 memory\xE2\x80\x83 8g \xE2\x80\xA9\x0B\n",
       [](LaunchConfig& c) { c.memory = "8g"; }},
      {"memory\xC2\xA0"
       "8g",
       [](LaunchConfig& c) { c.memory = "8g"; }},
      {"memory 8g\rcpus 4", [](LaunchConfig& c) { c.memory = "8g\rcpus 4"; }},
      {"#agent claude\n  # agent claude", nullptr},
      {"AGENT claude\nunknown-key x\nAgent claude",
       [](LaunchConfig& c) {
         c.unknown_lines = {"AGENT claude", "unknown-key x", "Agent claude"};
       }},
      {"skip-sandbox-warning true", [](LaunchConfig& c) { c.skip_sandbox_warning = true; }},
      {"skip-sandbox-warningx true\nskip-sandbox-warning-x",
       [](LaunchConfig& c) {
         c.unknown_lines = {"skip-sandbox-warningx true", "skip-sandbox-warning-x"};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, FlagsAndBareKeys) {
  // A bare key reads as if its value were true. That switches a flag on, but a text setting gets
  // the word itself, so memory alone gives the text true. A value that is no accepted spelling
  // switches the flag off, even after an earlier line has set it.
  const ReadCase cases[] = {
      {"verbose", [](LaunchConfig& c) { c.verbose = true; }},
      {"\tverbose \t", [](LaunchConfig& c) { c.verbose = true; }},
      {"verbose yes", [](LaunchConfig& c) { c.verbose = true; }},
      {"verbose True", nullptr},
      {"verbose true\nverbose 0", nullptr},
      {"embed-docker on\nncv 1\ngit yes\nyc true\nskip-build\n",
       [](LaunchConfig& c) {
         // The four accepted spellings occur once each in this text, and skip-build is the bare
         // form.
         c.embed_docker = c.no_cache_volumes = c.git_auth = c.yolo_config = c.skip_build = true;
       }},
      {"memory", [](LaunchConfig& c) { c.memory = "true"; }},
      {"cache-dirs \n", [](LaunchConfig& c) { c.cache_dirs = "true"; }},
      {"agent-args", [](LaunchConfig& c) { c.agent_args = "true"; }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, TrailingComments) {
  // A space followed by # starts a trailing comment, so memory 8g#x keeps its #x. A # at the very
  // start of the value is no comment either: memory #x gives #x. agent-args and env keep such text
  // as part of the value, but the short key e cuts it: e A=x # z gives x, where env would give x #
  // z.
  const ReadCase cases[] = {
      {"memory 8g # more memory", [](LaunchConfig& c) { c.memory = "8g"; }},
      {"memory 8g#x", [](LaunchConfig& c) { c.memory = "8g#x"; }},
      {"memory 8g \t # x # y", [](LaunchConfig& c) { c.memory = "8g"; }},
      {"memory #x", [](LaunchConfig& c) { c.memory = "#x"; }},
      {"verbose true # on", [](LaunchConfig& c) { c.verbose = true; }},
      {"agent-args --x # y #z", [](LaunchConfig& c) { c.agent_args = "--x # y #z"; }},
      {"env A=x#y # z",
       [](LaunchConfig& c) {
         c.env = {{"A", "x#y # z", false}};
       }},
      {"e A=x # z",
       [](LaunchConfig& c) {
         c.env = {{"A", "x", false}};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, HiddenMarker) {
  // The marker stands either at the end of an env line or in a comment line above it. A comment
  // line that merely contains @hidden is enough, and it waits across blank lines, other comments,
  // flags and unknown lines for the next variable. At the end of a line just one marker is cut
  // off, so a value followed by two keeps the first as text.
  const ReadCase cases[] = {
      {"env REGION=north # @hidden",
       [](LaunchConfig& c) {
         c.env = {{"REGION", "north", true}};
       }},
      {"env REGION=north# @hidden",
       [](LaunchConfig& c) {
         c.env = {{"REGION", "north", true}};
       }},
      {"env A=1 # @hidden # @hidden",
       [](LaunchConfig& c) {
         c.env = {{"A", "1 # @hidden", true}};
       }},
      {"# @hidden\nverbose true\nenv A=1",
       [](LaunchConfig& c) {
         c.verbose = true;
         c.env = {{"A", "1", true}};
       }},
      {"# note @hidden here\n\n# other\nunknown x\nenv A=1",
       [](LaunchConfig& c) {
         c.env = {{"A", "1", true}};
         c.unknown_lines = {"unknown x"};
       }},
      {"# @hidden\nenv broken\nenv B=2",
       [](LaunchConfig& c) {
         // The broken env line uses up the waiting marker, so B is not hidden.
         c.env = {{"B", "2", false}};
         c.unknown_lines = {"env broken"};
       }},
      {"# @hidden\nenv\nenv B=2",
       [](LaunchConfig& c) {
         c.env = {{"B", "2", false}};
         c.unknown_lines = {"env"};
       }},
      {"env # @hidden\nenv B=2",
       [](LaunchConfig& c) {
         c.env = {{"B", "2", false}};
         // A marker on an env line without a variable does not pass to the next line; it stays
         // part of the kept text.
         c.unknown_lines = {"env # @hidden"};
       }},
      {"# @hidden\ne A=1 # @hidden",
       [](LaunchConfig& c) {
         c.env = {{"A", "1", true}};
       }},
      {"e A=1 # @hidden",
       [](LaunchConfig& c) {
         // With the short key the marker at the end of the line is an ordinary trailing comment,
         // cut off without hiding the value. A marker line above works for both keys.
         c.env = {{"A", "1", false}};
       }},
      {"env A=1\n# @hidden",
       [](LaunchConfig& c) {
         c.env = {{"A", "1", false}};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, EnvVariables) {
  // The first = ends the name, so A=b=c has the value b=c. Blanks around it are kept on both
  // sides: A B = 1 gives a name ending in a space and a value starting with one. An empty name and
  // an empty value are both accepted.
  const ReadCase cases[] = {
      {"env A=b=c\ne =v\nenv C=",
       [](LaunchConfig& c) {
         c.env = {{"A", "b=c", false}, {"", "v", false}, {"C", "", false}};
       }},
      {"env A B = 1",
       [](LaunchConfig& c) {
         c.env = {{"A B ", " 1", false}};
       }},
      // Kept as it was, for the checks to name and the next save to write back.
      {"env noequals\ne  NO # x",
       [](LaunchConfig& c) {
         c.unknown_lines = {"env noequals", "e  NO # x"};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, PortsAndVolumes) {
  const ReadCase cases[] = {
      {"port 80, 443:8443,,1.2.3.4:8080:80",
       [](LaunchConfig& c) {
         c.ports = {{"80", "80"}, {"443", "8443"}, {"1.2.3.4:8080", "80"}};
       }},
      {"port 1:2:3:4", nullptr},
      {"port 1:2:3:4,5",
       [](LaunchConfig& c) {
         c.ports = {{"5", "5"}};
       }},
      {"port 80\nports 90 # web",
       [](LaunchConfig& c) {
         c.ports = {{"80", "80"}, {"90", "90"}};
       }},
      {"port a: b",
       [](LaunchConfig& c) {
         c.ports = {{"a", " b"}};
       }},
      {"port :80",
       [](LaunchConfig& c) {
         c.ports = {{"", "80"}};
       }},
      {"volume /a:/b",
       [](LaunchConfig& c) {
         c.volumes = {{"/a", "/b", "ro"}};
       }},
      {"V /a:/b:rw:x",
       [](LaunchConfig& c) {
         // Whatever follows the second colon is the mode, further colons included.
         c.volumes = {{"/a", "/b", "rw:x"}};
       }},
      {"volume /a:/b:",
       [](LaunchConfig& c) {
         // A trailing colon gives an empty mode; ro is filled in only when that colon is absent.
         c.volumes = {{"/a", "/b", ""}};
       }},
      {"volume /a", nullptr},
      {"volume /a:/b\nvolume /c:/d:rw",
       [](LaunchConfig& c) {
         c.volumes = {{"/a", "/b", "ro"}, {"/c", "/d", "rw"}};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, ProfilesAndLanguages) {
  // Unlike ports, a later profiles or langs line replaces the earlier one. In a langs list, all
  // ends the reading and clears the languages found so far, because the empty default list already
  // stands for it. Unknown names read before it stay: kotlin,all,swift gives kotlin.
  const ReadCase cases[] = {
      {"profiles a, b ,,c",
       [](LaunchConfig& c) {
         c.profiles = {"a", "b", "c"};
       }},
      {"profile x\nprofiles y", [](LaunchConfig& c) { c.profiles = {"y"}; }},
      {"profiles ,", nullptr},
      {"langs PY, js, Go, python",
       [](LaunchConfig& c) {
         c.langs = {"python", "javascript", "go"};
       }},
      {"langs go,all,rust", nullptr},
      {"langs go,ALL", nullptr},
      // A piece that names no language is kept after the others, for the checks to name.
      {"langs kotlin,NONE,go",
       [](LaunchConfig& c) {
         // none ends the reading like all, but stays in the list as its first entry, so the go
         // after it is not read.
         c.langs = {"none", "kotlin"};
       }},
      {"langs go\nlang kotlin", [](LaunchConfig& c) { c.langs = {"kotlin"}; }},
      {"langs kotlin, go ,Kotlin,kotlin",
       [](LaunchConfig& c) {
         // Known names come first, in lower case and once each. Unknown ones follow with their
         // case kept, so kotlin and Kotlin are two entries and the second kotlin is dropped.
         c.langs = {"go", "kotlin", "Kotlin"};
       }},
      {"langs kotlin,all,swift", [](LaunchConfig& c) { c.langs = {"kotlin"}; }},
      {"langs c#, F#, .NET, TypeScript, C++, golang, c, vb",
       [](LaunchConfig& c) {
         // Eight spellings shrink to four ids, in the order in which each id first appears: c and
         // vb add nothing after C++ and c#.
         c.langs = {"dotnet", "javascript", "cpp", "go"};
       }},
      {"langs java,rust,php,csharp,fsharp,visualbasic",
       [](LaunchConfig& c) {
         c.langs = {"java", "rust", "php", "dotnet"};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, AThousandUnknownLanguagesAreKeptAndMoreCutTheFile) {
  std::string line = "langs go";
  for (std::size_t i = 0; i < kMaxListItems; ++i) {
    line += ",x" + std::to_string(i);
  }
  // Starts out true, so the first call shows that the reader clears it when nothing is cut.
  bool cut = true;
  // The known go does not count towards the limit, which leaves room for kMaxListItems unknown
  // names beside it.
  EXPECT_EQ(parse_launch_file(line, &cut).langs.size(), kMaxListItems + 1);
  EXPECT_FALSE(cut);
  // Of the two added pieces x0 is a duplicate and more is a new name past the limit. The list
  // keeps its size, and cut reports the loss.
  EXPECT_EQ(parse_launch_file(line + ",x0,more", &cut).langs.size(), kMaxListItems + 1);
  EXPECT_TRUE(cut);
}

TEST(ParseLaunchFile, AgentGpuAndLogKeep) {
  // A bare gpu reads as true and so becomes auto, while gpu yes is no known synonym and stays yes.
  // log-keep allows one plus sign and leading zeros, up to 4294967295. A number it cannot read
  // leaves the earlier one in place, so the long last row still ends with 3.
  const ReadCase cases[] = {
      {"agent claude-yolo\nagent gemini",
       [](LaunchConfig& c) {
         // The -yolo ending is cut from the agent and sets the flag. The later agent line replaces
         // the name but does not clear the flag.
         c.agent = "gemini";
         c.yolo = true;
       }},
      {"agent -yolo",
       [](LaunchConfig& c) {
         c.agent = "";
         c.yolo = true;
       }},
      {"agent yolo", [](LaunchConfig& c) { c.agent = "yolo"; }},
      {"gpu 1", [](LaunchConfig& c) { c.gpu = "auto"; }},
      {"gpu no", [](LaunchConfig& c) { c.gpu = "off"; }},
      {"gpu yes", [](LaunchConfig& c) { c.gpu = "yes"; }},
      {"gpu", [](LaunchConfig& c) { c.gpu = "auto"; }},
      {"gpu nvidia", [](LaunchConfig& c) { c.gpu = "nvidia"; }},
      {"log-keep +7", [](LaunchConfig& c) { c.log_keep = 7; }},
      {"log-keep 007", [](LaunchConfig& c) { c.log_keep = 7; }},
      {"log-keep 0", [](LaunchConfig& c) { c.log_keep = 0; }},
      {"log-keep 4294967295", [](LaunchConfig& c) { c.log_keep = 4294967295u; }},
      {"log-keep 3\nlog-keep -1\nlog-keep 4294967296\nlog-keep seven\nlog-keep +\nlog-keep ++1\n"
       "log-keep 1 2\nlog-keep",
       [](LaunchConfig& c) { c.log_keep = 3; }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, AliasesAndTexts) {
  // Package lists and cache-dirs stay one text, with their blanks and commas, and are not split
  // into items.
  const ReadCase cases[] = {
      {"hac rw\napt git\nbrew jq\nsnap yq\ns init.sh\ncpus 4\nbind 0.0.0.0\ncache-dirs a,b",
       [](LaunchConfig& c) {
         c.host_agents_config = "rw";
         c.apt_packages = "git";
         c.brew_packages = "jq";
         c.snap_packages = "yq";
         c.init_script = "init.sh";
         c.cpus = "4";
         c.bind = "0.0.0.0";
         c.cache_dirs = "a,b";
       }},
      {"apt-packages git curl\nbrew-packages a\nsnap-packages b\nscript x.sh",
       [](LaunchConfig& c) {
         c.apt_packages = "git curl";
         c.brew_packages = "a";
         c.snap_packages = "b";
         c.init_script = "x.sh";
       }},
  };
  check_cases(cases);
}

// "" stands for the empty text, for exactly the six texts whose default is not empty.
TEST(ParseLaunchFile, QuotedEmptyText) {
  // A bare key reads as the word true, so an empty text needs a spelling of its own. Just the
  // exact pair of quotes counts: a quoted x and a run of three quotes are kept as they are. Where
  // the default is already empty, as for apt, the two quotes are ordinary text, and so they are in
  // an env value.
  const ReadCase cases[] = {
      {"agent \"\"", [](LaunchConfig& c) { c.agent = ""; }},
      {"agent claude-yolo\nagent \"\"",
       [](LaunchConfig& c) {
         c.agent = "";
         c.yolo = true;
       }},
      {"memory \"\"\ncpus \"\"\nbind \"\"",
       [](LaunchConfig& c) { c.memory = c.cpus = c.bind = ""; }},
      {"host-agents-config \"\"", [](LaunchConfig& c) { c.host_agents_config = ""; }},
      {"hac \"\"", [](LaunchConfig& c) { c.host_agents_config = ""; }},
      {"cache-dirs \"\" # overlays off", [](LaunchConfig& c) { c.cache_dirs = ""; }},
      {"memory \"x\"", [](LaunchConfig& c) { c.memory = "\"x\""; }},
      {"memory \"\"\"", [](LaunchConfig& c) { c.memory = "\"\"\""; }},
      {"apt \"\"\nagent-args \"\"\nscript \"\"",
       [](LaunchConfig& c) { c.apt_packages = c.agent_args = c.init_script = "\"\""; }},
      {"env A=\"\"",
       [](LaunchConfig& c) {
         c.env = {{"A", "\"\"", false}};
       }},
  };
  check_cases(cases);
}

TEST(ParseLaunchFile, EmptiedTextsSurviveASaveAndReload) {
  // The agent line carries the yolo flag too, so an emptied agent is tried with and without it.
  for (const bool yolo : {false, true}) {
    LaunchConfig config;
    config.yolo = yolo;
    config.agent = config.memory = config.cpus = config.bind = "";
    config.host_agents_config = config.cache_dirs = "";
    EXPECT_EQ(parse_launch_file(render_launch_file(config)), config);
  }
}

// A newer launcher's options survive a save by this app: kept in file order, written back after
// the known settings; known settings are written as always.
TEST(ParseLaunchFile, UnknownLinesSurviveASave) {
  struct RoundTrip {
    std::string text;
    // The ends are trimmed but the inside is not, so shm-size keeps its two blanks and its
    // comment.
    std::vector<std::string> kept;
    std::string rendered;  // after the two header lines
  };
  // The place of a kept line among the known settings is not preserved: env NOEQUALS comes first
  // in the text and is written last. Known settings are written in normal form, so langs kotlin,go
  // becomes langs go,kotlin.
  const RoundTrip cases[] = {
      {"future-opt 1\nmemory 8g\n  shm-size  2g # big \nverbose\nX",
       {"future-opt 1", "shm-size  2g # big", "X"},
       "memory 8g\nverbose true\nfuture-opt 1\nshm-size  2g # big\nX\n"},
      {"# @hidden\nnew-key\nenv A=1", {"new-key"}, "# @hidden\nenv A=1\nnew-key\n"},
      {"a-key-longer-than-twenty-bytes v\n",
       {"a-key-longer-than-twenty-bytes v"},
       "a-key-longer-than-twenty-bytes v\n"},
      {"env NOEQUALS\nenv A=1\nlangs kotlin,go",
       {"env NOEQUALS"},
       "env A=1\nlangs go,kotlin\nenv NOEQUALS\n"},
  };
  // A default record renders to the header alone, so its text serves as the start of each expected
  // file.
  const std::string header = render_launch_file(LaunchConfig{});
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const LaunchConfig read = parse_launch_file(c.text);
    EXPECT_EQ(read.unknown_lines, c.kept);
    const std::string written = render_launch_file(read);
    EXPECT_EQ(written, header + c.rendered);
    // The written text has to give the same record again, or a second save could lose or move
    // lines.
    EXPECT_EQ(parse_launch_file(written), read);
  }
}

TEST(RenderLaunchFile, KeptLinesThatWouldNotReadBackAreLeftOut) {
  LaunchConfig config;
  // On reading, an empty line and a comment would be skipped, and a line feed would break one
  // entry into two. An entry with a carriage return inside is left out as well.
  config.unknown_lines = {"", "# a comment", "two\nlines", "cr\rhere", "kept 1"};
  EXPECT_EQ(render_launch_file(config), render_launch_file(LaunchConfig{}) + "kept 1\n");
}

TEST(ParseFlag, OnlyFourSpellingsAreTrue) {
  // The match is exact, without folding case or trimming, so True and a true after a blank are
  // both false.
  for (const char* yes : {"1", "on", "yes", "true"}) {
    EXPECT_TRUE(parse_flag(yes)) << yes;
  }
  for (const char* no : {"True", "0", "off", "no", "false", "", "y", "TRUE", " true"}) {
    EXPECT_FALSE(parse_flag(no)) << no;
  }
}

TEST(NormalizeGpu, MapsSynonyms) {
  // A value outside the table comes back unchanged, case included. yes and on are such values,
  // although parse_flag accepts both.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "off"},   {"no", "off"},    {"off", "off"},   {"false", "off"},
      {"1", "auto"},  {"true", "auto"}, {"auto", "auto"}, {"nvidia", "nvidia"},
      {"amd", "amd"}, {"yes", "yes"},   {"on", "on"},     {"Auto", "Auto"},
      {"", ""}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalize_gpu(in), out) << in;
  }
}

TEST(NormalizeLanguage, TableAndUnknowns) {
  EXPECT_EQ(normalize_language("C++"), "cpp");
  EXPECT_EQ(normalize_language("VisualBasic"), "dotnet");
  EXPECT_EQ(normalize_language("GoLang"), "go");
  // none and all mean something in a langs line but are not languages, so the reader has to treat
  // them apart from this lookup. The name is not trimmed here: c is known, c with a blank is not.
  for (const char* unknown : {"", "none", "all", "kotlin", "visualbasicx", "c ", "py3"}) {
    EXPECT_FALSE(normalize_language(unknown)) << unknown;
  }
}

// Random records within the limits the format can carry: render, parse, compare.
class RecordGenerator {
 public:
  explicit RecordGenerator(std::uint32_t seed) : rng_(seed) {}

  // Draws field by field, often choosing between a random text and the default, so written and
  // omitted settings mix in one file. unknown_lines stays empty.
  LaunchConfig record() {
    LaunchConfig c;
    // An agent ending in -yolo is ruled out, because a-yolo would come back as the agent a with
    // the flag set.
    c.agent = maybe(text(kPlain, not_yolo), "bash");
    c.yolo = coin();
    c.agent_args = maybe(text(kWithComment), "");
    c.memory = maybe(text(kPlain), "auto");
    c.cpus = maybe(text(kPlain), "auto");
    // These are values that normalize_gpu leaves alone; a 0 would come back as off.
    c.gpu = pick({"off", "auto", "nvidia", "amd"});
    c.embed_docker = coin();
    c.bind = maybe(text(kPlain), "127.0.0.1");
    for (int n = count(); n > 0; --n) {
      std::string container = text(kNoColon, non_empty);
      // The host equals the container, is a text of its own, or is two texts joined by a colon. As
      // no part holds a colon or comma, an item has at most the three parts the reader accepts.
      std::string host = coin() ? container
                                : (coin() ? text(kNoColon, non_empty) + ":" : std::string()) +
                                      text(kNoColon, non_empty);
      c.ports.push_back({std::move(host), std::move(container)});
    }
    for (int n = count(); n > 0; --n) {
      // Source and destination must not hold a colon, but the mode may, since the reader takes the
      // rest of the line for it. An empty mode has to come back empty and not as ro.
      c.volumes.push_back(
          {text(kNoColon, non_empty), text(kNoColon, non_empty), coin() ? "" : text(kPlain)});
    }
    for (int n = count(); n > 0; --n) {
      c.profiles.push_back(text(kNoColon, non_empty));
    }
    c.host_agents_config = maybe(text(kPlain), "ro");
    c.git_auth = coin();
    c.yolo_config = coin();
    c.verbose = coin();
    c.skip_sandbox_warning = coin();
    c.apt_packages = maybe(text(kPlain), "");
    c.brew_packages = maybe(text(kPlain), "");
    c.snap_packages = maybe(text(kPlain), "");
    for (int n = count(); n > 0; --n) {
      // The name must not hold =, because the first one ends it. The value may hold more of them,
      // and also a space followed by #.
      c.env.push_back({text(kEnvKey, non_empty), coin() ? "" : text(kWithComment), coin()});
    }
    c.langs = langs();
    c.skip_build = coin();
    c.no_cache_volumes = coin();
    c.cache_dirs = maybe(text(kPlain), "node_modules");
    c.init_script = maybe(text(kPlain), "");
    // The engine yields 32-bit values, so the cast loses nothing and the other half of the records
    // draws from the full range.
    c.log_keep = coin() ? 10 : static_cast<std::uint32_t>(rng_());
    return c;
  }

 private:
  // Pieces texts are built from: inner blanks, "#", separators, multi-byte and white space
  // characters that only matter at the ends.
  static constexpr std::string_view kCommon[] = {"a",
                                                 "Z",
                                                 "0",
                                                 "-",
                                                 "_",
                                                 ".",
                                                 "/",
                                                 "@",
                                                 "\"",
                                                 "\xC3\xA9",
                                                 "\xE2\x80\x94",
                                                 "\xE6\x97\xA5",
                                                 " ",
                                                 "\t",
                                                 "#",
                                                 "=",
                                                 "\xC2\xA0",
                                                 "\xE2\x80\xA8",
                                                 "\x01",
                                                 "yolo",
                                                 "true",
                                                 "all"};
  // Which characters a text may hold depends on its line: kPlain is for settings that lose a
  // trailing comment, kWithComment for values that keep one, kNoColon for items split at colons
  // and commas, and kEnvKey for the name before the =.
  enum Alphabet { kPlain, kWithComment, kNoColon, kEnvKey };

  static bool non_empty(std::string_view s) { return !s.empty(); }
  static bool not_yolo(std::string_view s) { return !s.ends_with("-yolo"); }

  static bool fits(Alphabet alphabet, std::string_view s) {
    // White space at the ends is trimmed on reading, and two quotes alone can stand for the empty
    // text, so neither is sure to come back as it was.
    if (platform::trim_unicode_whitespace(s) != s || s == "\"\"") {
      return false;
    }
    switch (alphabet) {
      case kPlain:
        // Just a space before # is ruled out. A letter or a tab before it may stay, as neither
        // starts a comment.
        return s.find(" #") == std::string_view::npos;
      case kNoColon:
        return s.find(" #") == std::string_view::npos &&
               s.find_first_of(":,") == std::string_view::npos;
      case kWithComment:
        // The reader would cut this marker from the end of an env value and hide the variable. The
        // present pieces cannot spell it; the check keeps the rule should others be added.
        return s.find("# @hidden") == std::string_view::npos;
      case kEnvKey:
        return s.find("# @hidden") == std::string_view::npos &&
               s.find('=') == std::string_view::npos;
    }
    return false;
  }

  // Builds a candidate from up to eight pieces and starts over until one fits, so a rule that no
  // candidate can meet would loop forever. The result may be empty unless extra forbids it.
  std::string text(Alphabet alphabet, bool (*extra)(std::string_view) = nullptr) {
    for (;;) {
      std::string out;
      const int pieces = std::uniform_int_distribution<int>(0, 8)(rng_);
      for (int i = 0; i < pieces; ++i) {
        out += kCommon[std::uniform_int_distribution<std::size_t>(0, std::size(kCommon) - 1)(rng_)];
        // Two coins give a chance of one in four.
        if (alphabet == kWithComment && coin() && coin()) {
          out += " # ";
        }
        // kCommon holds no colon or comma, so they enter here, and are withheld from kNoColon
        // because fits would reject the text.
        if (alphabet != kNoColon && coin() && coin()) {
          out += coin() ? ":" : ",";
        }
      }
      if (fits(alphabet, out) && (extra == nullptr || extra(out))) {
        return out;
      }
    }
  }
  // Draws one of three shapes that the reader leaves as they are: an empty list, none alone, or
  // distinct ids in normal form.
  std::vector<std::string> langs() {
    switch (std::uniform_int_distribution<int>(0, 2)(rng_)) {
      case 0:
        return {};
      case 1:
        return {"none"};
      default: {
        std::vector<std::string> ids = {"dotnet",     "cpp", "go",     "java",
                                        "javascript", "php", "python", "rust"};
        std::shuffle(ids.begin(), ids.end(), rng_);
        // The ids are shuffled first, so the cut keeps a random selection in random order. At
        // least one stays, since an empty list is a case of its own.
        ids.resize(std::uniform_int_distribution<std::size_t>(1, ids.size())(rng_));
        return ids;
      }
    }
  }

  bool coin() { return (rng_() & 1u) != 0; }
  int count() { return std::uniform_int_distribution<int>(0, 3)(rng_); }
  // The caller has drawn value before the coin is tossed, so the engine has moved on by that text
  // even when the fallback is returned.
  std::string maybe(const std::string& value, const char* fallback) {
    return coin() ? value : fallback;
  }
  std::string pick(std::initializer_list<const char*> values) {
    return *(values.begin() +
             std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng_));
  }

  // One engine feeds all draws, so a draw added to or moved within record changes what is
  // generated after it.
  std::mt19937 rng_;
};

TEST(ParseLaunchFile, RenderedRecordsReadBack) {
  // The fixed seed repeats the same records on each run with the same standard library, so a
  // failing record number can be looked up again.
  RecordGenerator generate(20240611);
  for (int i = 0; i < 3000; ++i) {
    const LaunchConfig record = generate.record();
    const std::string text = render_launch_file(record);
    const LaunchConfig back = parse_launch_file(text);
    // A plain comparison lets the failure show the rendered file, and the return stops at the
    // first bad record instead of reporting up to 3000.
    if (back != record) {
      ADD_FAILURE() << "record " << i << " did not read back; its file:\n" << text;
      return;
    }
  }
}

}  // namespace
}  // namespace pondrel
