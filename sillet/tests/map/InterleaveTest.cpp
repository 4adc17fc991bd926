// The node interleave on plain SYSTEM_MEMORY records: populations given as
// node and mapper sizes, the SAD and TAD tables read back by their byte
// offsets in the record and checked two ways: against hand-written tables
// and against the decode rules every map must keep (SAD ranges contiguous
// from 0 and ascending, the hole exactly [TOLM, 4 GB), every GB of every
// range placed exactly once in the TAD table of each target, every byte of
// every DIMM mapper used at most once, the totals).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mrc/MrcAssert.h"
#include "mrc/map/Interleave.h"

using namespace sillet;

namespace {

// --- record offsets -------------------------------------------------------
constexpr size_t kNodeSize = 954, kSadBase = 0x1DD0, kSadSize = 69, kTadBase = 0xAA, kTadSize = 49;
constexpr size_t kSadCountAt = 0x24DA, kUsableAt = 0x24DB;

u64 Rd(const u8* p, size_t at, size_t width) {
  u64 v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<u64>(p[at + i]) << (8 * i);
  return v;
}

struct Sad {
  u32 eid, attr, ways, share, unit, sizeGb, nxm;
  u64 base;
  u16 tgt[16], tgt2[8];
};
struct Tad {
  u32 eid, map, ways, nodeId, sizeGb;
  u64 lba, sba;
};

struct Image {
  std::vector<u8> bytes;
  explicit Image(const SystemMemory& m) : bytes(sizeof m) { std::memcpy(bytes.data(), &m, sizeof m); }
  u32 SadCount() const { return bytes[kSadCountAt]; }
  u32 Usable() const { return static_cast<u32>(Rd(bytes.data(), kUsableAt, 2)); }
  Sad SadAt(u32 i) const {
    const size_t at = kSadBase + kSadSize * i;
    const u8* p = bytes.data();
    Sad s{};
    s.eid = p[at + 1];
    s.attr = p[at + 2];
    s.ways = p[at + 3];
    s.share = p[at + 4];
    s.unit = p[at + 5];
    s.sizeGb = static_cast<u32>(Rd(p, at + 7, 2));
    s.nxm = static_cast<u32>(Rd(p, at + 9, 4));
    s.base = Rd(p, at + 0x0D, 8);
    for (int k = 0; k < 16; ++k) s.tgt[k] = static_cast<u16>(Rd(p, at + 0x15 + 2 * k, 2));
    for (int k = 0; k < 8; ++k) s.tgt2[k] = static_cast<u16>(Rd(p, at + 0x35 + 2 * k, 2));
    return s;
  }
  u32 TadCount(u32 node) const { return bytes[kNodeSize * node + 7]; }
  Tad TadAt(u32 node, u32 t) const {
    const size_t at = kNodeSize * node + kTadBase + kTadSize * t;
    const u8* p = bytes.data();
    return Tad{p[at + 1], p[at + 3], p[at + 4], p[at + 5], static_cast<u32>(Rd(p, at + 7, 2)), Rd(p, at + 0x15, 8),
               Rd(p, at + 0x1D, 8)};
  }
};

// --- populations ------------------------------------------------------------
constexpr u64 GB = 1ull << 30;
constexpr u64 MB256 = 1ull << 28;

struct Population {
  u16 mapperGb[8][4];  // per node, largest mapper first; 0 = no mapper
};

u8 Id(u32 node) { return static_cast<u8>(((node >> 1) << 2) | ((node & 1) << 1) | 1); }

// What gathering and the mapper step leave behind for the interleave.
void Fill(SystemMemory& m, const Population& pop) {
  std::memset(&m, 0, sizeof m);
  u32 total = 0;
  for (u32 n = 0; n < 8; ++n) {
    NodeMemory& node = m.Node[n];
    u32 usable = 0, count = 0;
    for (u32 k = 0; k < 4 && pop.mapperGb[n][k] != 0; ++k) {
      node.MapSize[k] = pop.mapperGb[n][k];
      node.MapFree[k] = static_cast<u16>(pop.mapperGb[n][k] * 4);
      node.Row[k].Valid = 1;
      node.Row[k].SizeGb = pop.mapperGb[n][k];
      node.Row[k].RowNumber = static_cast<u8>(k);
      node.Row[k].Mapper = static_cast<u16>(k);
      usable += pop.mapperGb[n][k];
      ++count;
    }
    if (count == 0) continue;
    node.NodeId = Id(n);
    node.MapCount = static_cast<u8>(count);
    node.Total = node.Usable = static_cast<u16>(usable);
    node.Base = -1;
    total += usable;
  }
  m.TotalMemory = m.UsableMemory = static_cast<u16>(total);
}

MemSetup SetupFor(u8 type, u8 hemisphere) {
  MemSetup s;
  std::memset(&s, 0, sizeof s);
  s.InterleaveType = type;
  s.SadAttribute = 1;
  s.HemisphereMode = hemisphere;
  return s;
}

// --- the decode rules -------------------------------------------------------
// Every rule a map must keep, whatever algorithm made it. lostGb is what a
// full SAD table gave up (0 unless the case says otherwise).
void ExpectDecodable(const Image& img, const Population& pop, u32 tolm, u32 lostGb, const std::string& what) {
  SCOPED_TRACE(what);
  const u32 count = img.SadCount();
  ASSERT_GE(count, 1u);
  ASSERT_LE(count, 12u);
  u64 next = 0;
  u64 dram = 0;
  bool hole = false;
  // System 256 MB units each node must decode, from the SAD: (node id) ->
  // list of [base, end, ways).
  struct Piece {
    u64 base, end;
    u32 ways;
  };
  std::map<u32, std::vector<Piece>> wanted;
  for (u32 i = 0; i < count; ++i) {
    const Sad s = img.SadAt(i);
    SCOPED_TRACE("SAD entry " + std::to_string(i));
    ASSERT_EQ(s.base, next) << "ranges follow one another from 0";
    ASSERT_GT(s.sizeGb, 0u);
    const u64 end = s.base + s.sizeGb * GB;
    if (s.nxm == 1) {
      EXPECT_FALSE(hole);
      hole = true;
      EXPECT_EQ(s.base, tolm * GB);
      EXPECT_EQ(end, 4 * GB);
      EXPECT_EQ(s.attr, 0u);
    } else {
      EXPECT_TRUE(end <= tolm * GB || s.base >= 4 * GB) << "a DRAM range never covers [TOLM, 4 GB)";
      ASSERT_TRUE(s.ways == 1 || s.ways == 2 || s.ways == 4 || s.ways == 8);
      for (u32 k = 0; k < 8; ++k) {
        EXPECT_EQ(s.tgt[k], s.tgt[k % s.ways]);
        EXPECT_EQ(s.tgt2[k], s.tgt[k]);
      }
      for (u32 a = 0; a < s.ways; ++a) {
        for (u32 b = a + 1; b < s.ways; ++b) EXPECT_NE(s.tgt[a], s.tgt[b]);
        wanted[s.tgt[a]].push_back(Piece{s.base, end, s.ways});
      }
      dram += s.sizeGb;
    }
    next = end;
  }
  const u64 tohm = next;
  u64 installed = 0;
  for (u32 n = 0; n < 8; ++n)
    for (u32 k = 0; k < 4; ++k) installed += pop.mapperGb[n][k];
  EXPECT_EQ(dram, installed - lostGb) << "DRAM decoded";
  EXPECT_EQ(img.Usable(), installed - lostGb) << "UsableMemory";
  EXPECT_EQ(hole, tohm > tolm * GB) << "the hole exists when memory reaches TOLM";

  for (u32 n = 0; n < 8; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    const u32 tads = img.TadCount(n);
    EXPECT_LE(tads, 10u) << "a branch decodes through ten TAD entries";
    // Each target piece, in 256 MB units of system space, must be covered
    // exactly once by TAD entries of the same ways.
    std::map<u64, u32> systemUnits;  // unit -> ways, from the SAD
    for (const Piece& p : wanted[Id(n)])
      for (u64 a = p.base; a < p.end; a += MB256) systemUnits[a / MB256] = p.ways;
    std::map<u64, int> covered;
    u64 localUnits = 0;
    std::map<u32, std::vector<std::pair<u64, u64>>> local;  // mapper -> [lba, end)
    for (u32 t = 0; t < tads; ++t) {
      const Tad e = img.TadAt(n, t);
      EXPECT_EQ(e.eid, t);
      EXPECT_EQ(e.nodeId, Id(n));
      ASSERT_LT(e.map, 4u);
      ASSERT_GT(e.sizeGb, 0u);
      for (u64 a = e.sba; a < e.sba + e.sizeGb * GB; a += MB256) {
        covered[a / MB256]++;
        auto it = systemUnits.find(a / MB256);
        ASSERT_NE(it, systemUnits.end()) << "TAD covers " << a / GB << " GB that no SAD range gives the node";
        EXPECT_EQ(it->second, e.ways);
      }
      const u64 localBytes = e.sizeGb * GB / e.ways;
      local[e.map].push_back({e.lba, e.lba + localBytes});
      localUnits += localBytes / MB256;
    }
    for (const auto& [unit, ways] : systemUnits) EXPECT_EQ(covered[unit], 1) << "system unit " << unit;
    for (const auto& [unit, hits] : covered) EXPECT_EQ(hits, 1) << "system unit " << unit;
    // Local space: inside the mapper, no byte twice.
    for (auto& [mapper, spans] : local) {
      std::sort(spans.begin(), spans.end());
      for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LE(spans[i].second, pop.mapperGb[n][mapper] * GB) << "mapper " << mapper;
        if (i > 0) EXPECT_LE(spans[i - 1].second, spans[i].first) << "mapper " << mapper << " overlaps";
      }
    }
    if (lostGb == 0) {
      u64 usable = 0;
      for (u32 k = 0; k < 4; ++k) usable += pop.mapperGb[n][k];
      EXPECT_EQ(localUnits, usable * 4) << "the whole node is mapped";
    }
  }
}

