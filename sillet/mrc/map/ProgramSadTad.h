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
// in 256 MB units.
u8 ReadTolmGb();

}  // namespace sillet
