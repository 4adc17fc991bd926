// Writes the computed memory map into the hardware: the memory
// controllers' preparation, the processors' SADs, every branch's TADs, the
// I/O hubs' TOLM, TOHM and DRAM decoders, then releases the other sockets.
#pragma once

#include "../../frame/Types.h"
#include "SystemMemory.h"

namespace sillet {

// Sockets to program: every processor socket, or only the executing one.
inline constexpr u8 kProgramAllSockets = 4;
inline constexpr u8 kProgramOwnSocket = 1;

void ProgramSadTad(SystemMemory& map, u8 socketScope);

// Top of low memory in whole GB, from the platform register that holds it
// in 256 MB units (the local uncore's 0x40E0 bits 3:0), rounded down.
u8 ReadTolmGb();

// ---- the steps of ProgramSadTad

// What every step needs to know of the platform, read once.
struct DecoderScope {
  u16 sockets[4];   // processor sockets in scope
  u32 socketCount;
  u8 iohBus[4];     // I/O hubs, the hub on bus 0 first
  u32 iohCount;
  u8 tolmGb;
};
// Sockets in scope (every present socket for kProgramAllSockets, else the
// executing one), the I/O hub list and TOLM.
void GetDecoderScope(u8 socketScope, DecoderScope& scope);

void PrepareMemoryControllers(const SystemMemory& map);
void ClearAddressDecoders(const SystemMemory& map, const DecoderScope& scope);
void ProgramTadEntry(TadEntry& entry, TadEntry* table, u8 tolmGb);
// NegativeLocalBase of a TAD entry from the earlier entries as the branch
// holds them; adds their local bytes to the entry's local offset.
u32 ComputeTadOffset(TadEntry& entry, u16 socket, u8 branch, u32 waysCode, const TadEntry* table);
void ProgramCpuSadEntry(const SadEntry& entry, const DecoderScope& scope, u8 hemisphere, u16 usableGb);
void ProgramMmioSadEntries(u16 usableGb, const DecoderScope& scope);
void ProgramIohSadEntry(const SadEntry& entry, const DecoderScope& scope, u8 hemisphere);
void FinishMemoryMap(u8 hemisphere, const DecoderScope& scope);

// Bus numbers of the I/O hubs (at most 4) and their count; no hub at all
// stops the memory stage (0x40F0).
void GetSystemIohSocketList(u8 list[4], u32* count);

// The uncore coherence updates at the end of the memory map.
struct CoherenceRequest {
  u32 socketMask, iohMask;
  u8 hemisphere;
  u32 slaveMask[2];  // per branch: sockets whose branch is a mirror slave
  u32 mmcfgBase;
  const u8* iohBus;
};
void ApplyMemoryCoherence(const CoherenceRequest& request);

}  // namespace sillet
