#include "TechnologyTable.h"

namespace sillet {

// Width, row bits, column bits, bank code, density (u16, 256 Mbit), device
// density code.
const u8 kTechnologyTable[kTechnologyEntries][kTechnologyEntryBytes] = {
    {8, 13, 10, 8, 2, 0, 1},   // 512 Mbit x8
    {4, 13, 11, 8, 2, 0, 1},   // 512 Mbit x4
    {8, 14, 10, 8, 4, 0, 2},   // 1 Gbit x8
    {4, 14, 11, 8, 4, 0, 2},   // 1 Gbit x4
    {8, 15, 10, 8, 8, 0, 3},   // 2 Gbit x8
    {4, 15, 11, 8, 8, 0, 3},   // 2 Gbit x4
    {8, 16, 10, 8, 16, 0, 4},  // 4 Gbit x8
    {4, 16, 11, 8, 16, 0, 4},  // 4 Gbit x4
};

}  // namespace sillet
