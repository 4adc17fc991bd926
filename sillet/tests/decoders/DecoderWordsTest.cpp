// The decoder programming's command words on tables of cases: SAD parity,
// targets, control and limit; the TAD access words and the offset sum;
// TOLM and TOHM; the hub's DRAM decoder words and MMIO entries. Expected
// values are worked out by hand from the register encodings.
#include <gtest/gtest.h>

#include <cstring>

#include "mrc/map/DecoderWords.h"

using namespace sillet;

namespace {

constexpr u64 kGb = 1ull << 30;

SadEntry Sad(u8 eid, u64 base, u16 sizeGb, u8 attr, u32 nxm, std::initializer_list<u8> nodes) {
  SadEntry e;
  std::memset(&e, 0, sizeof e);
  e.Eid = eid;
  e.Base = base;
  e.Size = sizeGb;
  e.Attr = attr;
  e.Nxm = nxm;
  const u8* n = nodes.begin();
  for (u32 k = 0; k < 16; ++k) e.TgtList[k] = n[k % nodes.size()];
  for (u32 k = 0; k < 8; ++k) e.TgtList2[k] = n[k % nodes.size()];
  return e;
}

TEST(SadWords, Parity) {
  struct Case {
    u32 targets, control, parity;
  } cases[] = {
      {0, 0, 0},           {1, 0, 1},          {2, 0, 2},           {0, 0x08, 2},
      {0x11111111, 0x0F, 0},  // eight even target bits, two even and two odd control bits
      {0, 0x100, 0},        // only control bits 7:0 count
      {0x80000000, 0x40, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SadParity(c.targets, c.control), c.parity) << std::hex << c.targets << " " << c.control;
}

TEST(SadWords, ProcessorEntries) {
  struct Case {
    const char* name;
    SadEntry entry;
    bool hemisphere;
    u8 tolmGb, socket;
    SadWords words;
  } cases[] = {
      {"one node below TOLM", Sad(0, 0, 2, 0, 0, {0x01}), false, 2, 0, {0x00000000, 0x028, 7}},
      {"the hole at TOLM is local to the socket", Sad(1, 2 * kGb, 2, 0, 1, {0x01}), false, 2, 2, {0x55555555, 0x40F, 15}},
      {"an entry at TOLM without Nxm is local too", Sad(1, 3 * kGb, 1, 1, 0, {0x01}), false, 3, 0,
       {0x11111111, 0x40F, 15}},
      {"two branches interleaved", Sad(2, 4 * kGb, 12, 1, 0, {0x01, 0x03}), false, 2, 0, {0x10101010, 0xA20, 63}},
      {"hemisphere drops the branch bit", Sad(2, 4 * kGb, 12, 1, 0, {0x01, 0x03}), true, 2, 0, {0, 0xB30, 63}},
      {"sockets 2 and 3", Sad(0, 0, 2, 1, 0, {0x09, 0x0D}), false, 2, 1, {0x64646464, 0x220, 7}},
      {"an empty entry is local", Sad(19, 0, 0, 1, 0, {0x01}), false, 2, 1, {0x33333333, 0x4C0F, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SadWords w = CpuSadWords(c.entry, c.hemisphere, c.tolmGb, c.socket);
    EXPECT_EQ(w.targets, c.words.targets) << std::hex << w.targets;
    EXPECT_EQ(w.control, c.words.control) << std::hex << w.control;
    EXPECT_EQ(w.limit, c.words.limit) << std::hex << w.limit;
  }
  SadEntry did = Sad(0, 0, 2, 0, 0, {0x01});
  did.Did = 1;
  EXPECT_EQ(CpuSadWords(did, false, 2, 0).control, 0x8028u);
}

TEST(SadWords, MmioEntries) {
  // Two hubs: entry 17 is local up to the high MMIO base, 18 and 19 the hubs.
  const SadWords local = LocalMmioSadWords(17, 1, 0xFC0ull << 32);
  EXPECT_EQ(local.targets, 0x33333333u);
  EXPECT_EQ(local.control, 0x440Fu);
  EXPECT_EQ(local.limit, 0xFBFFu);
  const SadWords hub = HubMmioSadWords(18, 4, MmioHighAddress(0xFC00, 0xFC3));
  EXPECT_EQ(hub.targets, 0x22222222u);
  EXPECT_EQ(hub.control, 0x4B09u);
  EXPECT_EQ(hub.limit, 0xFC3Fu);
  EXPECT_EQ(MmioHighAddress(0x0400, 0x12), (0x12ull << 32) | 0x04000000);
  EXPECT_EQ(MmioHighBaseOrDefault(0), 0xFF0ull << 32);
  EXPECT_EQ(LocalMmioSadWords(17, 0, MmioHighBaseOrDefault(0)).limit, 0xFEFFu);
}

TEST(MemoryTops, TolmAndTohm) {
  struct Case {
    u16 usable;
    u8 tolm;
    u64 low, high;
    HubTopWords hub;
  } cases[] = {
      {1, 2, 1 * kGb, 1 * kGb, {0x3C000000, 0x3C000000, 0}},     // usable below TOLM: both at the usable top
      {2, 2, 2 * kGb, 2 * kGb, {0x7C000000, 0x7C000000, 0}},     // exactly TOLM: TOHM 4 GB becomes TOLM
      {3, 3, 3 * kGb, 3 * kGb, {0xBC000000, 0xBC000000, 0}},
      {64, 3, 3 * kGb, 65 * kGb, {0xBC000000, 0x3C000000, 0x10}},  // the hidden GB continues above 4 GB
      {128, 2, 2 * kGb, 130 * kGb, {0x7C000000, 0x7C000000, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.usable) + " GB usable, TOLM " + std::to_string(c.tolm));
    const MemoryTops t = ComputeMemoryTops(c.usable, c.tolm);
    EXPECT_EQ(t.tolm, c.low);
    EXPECT_EQ(t.tohm, c.high);
    const HubTopWords w = HubTops(t);
    EXPECT_EQ(w.tolm, c.hub.tolm) << std::hex << w.tolm;
    EXPECT_EQ(w.tohmLow, c.hub.tohmLow) << std::hex << w.tohmLow;
    EXPECT_EQ(w.tohmHigh, c.hub.tohmHigh);
  }
}

TadEntry Tad(u8 eid, u8 map, u8 ways, u16 sizeGb, u64 sba) {
  TadEntry t;
  std::memset(&t, 0, sizeof t);
  t.Eid = eid;
  t.Map = map;
  t.Ways = ways;
  t.Size = sizeGb;
  t.SBA = sba;
  t.NodeId = 1;
  return t;
}

TEST(TadWords, AccessWords) {
  struct Case {
    const char* name;
    TadEntry entry;
    u32 nlb;
    TadWords words;
  } cases[] = {
      {"one way below TOLM", Tad(0, 0, 1, 2, 0), 0, {0x0000002, 0x0000706, 0x000010A}},
      {"two ways above 4 GB", Tad(1, 0, 2, 4, 4 * kGb), 0xFFF8, {0x1FFF812, 0x1001F16, 0x100070A}},
      {"eight ways, mapper 3", Tad(9, 3, 8, 8, 8 * kGb), 0x12, {0x3001292, 0x3003F96, 0x3000F3A}},
      {"no memory", Tad(4, 2, 1, 0, 4 * kGb), 0, {0x4000042, 0x4000046, 0x400002A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TadWords w = TadEntryWords(c.entry, c.nlb);
    EXPECT_EQ(w.negativeLocalBase, c.words.negativeLocalBase) << std::hex << w.negativeLocalBase;
    EXPECT_EQ(w.systemLimit, c.words.systemLimit) << std::hex << w.systemLimit;
    EXPECT_EQ(w.mapMemory, c.words.mapMemory) << std::hex << w.mapMemory;
  }
  // Clearing: NegativeLocalBase 0, SystemLimit and MapMemory 0xFFFF without memory.
  EXPECT_EQ(TadClearWord(9, TAD_SELECT_NEGATIVE_LOCAL_BASE), 0x92u);
  EXPECT_EQ(TadClearWord(9, TAD_SELECT_SYSTEM_LIMIT), 0x4FFFF96u);
  EXPECT_EQ(TadClearWord(3, TAD_SELECT_MAP_MEMORY), 0x4FFFF3Au);
  EXPECT_EQ(TadReadWord(2, TAD_SELECT_SYSTEM_LIMIT), 0x25u);
  EXPECT_EQ(TadReadWord(2, TAD_SELECT_NEGATIVE_LOCAL_BASE), 0x21u);
}

TEST(TadWords, OffsetSum) {
  // Read-back words: value bits 15:0, ways 17:16, no memory bit 18.
  struct Case {
    const char* name;
    TadEntry table[3];
    u32 limits[3], bases[3];
    u8 eid;
    u32 nlb;
    u64 localOffset;
  } cases[] = {
      // 4 GB node, TOLM 2 GB: [0, 2 GB) then [4 GB, 6 GB) continuing at local 2 GB.
      {"first entry", {Tad(0, 0, 1, 2, 0)}, {}, {}, 0, 0, 0},
      {"after the hole", {Tad(0, 0, 1, 2, 0), Tad(1, 0, 1, 2, 4 * kGb)}, {7}, {0}, 1, 0xFFF8, 2 * kGb},
      // Two-way [0, 2 GB) gives 1 GB locally; a two-way entry at 4 GB starts there.
      {"two ways", {Tad(0, 0, 2, 2, 0), Tad(1, 0, 2, 4, 4 * kGb)}, {7 | 1u << 16}, {1u << 16}, 1, 0xFFFC, 1 * kGb},
      // An earlier register without memory takes no local space.
      {"skips no memory",
       {Tad(0, 0, 1, 2, 0), Tad(1, 0, 1, 0, 2 * kGb), Tad(2, 1, 1, 2, 4 * kGb)},
       {7, 0xFFFF | 1u << 18},
       {0, 0},
       2,
       0xFFF8,
       2 * kGb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u64 offset = 0;
    const u32 w = TadWaysCode(c.table[c.eid].Ways);
    EXPECT_EQ(TadOffsetFromWords(c.table, c.eid, w, c.limits, c.bases, offset), c.nlb);
    EXPECT_EQ(offset, c.localOffset);
  }
}

TEST(HubWords, DramDecoderEntry) {
  struct Case {
    const char* name;
    SadEntry entry;
    bool hemisphere;
    u32 word[4];
  } cases[] = {
      {"one node, attribute 0", Sad(0, 0, 2, 0, 0, {0x01}), false, {0x10410001, 0x04104104, 0, 0x1F}},
      {"attribute 0, hemisphere", Sad(0, 0, 2, 0, 0, {0x01}), true, {0x1041000B, 0x04104104, 0, 0x1F}},
      {"attribute 1", Sad(0, 0, 2, 1, 0, {0x01}), false, {0x10410007, 0x04104104, 0, 0x1F}},
      {"attribute 1, hemisphere", Sad(0, 0, 2, 1, 0, {0x01}), true, {0x1041000D, 0x04104104, 0, 0x1F}},
      // Slots A B A B ... with A = 0x0D (S3.Br0) and B = 0x0F (S3.Br1), from 4 GB for 60 GB.
      {"two nodes above 4 GB", Sad(2, 4 * kGb, 60, 1, 0, {0x0D, 0x0F}), false, {0xD3CD0007, 0x3CD3CD3C, 0x40, 0x3FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IohSadWords w = IohDramWords(c.entry, c.hemisphere);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.word[i], c.word[i]) << "word " << i << std::hex << " 0x" << w.word[i];
  }
}

}  // namespace