// A hand-written SAD range: base and size in GB, ways, hole, and the
// targets by node index in pattern order.
struct Range {
  u32 baseGb, sizeGb, ways;
  bool hole;
  std::vector<u32> nodes;
};

void ExpectRanges(const Image& img, const std::vector<Range>& ranges, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(img.SadCount(), ranges.size());
  for (u32 i = 0; i < ranges.size(); ++i) {
    SCOPED_TRACE("SAD entry " + std::to_string(i));
    const Sad s = img.SadAt(i);
    EXPECT_EQ(s.base, ranges[i].baseGb * GB);
    EXPECT_EQ(s.sizeGb, ranges[i].sizeGb);
    EXPECT_EQ(s.nxm, ranges[i].hole ? 1u : 0u);
    if (ranges[i].hole) continue;
    EXPECT_EQ(s.ways, ranges[i].ways);
    for (u32 k = 0; k < ranges[i].nodes.size(); ++k) EXPECT_EQ(s.tgt[k], Id(ranges[i].nodes[k])) << "slot " << k;
  }
}

constexpr u16 kP1[8][4] = {{8}};
constexpr u16 kP2[8][4] = {{32, 16}};
constexpr u16 kP4[8][4] = {{16}, {16}, {16}, {16}};
constexpr u16 kP5[8][4] = {{8}, {8}, {8}, {8}, {8}, {8}, {8}, {8}};
constexpr u16 kP6[8][4] = {{1}, {}, {8}};
constexpr u16 kP7[8][4] = {{32, 8}, {16, 8}, {16, 4}, {8, 4}, {8, 1}, {32, 16}, {16, 1}, {4, 1}};

