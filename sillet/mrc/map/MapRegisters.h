// Register vocabulary of the memory map's decoder programming: the
// processor SAD (box 7), the branch controller registers the preparation
// and the TAD use (box 6, one block per branch), the uncore registers of
// device 24/25 and device 1, and the I/O hub's decoder, TOLM/TOHM and
// MMIO-high registers. Every name is given here once.
#pragma once

#include "../../frame/TraceLevels.h"
#include "../../frame/Registers.h"
#include "../../frame/Types.h"

namespace sillet {

// Trace levels of the memory map's log lines.
inline constexpr u32 MAP_TRACE = TRACE_MAP;
inline constexpr u32 MAP_WARNING = 0x10000;
inline constexpr u32 MAP_ERROR = 0x20000;

// ---- processor SAD, box 7 instance 0
inline constexpr u32 BOX_SAD = BOX_ONE_DEVICE;
inline constexpr u16 CPE_CSR_SAD_CAMARY = 0x4080;  // + 4 x entry: limit, 256 MB units
inline constexpr u16 CPE_CSR_SAD_PLDARY = 0x40F4;  // staged target list
inline constexpr u16 CPE_CSR_SAD_PRMARY = 0x40F8;  // control; the write commits the entry
inline constexpr u16 SAD_CONTROL = MMCFG_BASE_REGISTER;  // 0x40E0
inline constexpr u32 SAD_DRAM_ENABLE = 1u << 20;
inline constexpr u32 SAD_TOLM_MASK = 0xF;            // bits 3:0, 256 MB units
inline constexpr u8 CPU_SAD_ENTRIES = 20;

// ---- branch controller block, box 6 instance = branch
inline constexpr u32 BOX_MC = BOX_TWO_DEVICES;
inline constexpr u16 MC_TAD_COMMAND = 0x2070;
inline constexpr u16 MC_TAD_READ_DATA = 0x2074;
inline constexpr u16 MC_MIRROR_CONTROL = 0x206C;     // bit 14: mirror slave
inline constexpr u32 MC_MIRROR_SLAVE = 1u << 14;
inline constexpr u32 MC_MIRROR_MODE_MASK = 3u << 10;  // 0: the pair did not take effect
inline constexpr u16 MC_SPARE_CONTROL = 0x28BC;      // spare row, rank, rank-sparing bit
inline constexpr u16 MC_SPARE_ENABLE = 0x2A98;       // bit 7
inline constexpr u32 MC_SPARE_ENABLE_BIT = 1u << 7;
inline constexpr u16 MC_MIRROR_288C = 0x288C;        // bits 19:16: 19 set, 17:16 clear
inline constexpr u16 MC_MIRROR_287C = 0x287C;        // bit 0
inline constexpr u16 MC_PREPARE_2874 = 0x2874;
inline constexpr u16 MC_POPULATION = 0x28B8;
inline constexpr u16 MC_PREPARE_2A6C = 0x2A6C;
inline constexpr u16 MC_PREPARE_2C44 = 0x2C44;
inline constexpr u16 MC_PREPARE_2CC0 = 0x2CC0;
inline constexpr u16 MC_PREPARE_2CF4 = 0x2CF4;
inline constexpr u16 MC_PREPARE_2CF8 = 0x2CF8;
inline constexpr u8 TAD_HW_ENTRIES = 10;
inline constexpr u8 TAD_MAPPERS = 4;

// ---- uncore registers outside the boxes (box 0)
inline constexpr u16 MIRROR_WRITE_WINDOW = 0x40;  // instance 0, bit 8 set around the mirror-control writes
inline constexpr u32 MIRROR_WRITE_WINDOW_BIT = 1u << 8;
// Box 2 (instance 16 and 17): the link registers that take bit 17 when a
// pair mirrors between equal branch numbers.
inline constexpr u32 BOX_LINK = 2;
inline constexpr u32 LINK_MIRROR_BIT = 1u << 17;
inline constexpr u16 MC_OPTIONS_8C0 = 0x8C0;   // box 0, instance 1
// Branch configuration device (box 0, instance 24), + 0x800 for branch 1.
inline constexpr u16 BR_SCRUB_C268 = 0xC268;
inline constexpr u16 BR_ERRORS_C27C = 0xC27C;
inline constexpr u16 BR_ERRORS_C280 = 0xC280;
inline constexpr u16 BR_STATE_C288 = 0xC288;
constexpr u16 BranchCfg(u8 branch, u16 reg) { return static_cast<u16>(reg + 0x800 * branch); }

// ---- I/O hub, device 20 function 0
inline constexpr u32 IOH_CORE_DEVICE = 20, IOH_CORE_FUNCTION = 0;
inline constexpr u16 IOH_VENDOR_DEVICE = 0x00;
inline constexpr u32 IOH_VENDOR_ID = 0x8086;
inline constexpr u32 IOH_DEVICE_ID = 0x342E;
inline constexpr u16 IOH_TOLM = 0xD0;
inline constexpr u16 IOH_TOHM_LOW = 0xD4;
inline constexpr u16 IOH_TOHM_HIGH = 0xD8;
inline constexpr u16 IOH_OWN_BUS = 0x10A;            // 16-bit: bits 7:0 bus, bit 8 assigned
inline constexpr u16 IOH_OWN_BUS_ASSIGNED = 0x100;
inline constexpr u16 IOH_MMIOH_BASE = 0x110;         // u16: address bits 31:26 in 15:10
inline constexpr u16 IOH_MMIOH_LIMIT = 0x112;
inline constexpr u16 IOH_MMIOH_BASE_UPPER = 0x114;   // u32: address bits 47:32 in 15:0
inline constexpr u16 IOH_MMIOH_LIMIT_UPPER = 0x118;
inline constexpr u16 IOH_BUS_LIMIT = 0x135;          // byte: last bus of the system
// ---- I/O hub, device 16 function 1: node id and the DRAM decoder
inline constexpr u32 IOH_ROUTE_DEVICE = 16, IOH_ROUTE_FUNCTION = 1;
inline constexpr u16 IOH_NODE_ID = 0x4C;             // bits 21:16
inline constexpr u16 IOH_SAD_CONTROL = 0x68;
inline constexpr u16 IOH_SAD_INDEX = 0x6C;           // bits 3:0
inline constexpr u16 IOH_SAD_DATA0 = 0x70, IOH_SAD_DATA1 = 0x74, IOH_SAD_DATA2 = 0x78, IOH_SAD_DATA3 = 0x7C;
inline constexpr u8 IOH_DRAM_ENTRIES = 13;
inline constexpr u32 IOH_SAD_HEMISPHERE_CONTROL = 0x2091;
inline constexpr u8 MAX_MAP_IOHS = 4;

constexpr u64 IohCore(u8 bus, u16 reg) { return PciAddress(bus, IOH_CORE_DEVICE, IOH_CORE_FUNCTION, reg); }
constexpr u64 IohRoute(u8 bus, u16 reg) { return PciAddress(bus, IOH_ROUTE_DEVICE, IOH_ROUTE_FUNCTION, reg); }

// ---- thin accessors
inline u32 ReadSad(u16 socket, u16 reg) { return CsrRead32(socket, BOX_SAD, 0, reg); }
inline void WriteSad(u16 socket, u16 reg, u32 value) { CsrWrite32(socket, BOX_SAD, 0, reg, value); }
inline u32 ReadBranchMc(u16 socket, u8 branch, u16 reg) { return CsrRead32(socket, BOX_MC, branch, reg); }
inline void WriteBranchMc(u16 socket, u8 branch, u16 reg, u32 value) {
  CsrWrite32(socket, BOX_MC, branch, reg, value);
}
inline u32 ReadUncore(u16 socket, u16 reg) { return CsrRead32(socket, 0, 0, reg); }
inline void WriteUncore(u16 socket, u16 reg, u32 value) { CsrWrite32(socket, 0, 0, reg, value); }
// Read-modify-writes: the bits of mask take the same bits of value.
inline void ModifySad(u16 socket, u16 reg, u32 mask, u32 value) { CsrModify32(socket, BOX_SAD, 0, reg, mask, value); }
inline void ModifyBranchMc(u16 socket, u8 branch, u16 reg, u32 mask, u32 value) {
  CsrModify32(socket, BOX_MC, branch, reg, mask, value);
}
inline void ModifyUncore(u16 socket, u16 reg, u32 mask, u32 value) { CsrModify32(socket, 0, 0, reg, mask, value); }

}  // namespace sillet
