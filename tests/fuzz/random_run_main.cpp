// Drives LLVMFuzzerTestOneInput without libFuzzer: seeded random mutations of the seed files
// for a bounded time. Usage: FUZZ_TARGET [--seconds N] [--seed S] SEED_DIR...
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Loads the files of the given folders as seeds, hands each to the target unchanged, then mutates
// copies of them, taken in turn, until the deadline. One Mutator serves the whole run and its
// generator carries over between inputs, so a mutated input depends on the seed number, the order
// of the seeds and the mutations before it. The target's return value is ignored: a failing input
// shows by ending the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Pieces the fuzzed code reacts to: launch file keys and markers, then JSON for arguments.
constexpr std::string_view kTokens[] = {
    "agent ", "agent-args ", "memory ", "cpus ", "gpu ", "embed-docker ", "bind ", "port ",
    "ports ", "volume ", "V ", "profiles ", "profile ", "hac ", "git ", "yc ", "verbose",
    "skip-sandbox-warning ", "apt ", "brew ", "snap ", "env ", "e ", "langs ", "lang ",
    "skip-build", "ncv ", "cache-dirs ", "s ", "log-keep ", "-yolo", "# @hidden", "@hidden", " #",
    "#", "=", ":", ",", "\n", "\r\n", "\r", " ", "\t", "\"\"", "all", "none", "c++", "+",
    "4294967295", "4294967296", "\xC2\xA0", "\xC2\x85", "\xE1\x9A\x80", "\xE2\x80\x83",
    "\xE2\x80\xA8", "\xE2\x80\xAF", "\xE3\x80\x80", "\xE2\x80", "\xFF", std::string_view("\0", 1),
    // JSON
    "{", "}", "[", "]", "null", "true", "\\u0000", "\"workspace\":", "\"name\":", "../"};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  // Applies one to eight steps, each to the result of the one before, so a token just inserted can
  // be cut in half. `seeds` must not be empty: below_size(0) would wrap 0 - 1 to the largest size.
  void mutate(std::string& s, const std::vector<std::string>& seeds) {
    const int steps = below(8) + 1;
    for (int i = 0; i < steps; ++i) {
      switch (below(6)) {
        case 0:  // insert a token
          s.insert(at(s), kTokens[below(static_cast<int>(std::size(kTokens)))]);
          break;
        case 1:  // flip a byte
          if (!s.empty()) {
            s[below_size(s.size())] = static_cast<char>(rng_());
          }
          break;
        case 2:  // erase a run
          if (!s.empty()) {
            const std::size_t from = below_size(s.size());
            // With 10 bytes and from = 7, below_size(3) gives 0 to 2, so one to three bytes go and
            // the run never passes the end.
            s.erase(from, below_size(s.size() - from) + 1);
          }
          break;
        case 3:  // repeat a run
          if (!s.empty()) {
            const std::size_t from = below_size(s.size());
            const std::string run = s.substr(from, below_size(64) + 1);
            s.insert(at(s), run);
          }
          break;
        case 4: {  // splice in part of a seed
          const std::string& other = seeds[below_size(seeds.size())];
          if (!other.empty()) {
            const std::size_t from = below_size(other.size());
            s.insert(at(s), other.substr(from, below_size(256) + 1));
          }
          break;
        }
        default:  // a long line
          s.insert(at(s), std::string(below_size(512), "a #:,=\t"[below(7)]));
          break;
      }
    }
    if (s.size() > 65536) {
      s.resize(65536);
    }
  }

 private:
  // Needs n of at least 1. The distribution's algorithm is left to the standard library, so a seed
  // may give other inputs with another library.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::size_t below_size(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  // One more position than there are bytes: the end counts too, and an empty text gives 0.
  std::size_t at(const std::string& s) { return below_size(s.size() + 1); }

  std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::uint64_t seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      // Any other argument is taken as a folder, even an option left without its value; one that
      // cannot be opened throws and ends the run.
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        seeds.push_back(read_all(entry.path()));
      }
    }
  }
  // One empty seed keeps the modulo in the loop and the splice step valid when no file was found.
  if (seeds.empty()) {
    seeds.emplace_back();
  }

  Mutator mutator(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  for (const std::string& s : seeds) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input = seeds[runs % seeds.size()];
    mutator.mutate(input, seeds);
    // A single input taking this long is a hang.
    ::alarm(10);
    // Each alarm call replaces the one before, so every mutated input gets its own ten seconds;
    // SIGALRM's default action then ends the process.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
  }
  ::alarm(0);
  (void)std::printf("random run: %llu inputs from %zu seeds, seed %llu\n",
                    static_cast<unsigned long long>(runs), seeds.size(),
                    static_cast<unsigned long long>(seed));
  return 0;
}
