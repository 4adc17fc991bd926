// The node memory map the module leaves at 0x100000 (9,681 bytes), as the
// checks and the runner read it: by the offsets of the interface with the
// host firmware, never through the firmware's own structures.
//
// Eight node records of 954 bytes from 0 (index socket x 2 + branch), the
// SAD table (69-byte entries) from 0x1DD0, then the totals.
#pragma once

#include <stdexcept>
#include <vector>

#include "model/Machine.h"

namespace sim {

// Bytes of the model's physical memory as the first socket that decodes DRAM
// would read them (DRAM cells in [1 MiB, TOLM) once decoding is on, the flat
// memory elsewhere), without a processor access or time; 0xFF where
// nothing answers.
std::vector<u8> physical_bytes(const Machine& m, u32 address, u32 length);

class SystemMemoryBytes {
 public:
  static constexpr u32 kAddress = 0x100000, kSize = 9681;
  static constexpr u32 kNodes = 8, kNodeSize = 954;
  static constexpr u32 kSadTable = 0x1DD0, kSadSize = 69, kSadRoom = 26;
  static constexpr u32 kHemisphere = 0x24D9, kSadCount = 0x24DA, kUsable = 0x24DB, kTotal = 0x24DF;
  static constexpr u32 kMirrorReserved = 0x24E3, kSpareReserved = 0x24E5;
  // Node record.
  static constexpr u32 kNodeId = 0x00, kTadCount = 0x07, kMapCount = 0x08, kNodeTotal = 0x1A, kNodeUsable = 0x1C,
                       kTadTable = 0xAA, kTadSize = 49, kTadRoom = 16;
  // TAD entry.
  static constexpr u32 kTadEid = 0x01, kTadMap = 0x03, kTadWays = 0x04, kTadNodeId = 0x05, kTadGb = 0x07,
                       kTadLba = 0x15, kTadSba = 0x1D, kTadNlbImage = 0x25, kTadLimitImage = 0x29,
                       kTadMapImage = 0x2D;
  // SAD entry.
  static constexpr u32 kSadAttr = 0x02, kSadWays = 0x03, kSadGb = 0x07, kSadNxm = 0x09, kSadBase = 0x0D,
                       kSadTargets = 0x15;

  explicit SystemMemoryBytes(std::vector<u8> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < kSize) throw std::invalid_argument("node memory map shorter than 9681 bytes");
  }
  // The map as it stands in the model's physical memory: through the DRAM
  // decoders once the store is switched on (no processor access, no time).
  static SystemMemoryBytes read(const Machine& m);

  u8 byte(u32 offset) const { return bytes_.at(offset); }
  u16 word(u32 offset) const { return u16(byte(offset) | byte(offset + 1) << 8); }
  u32 dword(u32 offset) const { return u32(word(offset)) | u32(word(offset + 2)) << 16; }
  u64 qword(u32 offset) const { return u64(dword(offset)) | u64(dword(offset + 4)) << 32; }
  std::vector<u8>& bytes() { return bytes_; }
  const std::vector<u8>& bytes() const { return bytes_; }

  u32 node(int n) const { return kNodeSize * u32(n); }
  u32 tad(int n, int j) const { return node(n) + kTadTable + kTadSize * u32(j); }
  u32 sad(int i) const { return kSadTable + kSadSize * u32(i); }
  int sad_count() const { return byte(kSadCount); }
  int usable_gb() const { return word(kUsable); }
  bool hemisphere() const { return byte(kHemisphere) != 0; }

 private:
  std::vector<u8> bytes_;
};

}  // namespace sim
