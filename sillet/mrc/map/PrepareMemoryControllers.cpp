// Per-socket memory controller options and per-branch controller state
// before the decoders are written.
#include "../../frame/Registers.h"
#include "../../frame/Timer.h"
#include "../McRegisters.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

// Only this CPU type gets the error-clearing pass and has bit 8 of 0x2874 cleared.
constexpr u32 kCpuTypeWestmereEx = 2;
constexpr u32 kSetupOptions2 = 0x39;  // second option word in the setup copy
// Any bit of this mask set in either error register keeps ClearBranchErrors going.
constexpr u32 kErrorFields = FieldMask(13, 0) | FieldMask(25, 15) | Bit(26);
constexpr u32 kRecoveryDone = 0xA;    // 0xC288 bits 3:0
constexpr u32 kSettleUs = 20;

// Assembles a little-endian word byte by byte from offset 0x39, which is not 4-aligned; bytes 03
// 00 00 08 give 0x08000003.
u32 SetupOptions2(const SystemMemory& map) {
  const u8* p = map.SetupCopy + kSetupOptions2;
  return p[0] | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) | (static_cast<u32>(p[3]) << 24);
}

// Node index is 2 × socket + branch, as the callers below compute it.
bool HasMemory(const SystemMemory& map, u32 node) { return map.Node[node].Total > 0; }


// Westmere-EX: clear latched link errors of the branch by cycling its
// recovery (first pass), then by masking the report (second pass).
u32 ClearBranchErrors(u16 s, u8 b, u32 value) {
  // Pass 0 cycles the recovery and pass 1 masks the report. A branch whose registers are clear on
  // entry returns value unchanged.
  for (u32 pass = 0; pass < 2; ++pass) {
    const u32 a = ReadUncore(s, BranchCfg(b, BR_ERRORS_C27C));
    const u32 c = ReadUncore(s, BranchCfg(b, BR_ERRORS_C280));
    if ((a & kErrorFields) == 0 && (c & kErrorFields) == 0) break;
    if (pass == 0) {
      ModifyBranchMc(s, b, MC_PREPARE_2CF4, Bit(0), 0);
      MicroSecondDelay(nullptr, kSettleUs);
      ModifyBranchMc(s, b, MC_PREPARE_2CF8, Bit(11), 0);
      ModifyBranchMc(s, b, MC_PREPARE_2CF8, Bit(11), Bit(11));
      // The recovery has no bound: the branch reports done or the boot stays here.
      while ((ReadUncore(s, BranchCfg(b, BR_STATE_C288)) & 0xF) != kRecoveryDone) {
      }
      ModifyBranchMc(s, b, MC_PREPARE_2CF8, Bit(11), 0);
      MicroSecondDelay(nullptr, kSettleUs);
      ModifyBranchMc(s, b, MC_PREPARE_2CF4, Bit(0), Bit(0));
      ModifyUncore(s, BranchCfg(b, BR_SCRUB_C268), Bit(17), Bit(17));
    } else {
      // Errors that outlived the recovery turn bit 6 back on, which the caller had cleared for a
      // tuned branch.
      value |= Bit(6);
      // The mask covers bits 17 and 1 but only 17 is given, so bit 17 is set and bit 1 is cleared.
      ModifyUncore(s, BranchCfg(b, BR_SCRUB_C268), Bit(17) | Bit(1), Bit(17));
    }
  }
  return value;
}

}  // namespace

void PrepareMemoryControllers(const SystemMemory& map) {
  u16 sockets[MAX_CPU_SOCKETS];
  u32 count = 0;
  GetSystemCpuSocketList(sockets, &count);
  const u32 options2 = SetupOptions2(map);
  for (u32 i = 0; i < count; ++i) {
    const u16 s = sockets[i];
    // Bit 24 is cleared first so that a socket without memory on either branch always writes it as
    // 0.
    u32 options = ReadUncore(s, MC_OPTIONS_8C0) & ~Bit(24);
    if (HasMemory(map, 2u * s) || HasMemory(map, 2u * s + 1)) {
      if (options2 & (Bit(0) | Bit(1))) options |= Bit(24);
      // Bit 26 follows setup bit 3 only on sockets with memory; elsewhere it keeps the value read.
      options = ReplaceBits(options, Bit(26), (options2 & Bit(3)) ? Bit(26) : 0);
    }
    WriteUncore(s, MC_OPTIONS_8C0, options);

    for (u8 b = 0; b < 2; ++b) {
      const u32 node = 2u * s + b;
      const u32 state = ReadBranchMc(s, b, MC_PREPARE_2874);
      // A branch with 0x2874 bit 0 set is left entirely unwritten.
      if (state & Bit(0)) continue;
      // A branch counts as tuned only when it has memory and setup bit 0 is set; otherwise bits 2
      // and 6 both end up set.
      const bool tuned = HasMemory(map, node) && (options2 & Bit(0));
      u32 value;
      if (map.CpuType == kCpuTypeWestmereEx) {
        // Bit 8 is cleared for every branch on this type. Tuned branches also clear bit 6 before
        // the error pass, which may restore it.
        value = (state & ~Bit(8)) | Bit(2) | Bit(6);
        if (tuned) {
          value = (value | Bit(2)) & ~(Bit(6) | Bit(8));
          value = ClearBranchErrors(s, b, value);
        }
      } else {
        // Other types keep bit 8 as read.
        value = state | Bit(2) | Bit(6);
        if (tuned) value = (value | Bit(2)) & ~Bit(6);
      }
      WriteBranchMc(s, b, MC_PREPARE_2874, value);
      if (HasMemory(map, node)) {
        const u32 r2a6c = ReadBranchMc(s, b, MC_PREPARE_2A6C);
        const u32 r2c44 = ReadBranchMc(s, b, MC_PREPARE_2C44);
        // Bit 0 is always set. Bit 2 follows 0x2C44 bit 0 and bit 3 follows 0x2A6C bit 0, so
        // 2C44=1 and 2A6C=0 give bits 0 and 2 set and bit 3 clear.
        u32 r2cc0 = ReadBranchMc(s, b, MC_PREPARE_2CC0) | Bit(0);
        if (r2c44 & Bit(0)) r2cc0 |= Bit(2) | Bit(0);
        else r2cc0 &= ~Bit(2);
        r2cc0 = ReplaceBits(r2cc0, Bit(3), (r2a6c & Bit(0)) ? Bit(3) : 0);
        WriteBranchMc(s, b, MC_PREPARE_2CC0, r2cc0);
      }
    }
  }
}

}  // namespace sillet
