// The memory discovery list the module leaves at 0x1025D1 (38,631 bytes),
// as the checks and the runner read it: by the offsets of the interface
// with the host firmware, never through the firmware's own structures.
//
// Header: byte 0 init mode, byte 1 number of hub records, then four hub
// records of 9,656 bytes from byte 7. Hub record: id, number of branch
// records, u32 status, then two branch records of 4,825 bytes from +6.
#pragma once

#include <cstring>
#include <stdexcept>
#include <vector>

#include "model/Machine.h"

namespace sim {

class DiscoveryListBytes {
 public:
  static constexpr u32 kAddress = 0x1025D1, kSize = 38631;
  static constexpr u32 kMode = 0, kNumOfHubs = 1, kHubs = 7, kHubSize = 9656, kMaxHubs = 4;
  // Hub record.
  static constexpr u32 kHubId = 0, kNumOfBr = 1, kHubStatus = 2, kBranches = 6, kBranchSize = 4825;
  // Branch record.
  static constexpr u32 kStepping = 1, kBranchId = 2, kNumOfDimms = 3, kFrequency = 7, kMbType = 8, kCpuType = 10,
                       kStatus = 14, kRows = 18, kRowSize = 40, kMaxRows = 4;
  static constexpr u32 kIdent = 178, kIdentRow = 50, kIdentChannel = 25, kIdentSize = 25;
  static constexpr u32 kWarningLog = 2739, kWarningMax = 33;
  static constexpr u32 kSpdImages = 2875, kSpdChannel = 608, kSpdPosition = 152;
  // DIMM row record (40 bytes).
  static constexpr u32 kValid = 0, kFailed = 1, kFailureType = 2, kRowNumber = 3, kAddressing = 4, kOrganisation = 5,
                       kRanks = 8, kVendor = 20, kManufacturer = 24, kSerial = 32;

  explicit DiscoveryListBytes(std::vector<u8> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < kSize) throw std::invalid_argument("discovery list shorter than 38631 bytes");
  }
  // The list in the model's system memory (no processor access).
  static DiscoveryListBytes read(const Machine& m);

  u8 byte(u32 offset) const { return bytes_.at(offset); }
  u16 word(u32 offset) const { return u16(byte(offset) | byte(offset + 1) << 8); }
  u32 dword(u32 offset) const { return u32(word(offset)) | u32(word(offset + 2)) << 16; }
  // For tests that break a list on purpose.
  std::vector<u8>& bytes() { return bytes_; }

  int num_hubs() const { return byte(kNumOfHubs); }
  u32 hub(int h) const { return kHubs + kHubSize * u32(h); }
  // The hub record of a socket among the counted ones; -1 when none.
  int hub_of_socket(int socket) const {
    for (int h = 0; h < num_hubs() && h < int(kMaxHubs); ++h)
      if (byte(hub(h) + kHubId) == socket) return h;
    return -1;
  }
  u32 branch(int h, int b) const { return hub(h) + kBranches + kBranchSize * u32(b); }
  // Bit 2s + b clear for each branch whose record reports a failure after
  // discovery (its memory is not installed); a socket without a record
  // keeps its bits.
  unsigned working_nodes() const {
    unsigned working = 0xFF;
    for (int s = 0; s < 4; ++s) {
      const int h = hub_of_socket(s);
      if (h < 0) continue;
      for (int b = 0; b < 2; ++b)
        if (dword(branch(h, b) + kStatus) != 0) working &= ~(1u << (2 * s + b));
    }
    return working;
  }
  u32 row(u32 branch_record, int k) const { return branch_record + kRows + kRowSize * u32(k); }
  // The 25 identification bytes of row entry k, SMI channel c.
  u32 ident(u32 branch_record, int k, int c) const {
    return branch_record + kIdent + kIdentRow * u32(k) + kIdentChannel * u32(c);
  }
  // SPD byte n of the DIMM at position p = 2 * ddr + slot on SMI channel c.
  u8 spd(u32 branch_record, int c, int p, int n) const {
    return byte(branch_record + kSpdImages + kSpdChannel * u32(c) + kSpdPosition * u32(p) + u32(n));
  }

 private:
  std::vector<u8> bytes_;
};

}  // namespace sim
