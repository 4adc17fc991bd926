// Register vocabulary of a branch's memory controller.
//
// R(f, x): function f, register x of the branch's configuration device in
// the socket's uncore (device 24 for branch 0, 25 for branch 1).
// MC x: register x of the branch's controller block (box 6, one block of
// 0x1000 per branch). U(d, f, x): other devices of the socket's uncore.
//
// Every read-modify-write is the frame's CsrModify32: the bits of mask are
// replaced by the same bits of value, the others are kept.
#pragma once

#include "../frame/Registers.h"
#include "../frame/Types.h"
#include "Host.h"

namespace sillet {

constexpr u16 UncoreOffset(u32 device, u32 function, u32 reg) {
  return static_cast<u16>((device << 11) | (function << 8) | (reg & 0xFF));
}
constexpr u16 BranchConfigOffset(u8 branch, u32 function, u32 reg) {
  return static_cast<u16>(0xC000 + function * 0x100 + reg + 0x800 * branch);
}
static_assert(BranchConfigOffset(1, 2, 0x64) == 0xCA64);
static_assert(UncoreOffset(24, 2, 0x64) == 0xC264);

inline u32 ReadR(const Host& host, u32 function, u32 reg) {
  return CsrRead32(host.Socket, 0, 0, BranchConfigOffset(host.Branch, function, reg));
}
inline void WriteR(const Host& host, u32 function, u32 reg, u32 value) {
  CsrWrite32(host.Socket, 0, 0, BranchConfigOffset(host.Branch, function, reg), value);
}
inline void ModifyR(const Host& host, u32 function, u32 reg, u32 mask, u32 value) {
  CsrModify32(host.Socket, 0, 0, BranchConfigOffset(host.Branch, function, reg), mask, value);
}

inline u32 ReadMc(u8 socket, u8 branch, u16 reg) { return CsrRead32(socket, BOX_TWO_DEVICES, branch, reg); }
inline void WriteMc(u8 socket, u8 branch, u16 reg, u32 value) {
  CsrWrite32(socket, BOX_TWO_DEVICES, branch, reg, value);
}
inline void ModifyMc(u8 socket, u8 branch, u16 reg, u32 mask, u32 value) {
  CsrModify32(socket, BOX_TWO_DEVICES, branch, reg, mask, value);
}
inline u32 ReadMc(const Host& host, u16 reg) { return ReadMc(host.Socket, host.Branch, reg); }
inline void WriteMc(const Host& host, u16 reg, u32 value) { WriteMc(host.Socket, host.Branch, reg, value); }
inline void ModifyMc(const Host& host, u16 reg, u32 mask, u32 value) {
  ModifyMc(host.Socket, host.Branch, reg, mask, value);
}

inline u32 ReadU(const Host& host, u32 device, u32 function, u32 reg) {
  return CsrRead32(host.Socket, 0, 0, UncoreOffset(device, function, reg));
}
inline void WriteU(const Host& host, u32 device, u32 function, u32 reg, u32 value) {
  CsrWrite32(host.Socket, 0, 0, UncoreOffset(device, function, reg), value);
}
inline void ModifyU(const Host& host, u32 device, u32 function, u32 reg, u32 mask, u32 value) {
  CsrModify32(host.Socket, 0, 0, UncoreOffset(device, function, reg), mask, value);
}

// Memory controller block registers.
inline constexpr u16 MC_DIMM_POPULATION = 0x28B8;
inline constexpr u16 MC_CLOCK_CROSSING_2AF8 = 0x2AF8;
inline constexpr u16 MC_CLOCK_CROSSING_2C64 = 0x2C64;
inline constexpr u16 MC_CLOCK_CROSSING_2CB4 = 0x2CB4;
inline constexpr u16 MC_CLOCK_CROSSING_2CE8 = 0x2CE8;
// DIMM mappers: mapper m at base + 4m (m = 0 to 3).
inline constexpr u16 MC_MAPPER_ROW_COLUMN = 0x28E0;
inline constexpr u16 MC_MAPPER_DIMM_RANK_BANK = 0x28F0;
inline constexpr u16 MC_MAPPING_MODE = 0x2A40;
inline constexpr u16 MC_ROW_MAPPER_LOW = 0x2A44;   // 5-bit field per DIMM row 0-3; bits 31:20 kept
inline constexpr u16 MC_ROW_MAPPER_HIGH = 0x2A48;  // rows 4-7
inline constexpr u16 MC_MAPPER_MASK = 0x2A4C;
inline constexpr u16 MC_MAPPER_OPTIONS_28CC = 0x28CC;
inline constexpr u16 MC_MAPPER_OPTIONS_2A7C = 0x2A7C;
inline constexpr u16 MC_MAPPER_OPTIONS_2A80 = 0x2A80;
inline constexpr u16 MC_MAPPER_OPTIONS_2A84 = 0x2A84;
// Base settings of stage 0 and the controller's own DRAM timings (stage 18),
// in controller clocks; the bits are the processor's, the layer only places
// the values. (0x2874, 0x288C, 0x206C, 0x28BC, 0x2A98, 0x2A6C are named with
// the memory map's registers; 0x2AF4, 0x2CF8, 0x2CF0, 0x2CEC, 0x2CF4, 0x2ACC,
// 0x2CB8, 0x2844, 0x2890 with the link layer's.)
inline constexpr u16 MC_PAGE_POLICY = 0x2058;        // bit 29, bit 10
inline constexpr u16 MC_DRAM_TIMING_284C = 0x284C;
inline constexpr u16 MC_DRAM_TIMING_2850 = 0x2850;
inline constexpr u16 MC_DRAM_TIMING_2854 = 0x2854;
inline constexpr u16 MC_DRAM_TIMING_2858 = 0x2858;   // bits 10:0 refresh cycle
inline constexpr u16 MC_DRAM_TIMING_285C = 0x285C;
inline constexpr u16 MC_DRAM_TIMING_5 = 0x2860;      // turnarounds: 27:21, 20:14, 13:7, 6:0
inline constexpr u16 MC_DRAM_TIMING_8 = 0x2864;
inline constexpr u16 MC_DRAM_TIMING_2868 = 0x2868;
inline constexpr u16 MC_DRAM_TIMING_7_9 = 0x286C;
inline constexpr u16 MC_POWER_DOWN_2A68 = 0x2A68;
inline constexpr u16 MC_BASE_2888 = 0x2888;
inline constexpr u16 MC_BASE_2AFC = 0x2AFC;          // bit 18 open page
inline constexpr u16 MC_BASE_2C94 = 0x2C94;
inline constexpr u16 MC_BASE_2CA4 = 0x2CA4;
inline constexpr u16 MC_BASE_2CDC = 0x2CDC;
inline constexpr u16 MC_BASE_2E44 = 0x2E44;
inline constexpr u16 MC_REFRESH_TICK = 0x2C5C;       // 23:13, 12:1 tick count, bits 24 and 0
inline constexpr u16 MC_REFRESH_SCHEDULE = 0x2AF0;   // 27:12 rank bits, 11:4 period, 3:0 unit log2

// Configuration device registers, as (function, register).
inline constexpr u32 R0_PROCESSOR_RATIO = 0x50;   // function 0: bits 6:0 uncore, 30:24 maximum ratio
inline constexpr u32 R0_MINIMUM_RATIO = 0x54;     // function 0
inline constexpr u32 R0_CROSSING_9C = 0x9C;       // function 0
inline constexpr u32 R1_LANE_SELECT = 0xD0;       // function 1
inline constexpr u32 R1_ELECTRICAL_C4 = 0xC4;     // function 1
inline constexpr u32 R2_PROC_TX_VALUE = 0x5C;     // function 2
inline constexpr u32 R2_PROC_TX_MASK = 0x60;      // function 2
inline constexpr u32 R2_CLOCK_RATIO = 0x64;       // function 2: bits 4:0 multiplier, 9:5 divisor
inline constexpr u32 R2_CLOCK_68 = 0x68;
inline constexpr u32 R2_LINK_CONTROL = 0x6C;      // bit 0 apply
inline constexpr u32 R2_CLOCK_70 = 0x70;
inline constexpr u32 R2_CLOCK_74 = 0x74;
inline constexpr u32 R2_CLOCK_94 = 0x94;
inline constexpr u32 R2_CLOCK_98 = 0x98;
inline constexpr u32 R2_CLOCK_B8 = 0xB8;
inline constexpr u32 R2_CLOCK_C8 = 0xC8;

// U(0, 2, 0x94): bit 0 unlocks the electrical registers for a while.
inline constexpr u32 U_UNLOCK_DEVICE = 0, U_UNLOCK_FUNCTION = 2, U_UNLOCK_REG = 0x94;

}  // namespace sillet
