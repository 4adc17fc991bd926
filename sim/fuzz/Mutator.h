// Seeded mutation of sample inputs for the fuzz loops: each case is one of
// the samples with a few edits (bytes flipped, spans cut, repeated or
// spliced from another sample, numbers swapped for extreme ones). The same
// seed gives the same cases, so a failure is reproduced by its seed and
// case number.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace sim::fuzz {

struct Options {
  uint64_t seed = 1;
  uint64_t cases = 2000;
};

// --seed N --cases N
inline Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const uint64_t value = std::strtoull(argv[i + 1], nullptr, 0);
    if (key == "--seed") o.seed = value;
    else if (key == "--cases") o.cases = value;
  }
  return o;
}

// The text of every file in `dir` whose name ends in `extension`, in name order.
inline std::vector<std::string> load_samples(const std::string& dir, const std::string& extension) {
  std::vector<std::string> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != extension) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    samples.push_back(text.str());
  }
  std::sort(samples.begin(), samples.end());
  return samples;
}

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : rng_(seed) {}

  size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string mutate(const std::vector<std::string>& samples) {
    std::string s = samples[below(samples.size())];
    const size_t edits = 1 + below(4);
    for (size_t e = 0; e < edits; ++e) edit(s, samples);
    return s;
  }

 private:
  void edit(std::string& s, const std::vector<std::string>& samples) {
    static const char* const kTokens[] = {
        "-1", "0", "4294967296", "18446744073709551616", "1e308", "-0", "0x", "0xFFFFFFFFFFFFFFFFF",
        "null", "true", "[]", "{}", "\"\"", "\"0x1G\"", "[[[[[[[[[[", "}", ",", ":", "\"all\"", "1.5"};
    const size_t at = below(s.size() + 1);
    switch (below(6)) {
      case 0:  // flip a byte
        if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:  // cut a span
        s.erase(at, below(32));
        break;
      case 2: {  // repeat a span
        const std::string span = s.substr(at, below(48));
        s.insert(at, span);
        break;
      }
      case 3: {  // splice from another sample
        const std::string& other = samples[below(samples.size())];
        const size_t from = below(other.size());
        s.insert(at, other.substr(from, below(64)));
        break;
      }
      case 4: {  // replace the number under the cursor by an extreme one
        size_t b = at;
        while (b < s.size() && !std::isdigit(static_cast<unsigned char>(s[b]))) ++b;
        size_t e = b;
        while (e < s.size() && std::isalnum(static_cast<unsigned char>(s[e]))) ++e;
        s.replace(b, e - b, kTokens[below(std::size(kTokens))]);
        break;
      }
      default:  // drop in a token
        s.insert(at, kTokens[below(std::size(kTokens))]);
        break;
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace sim::fuzz