Population Pop(const u16 (&sizes)[8][4]) {
  Population p{};
  std::memcpy(p.mapperGb, sizes, sizeof p.mapperGb);
  return p;
}

}  // namespace

// The test matrix's populations through the interleave choice, each checked
// against its hand-written SAD table and the decode rules.
TEST(Interleave, PopulationsGiveTheirSadTablesAndDecode) {
  struct Case {
    const char* what;
    Population pop;
    u8 type, hemisphere, tolm;
    std::vector<Range> ranges;
  };
  const Case cases[] = {
      {"P1 type 3", Pop(kP1), 3, 0, 3, {{0, 3, 1, false, {0}}, {3, 1, 1, true, {}}, {4, 5, 1, false, {0}}}},
      {"P1 type 0", Pop(kP1), 0, 0, 3, {{0, 3, 1, false, {0}}, {3, 1, 1, true, {}}, {4, 5, 1, false, {0}}}},
      {"P2: two mappers", Pop(kP2), 3, 0, 3, {{0, 3, 1, false, {0}}, {3, 1, 1, true, {}}, {4, 45, 1, false, {0}}}},
      {"P4 type 3, hemisphere",
       Pop(kP4),
       3,
       1,
       3,
       {{0, 3, 4, false, {0, 1, 2, 3}}, {3, 1, 1, true, {}}, {4, 61, 4, false, {0, 1, 2, 3}}}},
      {"P4 type 1, hemisphere",
       Pop(kP4),
       1,
       1,
       3,
       {{0, 3, 2, false, {0, 1}}, {3, 1, 1, true, {}}, {4, 29, 2, false, {0, 1}}, {33, 32, 2, false, {2, 3}}}},
      {"P4 type 0 under hemisphere is pairs",
       Pop(kP4),
       0,
       1,
       3,
       {{0, 3, 2, false, {0, 1}}, {3, 1, 1, true, {}}, {4, 29, 2, false, {0, 1}}, {33, 32, 2, false, {2, 3}}}},
      {"P4 type 2", Pop(kP4), 2, 1, 2,
       {{0, 2, 4, false, {0, 1, 2, 3}}, {2, 2, 1, true, {}}, {4, 62, 4, false, {0, 1, 2, 3}}}},
      {"P4 type 0 without hemisphere",
       Pop(kP4),
       0,
       0,
       3,
       {{0, 3, 1, false, {0}},
        {3, 1, 1, true, {}},
        {4, 13, 1, false, {0}},
        {17, 16, 1, false, {1}},
        {33, 16, 1, false, {2}},
        {49, 16, 1, false, {3}}}},
      {"P5 TOLM 2 GB: 1 GB steps",
       Pop(kP5),
       3,
       1,
       2,
       {{0, 2, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 2, 1, true, {}}, {4, 62, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}}}},
      {"P5 TOLM 3 GB: 256 MB steps",
       Pop(kP5),
       3,
       1,
       3,
       {{0, 2, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, 1, 4, false, {0, 1, 2, 3}},
        {3, 1, 1, true, {}},
        {4, 60, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {64, 1, 4, false, {4, 5, 6, 7}}}},
      {"P6 type 1: a group ending below TOLM, the next continues there",
       Pop(kP6),
       1,
       0,
       3,
       {{0, 1, 1, false, {0}}, {1, 2, 1, false, {2}}, {3, 1, 1, true, {}}, {4, 6, 1, false, {2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemMemory m;
    Fill(m, c.pop);
    MemSetup setup = SetupFor(c.type, c.hemisphere);
    u8 sockets = 0;
    ASSERT_EQ(BuildInterleaveTables(m, setup, 0, c.tolm, sockets), kMapOk);
    EXPECT_EQ(sockets, 4);
    const Image img(m);
    ExpectRanges(img, c.ranges, c.what);
    ExpectDecodable(img, c.pop, c.tolm, 0, c.what);
  }
}

// P7: eight nodes of distinct sizes with two mappers each. Under 256 MB
// steps (TOLM 3 GB) and 1 GB steps (TOLM 2 GB) the map keeps every decode
// rule and at most ten TAD entries per branch; what a full SAD table gives
// up is exactly what the decoded total lacks.
TEST(Interleave, DistinctNodeSizesKeepTheDecodeRules) {
  const Population pop = Pop(kP7);
  u32 installed = 0;
  for (auto& node : kP7)
    for (u16 gb : node) installed += gb;
  for (u8 tolm : {u8{2}, u8{3}}) {
    for (u8 type : {u8{1}, u8{2}, u8{3}, u8{0}}) {
      const std::string what = "TOLM " + std::to_string(tolm) + " type " + std::to_string(type);
      SCOPED_TRACE(what);
      SystemMemory m;
      Fill(m, pop);
      MemSetup setup = SetupFor(type, 0);
      u8 sockets = 0;
      ASSERT_EQ(BuildInterleaveTables(m, setup, 0, tolm, sockets), kMapOk);
      const Image img(m);
      const u32 lost = installed - img.Usable();
      ExpectDecodable(img, pop, tolm, lost, what);
      if (lost != 0) EXPECT_EQ(img.SadCount(), 12u) << "memory is only given up when the SAD table is full";
    }
  }
}

// A SAD table that fills up ends the mapping: UsableMemory drops by what
// was not mapped, no thirteenth entry is written, and the call succeeds.
TEST(Interleave, FullSadTableGivesUpTheRest) {
  // Ten entries already end at 64 GB; four nodes of 1, 2, 3 and 4 GB need
  // [64, 68) four-way, [68, 72) two-way over the 4 and 3 GB nodes, and more.
  const u16 sizes[8][4] = {{1}, {2}, {3}, {4}};
  SystemMemory m;
  Fill(m, Pop(sizes));
  m.SadCount = 10;
  m.Sad[9].Base = 60 * GB;
  m.Sad[9].Size = 4;
  m.UsableMemory = 74;
  const NodeList list = {0, 1, 2, 3, kNoNode, kNoNode, kNoNode, kNoNode};
  ASSERT_EQ(InterleaveNodesGb(m, list, 1, 10, 3), kMapOk);
  const Image img(m);
  ASSERT_EQ(img.SadCount(), 12u);
  const Sad a = img.SadAt(10), b = img.SadAt(11);
  EXPECT_EQ(a.base, 64 * GB);
  EXPECT_EQ(a.sizeGb, 4u);
  EXPECT_EQ(a.ways, 4u);
  EXPECT_EQ(b.base, 68 * GB);
  EXPECT_EQ(b.sizeGb, 4u);
  EXPECT_EQ(b.ways, 2u);
  EXPECT_EQ(b.tgt[0], Id(3));
  EXPECT_EQ(b.tgt[1], Id(2));
  EXPECT_EQ(img.Usable(), 72u) << "the 2 GB not mapped are given up";
  const std::vector<u8> zero(kSadSize);
  EXPECT_EQ(std::memcmp(img.bytes.data() + kSadBase + kSadSize * 12, zero.data(), kSadSize), 0);
}
