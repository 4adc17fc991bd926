// The memory buffers' side of the platform description: per branch the
// buffer type, per buffer (SMI channel) its identity, the status bytes the
// firmware reads as truth, and its faults. Keys: sim/README.md, "Memory:
// buffers".
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "../Types.h"

namespace sim {

enum class BufferType : u8 { MB1 = 1, MB2 = 2 };

// Where the hidden training eyes of a buffer's DIMMs sit.
enum class EyePlacement : u8 {
  Inside,  // around the values the firmware starts its training steps from
  Random,  // drawn from the description's seed
};

// Where an eye is missing: a rank on which a training step can never pass
// (-1 in ddr, slot or rank: every one).
struct NoEyeFault {
  int step = 0;  // 1, 2, 4 or 8
  int ddr = -1, slot = -1, rank = -1;
  bool covers(int d, int s, int r) const {
    return (ddr < 0 || ddr == d) && (slot < 0 || slot == s) && (rank < 0 || rank == r);
  }
};

// Eye truth the description sets instead of the placement's draw. Values
// per strobe (0-17); a key given as one number sets every strobe.
struct RankEyeOverride {
  std::optional<std::array<int, 18>> rc, rh, wl, tc, th, rt;
};
struct EyeOverrides {
  std::array<std::optional<int>, 2> l0{};         // per DDR port: RdCasLatency the round trip is measured at
  std::array<std::optional<int>, 4> cmd_start{};  // per DIMM (ddr * 2 + slot): command clock window
  std::array<std::optional<int>, 4> cmd_width{};
  std::array<RankEyeOverride, 16> rank{};         // ddr * 8 + slot * 4 + rank
};

struct BufferFaults {
  bool held_in_reset = false;    // the reset line never releases the buffer
  bool fifo_reset_stuck = false; // 0x2000407C bit 14 never clears
  bool scan_wedged = false;      // every pad scan engine stays busy for ever
  bool dcal_busy_stuck = false;  // the DRAM command unit's busy bit never clears
  int cke_glitch = 0;            // this many DRAM commands drop their clock enable (-1: every one)
  bool fsm_never_done = false;   // the training state machine never reports done
  u8 auto_refresh_lost = 0;      // DDR ports (bit n: port n) whose auto-refresh bit does not stay set
  std::vector<NoEyeFault> no_eye;  // ranks with no eye for a training step
};

struct BufferDesc {
  // Present when the branch has a DIMM, unless the description says.
  std::optional<bool> present;
  BufferType type = BufferType::MB2;         // per branch: both buffers of a branch share it
  std::optional<u32> identification;         // function 0 register 0 (default by type)
  std::optional<u8> revision;                // function 0 register 8 byte 0 (default by type)
  u8 lai_status = 0;                         // 0x1000105C: logic-analyser interposer status
  u8 parity_status = 0xFF;                   // 0x10001089: 0xF in each nibble = no parity error
  EyePlacement eyes = EyePlacement::Inside;
  u64 eyes_seed = 1;           // draws of both placements
  EyeOverrides eye_overrides;  // truth the description fixes
  // Output clamp comparator: buffer-wide field 39 bit 5 reads 1 while the
  // code in field 35 bits 6:4 is below this (8: it never clears).
  u8 clamp_threshold = 4;
  BufferFaults faults;

  static constexpr u32 kMb2Identification = 0x08818086;
  static constexpr u32 kMb1Identification = 0x03818086;  // bits 19:16 the stepping
  static constexpr u8 kMb2Revision = 0x01;
  static constexpr u8 kMb1Revision = 0x20;
  u32 identification_word() const {
    return identification ? *identification
                          : (type == BufferType::MB1 ? kMb1Identification : kMb2Identification);
  }
  u8 revision_byte() const {
    return revision ? *revision : (type == BufferType::MB1 ? kMb1Revision : kMb2Revision);
  }
};

// One buffer per SMI channel: index (socket * 2 + branch) * 2 + channel.
constexpr int kMemBuffers = 4 * 2 * 2;
using BufferDescs = std::array<BufferDesc, kMemBuffers>;

}  // namespace sim
