// The uncore coherence set-up that the memory stage runs on the SBSP once
// memory is mapped: home agent modes, cache slice allocations and option,
// fixed home agent bits, IOH port settings, IOH option bits and the agent
// vectors. Each operation returns QPI_SUCCESS or ends in the QuickPath
// fatal stop. Every register is reached as a plain 32-bit access at its
// MMCFG address; ProgramBboxModes runs first, the others read the mode
// code it left in the SBSP's own B-box 0 register 0x58.
#pragma once

#include "frame/Access.h"
#include "frame/Registers.h"
#include "frame/Types.h"

namespace sillet {

inline constexpr u32 QPI_SUCCESS = 0;

// Uncore offsets.
inline constexpr u16 BBOX_BLOCK[2] = {0x2000, 0x3000};
inline constexpr u16 BBOX_MODE = 0x58;        // 4-0 node id, 7-5 mode code, 25, 24, 9, 8
inline constexpr u16 BBOX_VECTOR = 0x60;      // 20-0 home agent vector
inline constexpr u16 BBOX_FIXED = 0x64;
inline constexpr u16 BBOX_IOH_VECTOR = 0x68;  // 15-0
inline constexpr u16 BBOX_MIRROR = 0x6C;      // 14 slave, 4-0 master node id
inline constexpr u16 BBOX_IOH_REMAP = 0x7C;
inline constexpr u16 LLC_MAP_SOURCE = 0x484;
inline constexpr u16 CORE_MAP_SOURCE = 0x880;
inline constexpr u16 PROCESSOR_STEP_FLAG = 0x294;
inline constexpr u16 ROUTER_AGENT_SETTINGS = 0x80;  // router port block + 0x80
inline constexpr u16 SYSTEM_AGENT_OPTION[2] = {0x1048, 0x1848};   // 8-0
inline constexpr u16 SYSTEM_AGENT_CLEAR[2] = {0x104C, 0x184C};
inline constexpr u16 SLICE_ALLOCATION = 0x40;  // + 4 x target, targets 0-7

// IOH registers, device 16 function 1 on the IOH's bus.
inline constexpr u8 IOH_COHERENCE_DEVICE = 16;
inline constexpr u8 IOH_COHERENCE_FUNCTION = 1;
inline constexpr u16 IOH_ROUTE_WORD = 0x44;
inline constexpr u16 IOH_AGENT_OPTION = 0x4C;  // bits 14-13 cleared
inline constexpr u16 IOH_AGENT_CLEAR[2] = {0x58, 0x5C};
inline constexpr u16 IOH_PORT_SETTING[2] = {0xB0, 0xB4};
// IOH option register: bus 0 device 20 function 1 offset 0x94, bits 4-0.
inline constexpr u8 IOH_OPTION_DEVICE = 20, IOH_OPTION_FUNCTION = 1;
inline constexpr u16 IOH_OPTION_REGISTER = 0x94;

// Debug mask bits the processor steps apply.
inline constexpr u32 DEBUG_MASK_SLICE_OPTION = 1u << 8;
inline constexpr u32 DEBUG_MASK_IOH_OPTIONS = 7u << 28;

// Time every other socket gets to run a processor step.
inline constexpr u32 PROCESSOR_STEP_WAIT_US = 5000;

inline u32 CoherenceCsrRead(u32 mmcfgBase, u8 socket, u16 offset) {
  return MemRead32(PhysAddr(mmcfgBase | CsrPciAddress(socket, offset)));
}
inline void CoherenceCsrWrite(u32 mmcfgBase, u8 socket, u16 offset, u32 value) {
  MemWrite32(PhysAddr(mmcfgBase | CsrPciAddress(socket, offset)), value);
}
inline void CoherenceCsrModify(u32 mmcfgBase, u8 socket, u16 offset, u32 mask, u32 value) {
  CoherenceCsrWrite(mmcfgBase, socket, offset, ReplaceBits(CoherenceCsrRead(mmcfgBase, socket, offset), mask, value));
}
inline PhysAddr IohCoherenceAddress(u32 mmcfgBase, u8 bus, u16 reg) {
  return PhysAddr(mmcfgBase | PciAddress(bus, IOH_COHERENCE_DEVICE, IOH_COHERENCE_FUNCTION, reg));
}
inline PhysAddr IohOptionAddress(u32 mmcfgBase) {
  return PhysAddr(mmcfgBase | PciAddress(0, IOH_OPTION_DEVICE, IOH_OPTION_FUNCTION, IOH_OPTION_REGISTER));
}
// CpuModel (14 or 15) of the executing processor.
u8 CoherenceCpuModel();
// Mode code and bit 25 of the SBSP's own B-box 0 register 0x58.
u8 LocalBboxModeCode();
bool LocalBboxBit25();

u32 ProgramBboxModes(u8 CpuMask, u8 IohMask, u8 Hemisphere, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase);
u32 ApplyLlcSliceOption(u8 CpuMask, u32 MmcfgBase);
u32 ProgramSliceAllocations(u8 CpuMask, u32 MmcfgBase);
u32 SetBboxFixedBits(u8 CpuMask, u32 MmcfgBase);
u32 ProgramIohPortSettings(u8 CpuMask, u8 IohMask, u32 MmcfgBase, const u8 IohBus[4]);
u32 ApplyIohOptionBits(u8 CpuMask, u8 IohMask, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase, u8 Hemisphere);
u32 ProgramAgentVectors(u8 CpuMask, u8 IohMask, u8 Hemisphere, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase,
                        const u8 IohBus[4]);

// Sends a processor step command (-3 or -4) to every other present CPU,
// waits the fixed time and stops (QpiLib `line`) when one has not taken it.
void CommandParkedProcessorStep(u8 CpuMask, u32 MmcfgBase, u32 command, u32 line);

}  // namespace sillet
