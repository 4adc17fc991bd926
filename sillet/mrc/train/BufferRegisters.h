// Memory buffer registers, as address words: bits 31:28 the access size in
// bytes, bits 14:12 the function, bits 7:0 the register (bits 1:0 = the
// byte lane of a narrower access). The same words serve SMBus and in-band
// access; the DDR port travels beside the word.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// Identification (function 0, both ports).
inline constexpr u32 BUF_IDENTIFICATION = 0x40000000;
inline constexpr u32 BUF_REVISION = 0x10000008;

// Buffer-wide.
inline constexpr u32 BUF_SMI_STATE = 0x400050B8;
inline constexpr u32 BUF_DDR_CONTROL = 0x4000108C;      // bit 8: DDR channels running
inline constexpr u32 BUF_DIMM_ENABLES = 0x2000108A;     // bit slot + 4 x DDR channel

// DDR port configuration.
inline constexpr u32 BUF_DRAM_CONTROL = 0x4000307C;     // bit 28 DRAM reset, 20 FIFO pulse, 11:0 CAS/CWL
inline constexpr u32 BUF_DRAM_CONFIG = 0x40003060;      // bits 19:16 clock enables
inline constexpr u32 BUF_RANK_MAP = 0x40003064;
inline constexpr u32 BUF_DRAM_EARLY_5C = 0x2000305C;
inline constexpr u32 BUF_DRAM_EARLY_68 = 0x40003068;
inline constexpr u32 BUF_REFRESH = 0x40003070;          // bit 15 auto-refresh, 23:16 nRFC, interval
inline constexpr u32 BUF_SELF_REFRESH = 0x40003074;
inline constexpr u32 BUF_SLOT_WORD0 = 0x400030D0;
inline constexpr u32 BUF_SLOT_WORD1 = 0x400030D4;
inline constexpr u32 BUF_TIMING_78 = 0x40002078;
inline constexpr u32 BUF_TIMING_7C = 0x4000207C;
inline constexpr u32 BUF_TIMING_76 = 0x20002076;
inline constexpr u32 BUF_ORGANISATION0 = 0x20002038;    // slot 0; slot 1 at + 2
inline constexpr u32 BUF_ORGANISATION1 = 0x2000203A;
inline constexpr u32 BUF_FIFO_CONTROL = 0x2000407C;     // bit 14 FIFO reset, bit 15 RCOMP engine
inline constexpr u32 BUF_ODT_TIMING = 0x40004058;
inline constexpr u32 BUF_ODT_RD_CTL = 0x40004060;
inline constexpr u32 BUF_ODT_WR_CTL = 0x40004064;
inline constexpr u32 BUF_PAD_CONTROL_D4 = 0x400040D4;
inline constexpr u32 BUF_READ_LATENCY = 0x400070E8;     // bits 10:8 RdCasLatency
inline constexpr u32 BUF_PAD_CONTROL_D8 = 0x400070D8;

// DRAM command unit.
inline constexpr u32 BUF_DCAL_CONTROL_MB1 = 0x400040E8;  // also the DDR slot mode bits 18:16
inline constexpr u32 BUF_DCAL_CONTROL_MB2 = 0x400040F0;
inline constexpr u32 BUF_DCAL_ADDRESS = 0x400040EC;

// Training state machine.
inline constexpr u32 BUF_TRAINING_DELAY = 0x1000405C;
inline constexpr u32 BUF_TRAINING_MODE = 0x400040D0;
inline constexpr u32 BUF_TRAINING_STATUS = 0x400040D8;   // bit 7 done, bit (step << 3) passed
inline constexpr u32 BUF_MR1_SHADOW_MB1 = 0x400040DC;
inline constexpr u32 BUF_MR1_SHADOW_MB2 = 0x200040DC;    // + 2 x (rank + 4 x slot)

// In-band pad scan chains.
inline constexpr u32 BUF_PORT_SCAN_COMMAND = 0x400040B8;
inline constexpr u32 BUF_PORT_SCAN_DATA = 0x400040BC;
inline constexpr u32 BUF_WIDE_SCAN_COMMAND = 0x400040C0;
inline constexpr u32 BUF_WIDE_SCAN_DATA = 0x400040C4;

inline constexpr u32 BufferMr1Shadow(u8 slot, u8 rank) {
  return BUF_MR1_SHADOW_MB2 + 2u * (rank + 4u * slot);
}

}  // namespace sillet
