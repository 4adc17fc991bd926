// What the installed memory can support, judged on the gathered node
// memory map alone: the checks behind the withdrawal of rank sparing,
// mirroring and DDDC. Each logs its reasons on the trace channel and
// touches no hardware; the CPU presence value (bit s = socket s present)
// comes in from the board register.
#pragma once

#include "../frame/Types.h"
#include "../mrc/map/SystemMemory.h"

namespace sillet {

bool CheckTotalMemory(const SystemMemory& map);
bool CheckCpuPopulation(u8 present);
bool IsSingleMboxConfig(const SystemMemory& map);
bool CheckMboxPopulation(const SystemMemory& map, u8 present);
bool CheckIdenticalDimmRows(const SystemMemory& map);
bool CheckSpareRanks(const SystemMemory& map);
bool CheckX4Devices(const SystemMemory& map);

struct RasCapability {
  bool mirror;
  bool spare;
  bool dddc;
};

// Every check in order (each runs and logs even after one failed): the
// first four withdraw every mode, the spare-rank check withdraws sparing,
// the x4 check withdraws DDDC.
RasCapability EvaluateRasCapability(const SystemMemory& map, u8 present);

// The CMOS capability bytes for the next boot: 0x49 keeps the request in
// bits 1:0, bit 4 = mirror and bit 2 = spare, the rest 0; 0x54 keeps all
// but bits 0-2, bit 0 = DDDC, bit 2 = any mode, bit 1 = 0.
u8 RasModeCmosByte(u8 old, const RasCapability& cap);
u8 RasCapableCmosByte(u8 old, const RasCapability& cap);

// Sum of the 30 setup bytes 0x40-0x5D (bytes[0] is 0x40).
u16 CmosSetupChecksum(const u8* bytes);

}  // namespace sillet
