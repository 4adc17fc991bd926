// The node interleave on plain SYSTEM_MEMORY records: populations given as
// node and mapper sizes, the SAD and TAD tables read back by their byte
// offsets in the record and checked two ways: against hand-written tables
// and against the decode rules every map must keep (SAD ranges contiguous
// from 0 and ascending, the hole exactly [TOLM, 4 GB), every GB of every
// range placed exactly once in the TAD table of each target, every byte of
// every DIMM mapper used at most once, the totals).
#include <gtest/gtest.h>

#include <algorithm>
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

// BuildNodeTad on one node: mapper by mapper, local addresses continuing
// per mapper, a piece continuing the last entry extending it, and the
// failures (more than the mappers hold, an eleventh entry, a piece that is
// not whole GB of system space).
TEST(NodeTad, PlacesPiecesMapperByMapper) {
  struct Piece {
    u32 sbaGb, size256;
    u8 ways;
    MapStatus status;
  };
  struct Want {
    u32 map, ways, sizeGb;
    u64 lbaMb, sbaGb;
  };
  struct Case {
    const char* what;
    u16 mapperGb[4];
    std::vector<Piece> pieces;
    std::vector<Want> tads;
  };
  const Case cases[] = {
      {"one node over two mappers: the second starts at LBA 0",
       {2, 6},
       {{0, 32, 1, kMapOk}},
       {{0, 1, 2, 0, 0}, {1, 1, 6, 0, 2}}},
      {"TOLM split: SBA jumps, LBA continues",
       {8},
       {{0, 12, 1, kMapOk}, {4, 20, 1, kMapOk}},
       {{0, 1, 3, 0, 0}, {0, 1, 5, 3072, 4}}},
      {"two-way pieces: a quarter GB of local space per 512 MB",
       {4},
       {{0, 2, 2, kMapOk}, {8, 6, 2, kMapOk}},
       {{0, 2, 1, 0, 0}, {0, 2, 3, 512, 8}}},
      {"a continuing piece extends the entry",
       {8},
       {{4, 8, 4, kMapOk}, {12, 4, 4, kMapOk}},
       {{0, 4, 12, 0, 4}}},
      {"same place, other ways: a new entry",
       {8},
       {{4, 8, 4, kMapOk}, {12, 2, 2, kMapOk}},
       {{0, 4, 8, 0, 4}, {0, 2, 1, 2048, 12}}},
      {"more than the mappers hold", {1, 1}, {{0, 12, 1, MRC_FATAL_DECODER_SIZE}}, {{0, 1, 1, 0, 0}, {1, 1, 1, 0, 1}}},
      {"a piece of half a GB", {4}, {{0, 1, 2, MRC_FATAL_DECODER_SIZE}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Population pop{};
    std::memcpy(pop.mapperGb[0], c.mapperGb, sizeof c.mapperGb);
    SystemMemory m;
    Fill(m, pop);
    for (const Piece& p : c.pieces) EXPECT_EQ(BuildNodeTad(m.Node[0], 1, p.sbaGb, p.size256, p.ways), p.status);
    const Image img(m);
    ASSERT_EQ(img.TadCount(0), c.tads.size());
    for (u32 t = 0; t < c.tads.size(); ++t) {
      const Tad e = img.TadAt(0, t);
      EXPECT_EQ(e.map, c.tads[t].map) << t;
      EXPECT_EQ(e.ways, c.tads[t].ways) << t;
      EXPECT_EQ(e.sizeGb, c.tads[t].sizeGb) << t;
      EXPECT_EQ(e.lba, c.tads[t].lbaMb << 20) << t;
      EXPECT_EQ(e.sba, c.tads[t].sbaGb * GB) << t;
    }
  }
}

// The branch decodes through ten TAD entries: an eleventh piece stops the
// build (0xF5) without writing past the tenth entry or into the next node.
TEST(NodeTad, NeverWritesPastTheTenthEntry) {
  const u16 sizes[8][4] = {{16}, {16}};
  SystemMemory m;
  Fill(m, Pop(sizes));
  const Image before(m);
  for (u32 i = 0; i < 10; ++i) ASSERT_EQ(BuildNodeTad(m.Node[0], 1, 2 * i, 4, 1), kMapOk) << i;
  EXPECT_EQ(BuildNodeTad(m.Node[0], 1, 40, 4, 1), MRC_FATAL_DECODER_SIZE);
  const Image img(m);
  EXPECT_EQ(img.TadCount(0), 10u);
  const size_t spare = kNodeSize * 0 + kTadBase + kTadSize * 10;
  EXPECT_EQ(std::memcmp(img.bytes.data() + spare, before.bytes.data() + spare, kTadSize * 6), 0);
  EXPECT_EQ(std::memcmp(img.bytes.data() + kNodeSize, before.bytes.data() + kNodeSize, kNodeSize), 0);
}

// The share byte never wraps: four 128 GB nodes interleaved by 1 GB steps
// give each node 509 x 256 MB of [4, 513 GB); the byte reads 0xFF, and
// Size and Ways still say it exactly.
TEST(Interleave, ShareByteSaturates) {
  const u16 sizes[8][4] = {{128}, {128}, {128}, {128}};
  const Population pop = Pop(sizes);
  SystemMemory m;
  Fill(m, pop);
  MemSetup setup = SetupFor(kInterleaveAll, 1);
  u8 sockets = 0;
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  const Image img(m);
  ExpectRanges(img, {{0, 3, 4, false, {0, 1, 2, 3}}, {3, 1, 1, true, {}}, {4, 509, 4, false, {0, 1, 2, 3}}}, "4 x 128");
  EXPECT_EQ(img.SadAt(0).share, 3u);
  EXPECT_EQ(img.SadAt(2).share, 0xFFu);
  ExpectDecodable(img, pop, 3, 0, "4 x 128");
  // Non-interleaved: a 300 GB node's size byte saturates too.
  const u16 big[8][4] = {{256, 44}};
  Fill(m, Pop(big));
  setup = SetupFor(kInterleaveNone, 0);
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  const Image one(m);
  EXPECT_EQ(one.SadAt(2).sizeGb, 297u);
  EXPECT_EQ(one.SadAt(2).share, 0xFFu);
  EXPECT_EQ(one.SadAt(2).unit, 1u);
  EXPECT_EQ(one.SadAt(0).share, 3u);
}

// A row's mapped size: the row holding the spare rank gives what the
// sparing step left of it (its halved SizeGb), once; the spare DIMM and
// failed rows give nothing.
TEST(MapSizes, SpareRowsAreWithheldOnce) {
  struct Case {
    const char* what;
    u8 spareMode, spare, failed;
    u16 sizeGb, mapped;
  };
  const Case cases[] = {
      {"ordinary row", 0, 0, 0, 8, 8},
      {"failed row", 0, 0, 1, 8, 0},
      {"spare DIMM row", 1, 1, 0, 0, 0},
      {"spare rank row, 2 ranks: 8 GB halved to 4", 2, 1, 0, 4, 4},
      {"spare rank row, 4 ranks: 16 GB halved to 8", 2, 1, 0, 8, 8},
      {"ordinary row beside a spare rank", 2, 0, 0, 8, 8},
  };
  for (const Case& c : cases) {
    DimmRowMap row{};
    row.Valid = 1;
    row.Spare = c.spare;
    row.Failed = c.failed;
    row.SizeGb = c.sizeGb;
    EXPECT_EQ(RowMappedSize(row, c.spareMode), c.mapped) << c.what;
  }
  // P2's branch with rank sparing on row 0 (an 8 GB pair of two ranks):
  // one 4 GB rank is withheld from Usable (48 -> 44) and the row keeps
  // 4 GB. The mapper sizes then add up to Usable and the map builds.
  const u16 sizes[8][4] = {{32, 16}};
  SystemMemory m;
  Fill(m, Pop(sizes));
  NodeMemory& node = m.Node[0];
  // Rows: mapper 0 = rows 2, 3 (16 GB each), mapper 1 = rows 0, 1 (8 GB).
  const u16 rowSize[4] = {4, 8, 16, 16};
  const u16 rowMapper[4] = {1, 1, 0, 0};
  for (u32 r = 0; r < 4; ++r) {
    node.Row[r] = DimmRowMap{};
    node.Row[r].Valid = 1;
    node.Row[r].RowNumber = static_cast<u8>(r);
    node.Row[r].SizeGb = rowSize[r];
    node.Row[r].Mapper = rowMapper[r];
  }
  node.Row[0].Spare = 1;
  node.Row[0].MapState = 1;
  node.MapCount = 2;
  node.Usable = 44;
  m.UsableMemory = 44;
  ComputeNodeMapSizes(node, 2);
  EXPECT_EQ(node.MapSize[0], 32u);
  EXPECT_EQ(node.MapSize[1], 12u);
  EXPECT_EQ(node.MapFree[1], 48u);
  MemSetup setup = SetupFor(kInterleaveNone, 0);
  u8 sockets = 0;
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  const Image img(m);
  ExpectRanges(img, {{0, 3, 1, false, {0}}, {3, 1, 1, true, {}}, {4, 41, 1, false, {0}}}, "rank spare");
}

// The fatal stops, one row each: the status the build returns.
TEST(Interleave, FailuresReturnTheirStop) {
  auto run = [](const char* what, MapStatus want, auto&& arrange, auto&& act) {
    SCOPED_TRACE(what);
    SystemMemory m;
    std::memset(&m, 0, sizeof m);
    arrange(m);
    EXPECT_EQ(act(m), want);
  };
  const u16 two[8][4] = {{8}, {8}};
  run(
      "hot plug, legacy socket without memory", MRC_FATAL_NO_LEGACY_MEMORY,
      [&](SystemMemory& m) {
        const u16 s1[8][4] = {{}, {}, {8}};
        Fill(m, Pop(s1));
      },
      [](SystemMemory& m) {
        NodeList list;
        return BuildNodeList(m, 1, 0, list);
      });
  run(
      "non-interleaved map needing a 13th SAD entry", MRC_FATAL_DECODER_FULL,
      [&](SystemMemory& m) { Fill(m, Pop(two)); },
      [](SystemMemory& m) {
        const NodeList list = {0, 1, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
        return MapNodesNonInterleaved(m, list, 1, 11, 0, 3);
      });
  run(
      "non-interleaved total differs from UsableMemory", MRC_FATAL_INTERLEAVE,
      [&](SystemMemory& m) {
        Fill(m, Pop(two));
        m.UsableMemory = 17;
      },
      [](SystemMemory& m) {
        const NodeList list = {0, 1, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
        return MapNodesNonInterleaved(m, list, 1, 0, 0, 3);
      });
  run(
      "usable memory beyond the node's mappers", MRC_FATAL_DECODER_SIZE,
      [&](SystemMemory& m) {
        Fill(m, Pop(two));
        m.Node[1].Usable = 12;
        m.UsableMemory = 20;
      },
      [](SystemMemory& m) {
        MemSetup setup = SetupFor(kInterleaveNone, 0);
        u8 sockets;
        return BuildInterleaveTables(m, setup, 0, 3, sockets);
      });
  run(
      "pairs leave memory unassigned", MRC_FATAL_INTERLEAVE,
      [&](SystemMemory& m) {
        Fill(m, Pop(two));
        m.UsableMemory = 20;
      },
      [](SystemMemory& m) {
        const NodeList list = {0, 1, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
        return InterleaveBranchPairs(m, list, 1, 3);
      });
  run(
      "1 GB steps asked for more than the nodes hold", MRC_FATAL_INTERLEAVE,
      [&](SystemMemory& m) { Fill(m, Pop(two)); },
      [](SystemMemory& m) {
        const NodeList list = {0, 1, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
        return InterleaveNodesGb(m, list, 1, 20, 3);
      });
  run(
      "256 MB steps: no mapper space left", MRC_FATAL_INTERLEAVE,
      [&](SystemMemory& m) {
        Fill(m, Pop(kP5));
        m.Node[3].MapFree[0] = 0;
      },
      [](SystemMemory& m) {
        const NodeList list = {0, 1, 2, 3, 4, 5, 6, 7};
        return InterleaveNodes256M(m, list, 1, kWholeUsableMemory, 3);
      });
}

// The node list: hot plug puts the legacy socket first; mirror slaves,
// excluded nodes and nodes without usable memory are left out.
TEST(Interleave, NodeListOrder) {
  struct Case {
    const char* what;
    u8 hotPlug, legacy;
    u8 mirrorEnable;
    std::vector<u8> want;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, {0, 1, 3, 4, 6}},
      {"hot plug, legacy socket 2", 1, 2, 0, {4, 0, 1, 3, 6}},
      {"mirror slave left out", 0, 0, 1, {0, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u16 sizes[8][4] = {{8}, {8}, {8}, {8}, {8}, {}, {8}, {8}};
    SystemMemory m;
    Fill(m, Pop(sizes));
    m.Node[2].Excluded = 1;
    m.Node[7].Usable = 0;
    m.Node[1].MirrorRole = kMirrorSlave;
    m.MirrorEnable = c.mirrorEnable;
    NodeList list;
    ASSERT_EQ(BuildNodeList(m, c.hotPlug, c.legacy, list), kMapOk);
    std::vector<u8> got;
    for (u8 n : list)
      if (n != kNoNode) got.push_back(n);
    EXPECT_EQ(got, c.want);
    for (size_t i = got.size(); i < 8; ++i) EXPECT_EQ(list[i], kNoNode);
  }
}

// Hot plug maps without interleave and programs one socket unless all
// sockets take part; the legacy socket is then socket 0.
TEST(Interleave, HotPlugAndHemisphereDecisions) {
  SystemMemory m;
  Fill(m, Pop(kP4));
  MemSetup setup = SetupFor(kInterleaveAll, 0);
  setup.MemoryHotPlug = 1;
  EXPECT_EQ(ChooseLegacySocket(setup, 2), 0);
  setup.HotPlugAllSockets = 1;
  EXPECT_EQ(ChooseLegacySocket(setup, 2), 2);
  setup.HotPlugAllSockets = 0;
  u8 sockets = 0;
  ASSERT_EQ(BuildInterleaveTables(m, setup, 1, 3, sockets), kMapOk);
  EXPECT_EQ(sockets, 1);
  const Image img(m);
  ExpectRanges(img,
               {{0, 3, 1, false, {2}},
                {3, 1, 1, true, {}},
                {4, 13, 1, false, {2}},
                {17, 16, 1, false, {3}},
                {33, 16, 1, false, {0}},
                {49, 16, 1, false, {1}}},
               "hot plug, legacy socket 1");
  // Hemisphere: both branches of every socket alike.
  Fill(m, Pop(kP4));
  EXPECT_TRUE(CheckHemisphereBranches(m));
  Fill(m, Pop(kP6));
  EXPECT_FALSE(CheckHemisphereBranches(m));
  Fill(m, Pop(kP4));
  m.Node[3].Usable = 8;
  EXPECT_FALSE(CheckHemisphereBranches(m));
  // Type 0 under hemisphere is rewritten to pairs in the setup.
  Fill(m, Pop(kP4));
  setup = SetupFor(kInterleaveNone, 1);
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  EXPECT_EQ(setup.InterleaveType, kInterleaveBranchPairs);
  EXPECT_EQ(m.Hemisphere, 1);
}

// A mirror master's partner gets the same TAD entries (system address and
// size) in its own mappers, and no SAD target of its own.
TEST(Interleave, MirrorSlaveRepeatsItsMastersTad) {
  const u16 sizes[8][4] = {{8}, {8}};
  SystemMemory m;
  Fill(m, Pop(sizes));
  m.MirrorEnable = 1;
  m.Node[0].MirrorRole = kMirrorMaster;
  m.Node[0].MirrorControl = Id(1);
  m.Node[1].MirrorRole = kMirrorSlave;
  m.UsableMemory = 8;
  MemSetup setup = SetupFor(kInterleaveNone, 0);
  u8 sockets = 0;
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  const Image img(m);
  ExpectRanges(img, {{0, 3, 1, false, {0}}, {3, 1, 1, true, {}}, {4, 5, 1, false, {0}}}, "mirror");
  ASSERT_EQ(img.TadCount(0), 2u);
  ASSERT_EQ(img.TadCount(1), 2u);
  for (u32 t = 0; t < 2; ++t) {
    const Tad a = img.TadAt(0, t), b = img.TadAt(1, t);
    EXPECT_EQ(a.sba, b.sba);
    EXPECT_EQ(a.sizeGb, b.sizeGb);
    EXPECT_EQ(a.lba, b.lba);
    EXPECT_EQ(b.nodeId, Id(1));
  }
}

// P2's branch: two mappers (32 GB of B pairs sorted first, 16 GB of A
// pairs); the TOLM split lands in mapper 0 and mapper 1 starts at LBA 0.
TEST(Interleave, TwoMapperBranchTadTable) {
  SystemMemory m;
  Fill(m, Pop(kP2));
  MemSetup setup = SetupFor(kInterleaveAll, 0);
  u8 sockets = 0;
  ASSERT_EQ(BuildInterleaveTables(m, setup, 0, 3, sockets), kMapOk);
  const Image img(m);
  ASSERT_EQ(img.TadCount(0), 3u);
  const Tad want[3] = {{0, 0, 1, Id(0), 3, 0, 0}, {1, 0, 1, Id(0), 29, 3 * GB, 4 * GB}, {2, 1, 1, Id(0), 16, 0, 33 * GB}};
  for (u32 t = 0; t < 3; ++t) {
    const Tad e = img.TadAt(0, t);
    EXPECT_EQ(e.map, want[t].map) << t;
    EXPECT_EQ(e.sizeGb, want[t].sizeGb) << t;
    EXPECT_EQ(e.lba, want[t].lba) << t;
    EXPECT_EQ(e.sba, want[t].sba) << t;
  }
}
