// Address decoder encodings: granularities and system windows of the
// resource split, the IOL SAD attribute word (PRM) with its parity, the
// 4-bit target-list slots and the 6-bit slot packings of the IOH lists.
// Pure values; the register writes are in QpiIolSad.cpp and
// QpiIohDecoders.cpp.
#pragma once

#include "frame/Types.h"

namespace sillet {

// --------------------------------------------------------- granularities
constexpr u32 SAD_BUS_GRANTY = 32;
constexpr u32 SAD_IOHCFG_GRANTY = 0x200000;
constexpr u32 SAD_IOAPIC_GRANTY = 0x2000;
constexpr u32 SAD_LEG_IO_GRANTY = 0x2000;
constexpr u32 SAD_MMIOL_GRANTY = 0x10000000;

// ------------------------------------------------------------ windows
constexpr u8 SAD_SLOTS = 8;                       // slots per target list
constexpr u8 SAD_BUS_LAST = 247;                  // last usable bus limit
constexpr u32 SAD_IOHCFG_WINDOW = 0xFD000000;     // eight 2 MB slots
constexpr u32 SAD_MMIOL_END = 0xFBFFFFFF;         // MMIO-low never reaches 0xFC000000
constexpr u32 SAD_MMIOL_TOP = 0xF0000000;         // slot count from (top - MMCFG) >> 28
constexpr u32 SAD_MMIOH_FIRST = 0xFC0;            // MMIO-high bounds, 4 GB units
constexpr u32 SAD_MMIOH_END = 0xFF0;
constexpr u64 SAD_2GB = 0x80000000ull;

// ------------------------------------------------------- IOL SAD registers
constexpr u16 IOL_SAD_SELECT = 0x40F0;     // entry index OR 0x20
constexpr u16 IOL_SAD_PLD = 0x40F4;        // target list
constexpr u16 IOL_SAD_PRM = 0x40F8;        // attributes
constexpr u32 IOL_SAD_SELECT_BIT = 0x20;
constexpr u32 IOL_PRM_VALID = 1u << 3;
constexpr u32 IOL_PRM_WRITE = 1u << 15;

// Entry type: 4 for the bus entry, 2 for legacy I/O, 1 for the others.
constexpr u32 IolSadType(u8 entry) { return entry == 0 ? 4u : (entry == 7 ? 2u : 1u); }

// Parity of the bits of v at positions first, first + 2, ...
constexpr u32 AlternateBitParity(u32 v, u32 first) {
  u32 p = 0;
  for (u32 b = first; b < 32; b += 2) p ^= (v >> b) & 1;
  return p;
}
// PRM for an entry holding `pld`: type, valid, parity (bit 8 over the even
// bits of PLD and PRM bits 0, 2, 4, 6; bit 9 over the odd bits of PLD and
// PRM bits 1, 3, 5, 7), index, write.
constexpr u32 IolSadPrm(u8 entry, u32 pld) {
  const u32 low = IolSadType(entry) | IOL_PRM_VALID;   // bits 5-4 stay 0
  const u32 even = AlternateBitParity(pld, 0) ^ AlternateBitParity(low & 0xFF, 0);
  const u32 odd = AlternateBitParity(pld, 1) ^ AlternateBitParity(low & 0xFF, 1);
  return low | (even << 8) | (odd << 9) | (u32(entry & 0x1F) << 10) | IOL_PRM_WRITE;
}
// A cleared entry: PLD 0 and this PRM.
constexpr u32 IolSadClearedPrm(u8 entry) { return (u32(entry & 0x1F) << 10) | IOL_PRM_WRITE; }

static_assert(IolSadPrm(0, 0) == (4u | 8u | (3u << 8) | IOL_PRM_WRITE));
static_assert(IolSadPrm(7, 0x11111111) == (2u | 8u | (7u << 10) | IOL_PRM_WRITE));

// ------------------------------------------------------ 4-bit target lists
constexpr u8 SadSlot(u32 list, u8 slot) { return u8((list >> (4 * (slot & 7))) & 0xF); }
constexpr u32 SetSadSlot(u32 list, u8 slot, u8 nodeId) {
  const u32 shift = 4u * (slot & 7);
  return (list & ~(0xFu << shift)) | (u32(nodeId & 0xF) << shift);
}
// All eight slots holding one node id.
constexpr u32 UniformSadList(u8 nodeId) { return 0x11111111u * (nodeId & 0xF); }

// ------------------------------------------------- IOH 6-bit slot packings
// Bus and legacy I/O lists: slot k = node id x 2 at bits 6k+1..6k+6 of the
// pair (first word, second word), bit 0 of the first word set.
constexpr u64 PackIohListSlots(u32 list) {
  u64 packed = 1;
  for (u8 k = 0; k < SAD_SLOTS; k++) packed |= u64(SadSlot(list, k) * 2u) << (6 * k + 1);
  return packed;
}
constexpr u8 IohListSlot(u64 packed, u8 slot) { return u8((packed >> (6 * slot + 1)) & 0x3F); }
static_assert(PackIohListSlots(0x00000000) == 1);
static_assert(IohListSlot(PackIohListSlots(0x20000000), 7) == 4);

// Peer decoder targets: eight 6-bit slots all equal to `target`, from bit
// 16 of the first word (slots 0, 1 and the low 4 bits of slot 2) into the
// second word (the rest).
constexpr u64 PeerSadTargetSlots(u8 target) {
  u64 slots = 0;
  for (u8 k = 0; k < SAD_SLOTS; k++) slots |= u64(target & 0x3F) << (6 * k);
  return slots;
}
constexpr u32 PeerSadFirstWord(u8 target) { return u32(PeerSadTargetSlots(target) << 16); }
constexpr u32 PeerSadSecondWord(u8 target) { return u32(PeerSadTargetSlots(target) >> 16); }
static_assert(PeerSadFirstWord(4) == 0x41040000u && PeerSadSecondWord(4) == 0x10410410u);

// CPU node list of an IOH: the present CPUs' U-box node ids (4s + 2), in
// socket order, in 6-bit slots from bit 6 of the pair (0x80, 0x84); bits
// 5-0 of the first word carry the model's option value.
constexpr u64 PackCpuNodeList(u8 cpuMask) {
  u64 packed = 0;
  u8 k = 0;
  for (u8 s = 0; s < 4; s++)
    if (cpuMask & (1u << s)) packed |= u64(4 * s + 2) << (6 * (k++ + 1));
  return packed;
}

}  // namespace sillet
