// Burn figures: one full burn of an image onto a blank CD-R in the writer
// model, through the real burn sequence and pass-through layer. Reports the
// SCSI commands and bytes per burn and the host time the layer spends.
//   bench_burn_run [MEGABYTES]   (default 650: a full 74-minute disc)
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cd/BurnSequence.h"
#include "cd/tests/ModelHost.h"
#include "tests/mmc/MmcWriter.h"

int main(int argc, char** argv) {
  const unsigned long megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 650;
  const std::string path = "burn-bench.iso";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 2;
    std::vector<char> chunk(1 << 20);
    for (unsigned long i = 0; i < megabytes; ++i) {
      for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = static_cast<char>(i + j / 2048);
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
  }
  mmc::MmcWriter writer({.capacityBlocks = 360000});
  writer.Insert(mmc::Medium::BlankCdr);
  ModelHost host;
  host.drives.push_back({'E', &writer});
  BurnThreadParams params{nullptr, nullptr, 'E', path.c_str()};

  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  const unsigned result = BurnThread(&params);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::remove(path.c_str());

  const mmc::Counters& c = writer.Stats();
  const double size = static_cast<double>(megabytes) * (1 << 20);
  std::printf("burn of %lu MiB: result %u\n", megabytes, result);
  std::printf("  SCSI commands      %llu (%llu WRITE (10), at most %u bytes each)\n",
              static_cast<unsigned long long>(c.commands),
              static_cast<unsigned long long>(c.writeCommands), c.largestWrite);
  std::printf("  bytes to drive     %llu\n", static_cast<unsigned long long>(c.bytesOut));
  std::printf("  bytes from drive   %llu\n", static_cast<unsigned long long>(c.bytesIn));
  std::printf("  host time          %.3f s elapsed, %.3f s CPU (image file read included)\n",
              seconds, cpu);
  std::printf("  time at 52x (7.8 MB/s) would be %.0f s\n", size / 7.8e6);
  return result == 1 && writer.DiscImage().size() == size ? 0 : 1;
}
