// Fuzz loop for the SPD decoders. Mutated SPD files (sim/platforms/dimms)
// must load or be refused with a PlatformError naming the file; mutated
// images (random bytes spliced into real ones) go through the model's
// decoder and the firmware's DIMM rules, which must not fail or read past
// the image, and whose CRCs must agree.
//   fuzz_spd [--seed N] [--cases N]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../sillet/mrc/dimm/DimmRules.h"
#include "../../sillet/mrc/dimm/TechnologyTable.h"
#include "../../sillet/mrc/spd/SpdCrc.h"
#include "Mutator.h"
#include "model/Platform.h"
#include "model/memory/SpdDecode.h"
#include "model/memory/SpdImage.h"

namespace {

int fail(uint64_t n, uint64_t seed, const std::string& what) {
  std::fprintf(stderr, "case %llu (seed %llu): %s\n", static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(seed), what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::fuzz::Options options = sim::fuzz::parse_options(argc, argv);
  const std::string dir = std::string(SIM_PLATFORMS) + "/dimms";
  const std::vector<std::string> samples = sim::fuzz::load_samples(dir, ".spd");
  if (samples.empty()) {
    std::fprintf(stderr, "fuzz_spd: no SPD files in %s\n", dir.c_str());
    return 2;
  }
  std::vector<sim::SpdBytes> images;
  for (const std::string& s : samples) images.push_back(sim::parse_spd_text(s, "sample.spd"));

  sim::fuzz::Mutator mutator(options.seed);
  uint64_t parsed = 0, accepted = 0;
  for (uint64_t n = 0; n < options.cases; ++n) {
    // The text reader.
    const std::string text = mutator.mutate(samples);
    try {
      (void)sim::parse_spd_text(text, "fuzz.spd");
      ++parsed;
    } catch (const sim::PlatformError& e) {
      if (std::string(e.what()).rfind("fuzz.spd", 0) != 0) return fail(n, options.seed, std::string("error does not name the file: ") + e.what());
    } catch (const std::exception& e) {
      return fail(n, options.seed, std::string("unexpected ") + e.what() + "\n--- input ---\n" + text);
    }

    // The decoders on a damaged image.
    sim::SpdBytes image = images[mutator.below(images.size())];
    const size_t edits = 1 + mutator.below(12);
    for (size_t e = 0; e < edits; ++e) image[mutator.below(image.size())] = static_cast<sim::u8>(mutator.below(256));
    if (mutator.below(4) == 0) sim::spd_store_crc(image);
    const sim::SpdDecoded decoded = sim::decode_spd(image);
    (void)decoded;
    const sillet::DimmVerdict verdict = sillet::ClassifyDimm(image.data());
    (void)sillet::DimmTckMin(image.data());
    (void)sillet::RawCardSupported(image[62]);
    (void)sillet::FindTechnology(&sillet::kTechnologyTable[0][0], image.data());
    if (verdict == sillet::DimmVerdict::Accepted) ++accepted;
    const sim::u16 firmware_crc = sillet::SpdCrc16(image.data(), sillet::SpdCrcCoverage(image[0]));
    if (firmware_crc != sim::spd_crc(image)) return fail(n, options.seed, "the firmware and the model disagree on the CRC");
  }
  std::printf("fuzz_spd: %llu cases, %llu files loaded, %llu images accepted\n",
              static_cast<unsigned long long>(options.cases), static_cast<unsigned long long>(parsed),
              static_cast<unsigned long long>(accepted));
  return 0;
}
