// Fuzz loop for the platform-description reader: mutated descriptions
// (every sample platform of sim/platforms) must either load or be refused
// with a PlatformError that names the source; nothing else may escape, and
// under the sanitizer build nothing may read or write out of bounds. A
// description that loads must also build a machine.
//   fuzz_platform [--seed N] [--cases N]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Mutator.h"
#include "model/Machine.h"
#include "model/Platform.h"

namespace {

using nlohmann::json;

// Every value node of a document, depth first.
void collect(json& node, std::vector<json*>& out) {
  out.push_back(&node);
  if (node.is_object() || node.is_array())
    for (auto& child : node) collect(child, out);
}

// A structural edit: one value of a valid description replaced by another
// kind of value, an extreme number, or a value taken from elsewhere in it,
// so that the readers behind the syntax see well-formed but wrong input.
std::string mutate_structure(sim::fuzz::Mutator& m, const std::string& sample) {
  json doc = json::parse(sample);
  std::vector<json*> nodes;
  collect(doc, nodes);
  json& target = *nodes[m.below(nodes.size())];
  static const json kValues[] = {-1, 0, 1, 3, 8, 255, 256, 65536, 4294967295u, 4294967296ull, 1.5, -1e300,
                                 "", "0x", "0xFFFFFFFFFF", "-1", "socket9", "all", true, nullptr,
                                 json::array(), json::object(), json::array({-1, 99})};
  switch (m.below(3)) {
    case 0: target = kValues[m.below(std::size(kValues))]; break;
    case 1: target = *nodes[m.below(nodes.size())]; break;
    default:
      if (target.is_object() && !target.empty()) target.erase(std::next(target.begin(), m.below(target.size())).key());
      else if (target.is_array() && !target.empty()) target.erase(m.below(target.size()));
      else target = kValues[m.below(std::size(kValues))];
  }
  return doc.dump(1);
}

}  // namespace

int main(int argc, char** argv) {
  const sim::fuzz::Options options = sim::fuzz::parse_options(argc, argv);
  const std::string dir = SIM_PLATFORMS;
  const std::vector<std::string> samples = sim::fuzz::load_samples(dir, ".json");
  if (samples.empty()) {
    std::fprintf(stderr, "fuzz_platform: no sample descriptions in %s\n", dir.c_str());
    return 2;
  }
  sim::fuzz::Mutator mutator(options.seed);
  uint64_t loaded = 0, refused = 0;
  for (uint64_t n = 0; n < options.cases; ++n) {
    const std::string text =
        mutator.below(2) ? mutator.mutate(samples) : mutate_structure(mutator, samples[mutator.below(samples.size())]);
    try {
      const sim::Platform platform = sim::parse_platform(text, "fuzz.json");
      sim::Machine machine(platform);
      ++loaded;
    } catch (const sim::PlatformError& e) {
      if (std::string(e.what()).rfind("fuzz.json", 0) != 0) {
        std::fprintf(stderr, "case %llu (seed %llu): error does not name the file: %s\n",
                     static_cast<unsigned long long>(n), static_cast<unsigned long long>(options.seed), e.what());
        return 1;
      }
      ++refused;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "case %llu (seed %llu): unexpected %s\n--- input ---\n%s\n",
                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(options.seed), e.what(),
                   text.c_str());
      return 1;
    }
  }
  std::printf("fuzz_platform: %llu cases, %llu loaded, %llu refused\n", static_cast<unsigned long long>(options.cases),
              static_cast<unsigned long long>(loaded), static_cast<unsigned long long>(refused));
  return 0;
}
