// Sparing and mirroring: the spare choice and its reservation on tables of
// node records, the spare-rank mapper laid out by the model's decode, the
// mirror pair table and control words, and both steps on the model with
// the registers read back by their offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fiber/FiberBackend.h"
#include "model/Machine.h"
#include "model/devices/Uncore.h"
#include "model/memory/AddressDecode.h"
#include "mrc/map/MemoryInstall.h"
#include "mrc/map/Sparing.h"

using namespace sillet;

namespace {

// Row kinds: addressing byte, organisation byte, pair size in GB.
struct Kind {
  u8 addressing, organisation;
  u16 sizeGb;
};
constexpr Kind kA{0x49, 0x10, 8};       // 2R, 14 rows, 11 columns
constexpr Kind kB{0x69, 0x10, 16};      // 2R, 15 rows
constexpr Kind kQuad{0x69, 0x20, 32};   // 4R, 15 rows
constexpr Kind kSingle{0x49, 0x08, 4};  // 1R
constexpr Kind kSmall{0x49, 0x10, 1};   // 2R of 512 MB ranks: 1 GB the pair
constexpr Kind kNone{0, 0, 0};

struct RowSpec {
  Kind kind;
  bool failed = false;
};

NodeMemory MakeNode(std::initializer_list<RowSpec> rows, u8 nodeIndex = 0) {
  NodeMemory n;
  std::memset(&n, 0, sizeof n);
  n.NodeId = NodeIdOf(nodeIndex);
  u32 r = 0;
  for (const RowSpec& s : rows) {
    DimmRowMap& row = n.Row[r];
    row.Valid = s.kind.sizeGb != 0 ? 1 : 0;
    row.Failed = s.failed ? 1 : 0;
    row.RowNumber = static_cast<u8>(r);
    row.Geometry[0] = row.Geometry[2] = s.kind.addressing;
    row.Geometry[1] = row.Geometry[3] = s.kind.organisation;
    row.SizeGb = s.kind.sizeGb;
    row.Mapper = 0;
    n.Total = static_cast<u16>(n.Total + row.SizeGb);
    if (!s.failed) n.Usable = static_cast<u16>(n.Usable + row.SizeGb);
    ++r;
  }
  n.MapSize[0] = n.Usable;
  return n;
}

// ---- the spare choice ----------------------------------------------------------

TEST(SpareChoice, RowAndRankFromTheRequestAndTheGeometry) {
  struct Case {
    const char* name;
    NodeMemory node;
    u8 mode, dimm, rank;
    bool chosen;
    u8 dimmOut, codeOut;
    u16 notes;
    u8 rejected = kNoSpareRequest;
  };
  const Case cases[] = {
      // Four equal dual-rank rows, row 3 rank 3 asked: row 3 has no rank 3.
      {"four rows, rank 3 of row 3", MakeNode({{kA}, {kA}, {kA}, {kA}}), kSpareRank, 3, 3, true, 3, 13,
       kNoteNoSuchRank | kNoteAsChosen},
      // The default request on two rows: the last row, its highest rank.
      {"two rows, default request", MakeNode({{kA}, {kA}}), kSpareRank, 3, 3, true, 1, 5,
       kNoteNoSuchDimm | kNoteNoSuchRank | kNoteAsChosen},
      // Quad-rank rows: row 3 rank 3 is code 15, the same value as "no spare".
      {"quad rows, rank 3 of row 3", MakeNode({{kQuad}, {kQuad}, {kQuad}, {kQuad}}), kSpareRank, 3, 3, true, 3, 15,
       kNoteAsChosen},
      {"rank on a narrower row moves to a wider one", MakeNode({{kA}, {kB}}), kSpareRank, 0, 0, true, 1, 5,
       kNoteNotLargest, 0},
      {"one single-rank row", MakeNode({{kSingle}}), kSpareRank, 0, 0, false, kNoSpareRequest, kNoSpareRequest,
       kNoteOneRank},
      {"rank sparing, row 0 failed", MakeNode({{kA, true}, {kA}}), kSpareRank, 1, 0, false, kNoSpareRequest,
       kNoSpareRequest, kNoteTooFewRows},
      // Rank 3 of DIMM 0xFF is code 0xFF (8 bits): nothing asked.
      {"no rank asked", MakeNode({{kA}, {kA}}), kSpareRank, 0xFF, 3, false, 0xFF, 0xFF, kNoteNoRequest},
      {"DIMM asked is smaller", MakeNode({{kA}, {kB}, {kB}}), kSpareDimm, 0, 0, true, 1, 0xFF, kNoteNotLargest, 0},
      {"DIMM asked has fewer ranks", MakeNode({{kB}, {kSingle}, {kA}}), kSpareDimm, 2, 0, true, 0, 0xFF,
       kNoteNotLargest, 2},
      {"DIMM asked is there", MakeNode({{kA}, {kA}, {kA}}), kSpareDimm, 2, 0, true, 2, 0xFF, kNoteAsChosen},
      {"DIMM sparing, row 0 failed", MakeNode({{kA, true}, {kA}}), kSpareDimm, 1, 0, false, kNoSpareRequest,
       kNoSpareRequest, kNoteTooFewRows},
      {"DIMM sparing, one row", MakeNode({{kA}}), kSpareDimm, 0, 0, false, kNoSpareRequest, kNoSpareRequest,
       kNoteTooFewRows},
      {"no DIMM asked", MakeNode({{kA}, {kA}}), kSpareDimm, 0xFF, 0, false, 0xFF, 0xFF, kNoteNoRequest},
      // Counting stops at the first failed row: row 2 is not a candidate.
      {"rows after a failed row do not count", MakeNode({{kA}, {kA, true}, {kB}}), kSpareDimm, 2, 0, false,
       kNoSpareRequest, kNoSpareRequest, kNoteTooFewRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u8 code = static_cast<u8>(c.rank + c.dimm * 4);
    const SpareChoice x = ChooseSpareRow(c.node, c.dimm, c.mode == kSpareRank ? code : code, c.mode);
    EXPECT_EQ(x.Chosen, c.chosen);
    EXPECT_EQ(x.Dimm, c.dimmOut);
    if (c.mode == kSpareRank) EXPECT_EQ(x.Code, c.codeOut);
    EXPECT_EQ(x.Notes, c.notes);
    if (c.notes & kNoteNotLargest) EXPECT_EQ(x.Rejected, c.rejected);
  }
}

// What the spare takes out of the node: the node's Usable always equals
// what its mappers hold afterwards (the reservation is taken once).
TEST(SpareChoice, ReservationLeavesUsableEqualToTheMappedRows) {
  struct Case {
    const char* name;
    NodeMemory node;
    u8 mode, dimm, rank;
    u16 spareGb, unusableGb, usableAfter;
  };
  const Case cases[] = {
      {"dual-rank row: one rank", MakeNode({{kB}, {kB}}), kSpareRank, 1, 1, 8, 0, 24},
      {"quad-rank row: a rank and the one beside it", MakeNode({{kQuad}, {kQuad}}), kSpareRank, 1, 3, 8, 8, 48},
      {"single-rank row: all of it", MakeNode({{kA}, {kSingle}}), kSpareRank, 1, 0, 4, 0, 8},
      {"whole DIMM", MakeNode({{kB}, {kB}, {kB}}), kSpareDimm, 2, 0, 16, 0, 32},
      {"ranks below 1 GB give up the row", MakeNode({{kSmall}, {kSmall}}), kSpareRank, 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeMemory node = c.node;
    const SpareChoice x = ChooseSpareRow(node, c.dimm, static_cast<u8>(c.rank + 4 * c.dimm), c.mode);
    ASSERT_TRUE(x.Chosen);
    const SpareReservation s = SpareReservationOf(node.Row[x.Dimm], c.mode);
    EXPECT_EQ(s.SpareGb, c.spareGb);
    EXPECT_EQ(s.UnusableGb, c.unusableGb);
    ReserveSpare(node, x, c.mode);
    EXPECT_EQ(node.Usable, c.usableAfter);
    EXPECT_EQ(node.SpareSize, c.spareGb);
    EXPECT_EQ(node.Row[x.Dimm].Spare, 1);
    EXPECT_EQ(node.Row[x.Dimm].MapState, kRowMapped);
    u32 mapped = 0;
    for (const DimmRowMap& r : node.Row)
      if (r.Valid && !(c.mode == kSpareDimm && r.Spare)) mapped += r.SizeGb;
    EXPECT_EQ(mapped, node.Usable);
    EXPECT_EQ(node.MapSize[0], node.Usable);
  }
}

TEST(SpareChoice, ControlWord) {
  EXPECT_EQ(SpareControlWord(1, 1, kSpareRank), (1u << 5) | (1u << 10) | (1u << 12));
  EXPECT_EQ(SpareControlWord(3, 3, kSpareRank), (3u << 5) | (3u << 10) | (1u << 12));
  EXPECT_EQ(SpareControlWord(2, 3, kSpareDimm), 2u << 5);
  EXPECT_EQ(SpareControlWord(6, 0, kSpareRank), (6u << 5) | (1u << 12));
}

// The spare-rank mapper, laid out by the model's decode: one member, half
// the row's lines, and the spare rank out of reach.
TEST(SpareRankMapper, MapsTheHalfWithoutTheSpare) {
  struct Case {
    const char* name;
    Kind kind;
    u8 spareRank;
    std::vector<u32> reached;  // ranks the mapper reaches
  };
  const Case cases[] = {
      {"dual rank, spare 0", kA, 0, {1}},   {"dual rank, spare 1", kA, 1, {0}},
      {"quad rank, spare 0", kQuad, 0, {2, 3}}, {"quad rank, spare 1", kQuad, 1, {2, 3}},
      {"quad rank, spare 2", kQuad, 2, {0, 1}}, {"quad rank, spare 3", kQuad, 3, {0, 1}},
      {"dual rank B, spare 1", kB, 1, {0}},
  };
  for (u8 mode : {kMappingMode0, kMappingMode1})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode ? " mode 1" : " mode 0"));
      const RowGeometry g = GeometryOf(c.kind.addressing, c.kind.organisation);
      const MapperValues v = SpareRankMapperValues(mode, g, c.spareRank);
      const sim::MapperLayout l = sim::mapper_layout(mode, v.RowColumn, v.DimmRankBank);
      ASSERT_TRUE(l.ok) << l.why;
      // Half of the pair.
      EXPECT_EQ((1ull << l.bits) * 64, (u64(c.kind.sizeGb) << 30) / 2);
      EXPECT_EQ(l.select.width, 0u);
      std::vector<u32> reached;
      for (u32 rank = 0; rank < g.Ranks; ++rank) {
        const bool fixed = (rank & l.rank_constant) == l.rank_constant;
        const u32 free = (l.rank0_from_address ? 1u : 0u) | (l.rank1_from_address ? 2u : 0u);
        if (fixed && (rank & ~(free | l.rank_constant)) == 0) reached.push_back(rank);
      }
      EXPECT_EQ(reached, c.reached);
    }
}

// ---- mirror pairs ------------------------------------------------------------

MemSetup NoMirrorSetup() {
  MemSetup s;
  std::memset(&s, 0, sizeof s);
  for (u32 p = 0; p < 4; ++p) s.MirrorMaster[p] = s.MirrorSlave[p] = 0xFF;
  return s;
}

TEST(MirrorPairs, PairTableFromTheRequest) {
  struct Case {
    const char* name;
    u8 hemisphere, modeBits;
    std::array<u8, 4> master, slave;
    std::array<u8, 4> masterId, slaveId;
    u8 modeBitsOut;
  };
  const Case cases[] = {
      {"intra-socket", 0, 0, {0, 2, 4, 6}, {1, 3, 5, 7}, {1, 5, 9, 13}, {3, 7, 11, 15}, 0},
      {"inter-socket", 0, 0, {0, 4, 0xFF, 0xFF}, {2, 6, 0xFF, 0xFF}, {1, 9, 0, 0}, {5, 13, 0, 0}, 0},
      {"equal bytes and out-of-range nodes empty", 0, 0, {3, 9, 2, 0xFF}, {3, 1, 0xFF, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      // Sockets 0 and 1: (S0B0, S1B0) and (S0B1, S1B1); bit 0 carried to bit 2.
      {"hemisphere sockets 0 and 1", 1, 1, {0, 0xFF, 7, 7}, {1, 0xFF, 7, 7}, {1, 0, 3, 0}, {5, 0, 7, 0}, 0x5},
      {"hemisphere socket with itself", 1, 0, {2, 0, 0, 0}, {2, 0xFF, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemSetup s = NoMirrorSetup();
    s.HemisphereMode = c.hemisphere;
    s.MirrorModeBits = c.modeBits;
    for (u32 p = 0; p < 4; ++p) {
      s.MirrorMaster[p] = c.master[p];
      s.MirrorSlave[p] = c.slave[p];
    }
    const MirrorPairs pairs = BuildMirrorPairs(s);
    for (u32 p = 0; p < 4; ++p) {
      EXPECT_EQ(pairs.Master[p], c.masterId[p]) << "pair " << p;
      EXPECT_EQ(pairs.Slave[p], c.slaveId[p]) << "pair " << p;
    }
    EXPECT_EQ(pairs.ModeBits, c.modeBitsOut);
  }
}

TEST(MirrorPairs, ControlWordsAndVerdicts) {
  MemSetup s = NoMirrorSetup();
  s.MirrorRequest = kMirrorIntraSocket;
  s.MirrorControl = 0x7F;  // six bits are kept
  EXPECT_EQ(MasterMirrorControl(1, 3, s, 0, 0), 3u | (1u << 5) | (2u << 10) | (0x3Fu << 16));
  EXPECT_EQ(MasterMirrorControl(1, 3, s, 0x2, 1), 3u | (1u << 5) | (3u << 10) | (0x3Fu << 16));
  s.MirrorRequest = 2;
  EXPECT_EQ((MasterMirrorControl(1, 5, s, 0, 0) >> 10) & 3, 3u);
  EXPECT_EQ(SlaveMirrorControl(1, 3), 1u | (3u << 5) | (1u << 14));

  struct Case {
    const char* name;
    u16 master, slave;
    MirrorVerdict verdict;
  };
  for (const Case& c : {Case{"equal", 16, 16, kMirrorPairOk}, Case{"slave larger", 16, 18, kMirrorPairDegraded},
                        Case{"master larger", 18, 16, kMirrorMasterLarger}, Case{"empty slave", 16, 0, kMirrorNoMemory}}) {
    SCOPED_TRACE(c.name);
    NodeMemory m = MakeNode({{kA}}, 0), sl = MakeNode({{kA}}, 1);
    m.Usable = c.master;
    sl.Usable = c.slave;
    EXPECT_EQ(JudgeMirrorPair(m, sl), c.verdict);
  }
  NodeMemory m = MakeNode({{kA}}, 0);
  EXPECT_EQ(JudgeMirrorPair(m, m), kMirrorSameNode);
}

// ---- both steps on the model ------------------------------------------------

sim::Platform TwoSockets() {
  return sim::parse_platform(R"({"name": "sparing registers", "timing": {"access_ns": 100},
      "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
      "sockets": [{"socket": 0, "uncore": {"0x40E0": 8}}, {"socket": 1}]})",
                             "sparing.json");
}

constexpr u32 Mc(u32 branch, u32 reg) { return reg + 0x1000 * branch; }

struct ListHolder {
  std::unique_ptr<MhubDiscoveryList> p = std::make_unique<MhubDiscoveryList>();
  ListHolder() { std::memset(p.get(), 0, sizeof *p); }
  BranchRecord& Branch(u32 hub, u32 b, u8 socket) {
    HubRecord& h = p->Hub[hub];
    if (p->NumOfHubs <= hub) p->NumOfHubs = static_cast<u8>(hub + 1);
    h.HubId = socket;
    if (h.NumOfBr <= b) h.NumOfBr = static_cast<u8>(b + 1);
    h.Branch[b].BranchId = static_cast<u8>(b);
    return h.Branch[b];
  }
};

void AddRow(BranchRecord& br, u32 r, const Kind& k) {
  DimmRowRecord& row = br.DimmRow[r];
  row.Valid = 1;
  row.DimmRowNumber = static_cast<u8>(r);
  for (auto& c : row.Spd) {
    c.Addressing = k.addressing;
    c.Organisation = k.organisation;
  }
  const u32 ranks = (k.organisation >> 3) & 7;
  for (u32 i = 0; i < ranks; ++i) {
    row.Rank[i].Enabled = 1;
    row.Rank[i].RankSize = static_cast<u16>(k.sizeGb * 4 / ranks);
  }
  if (br.NumOfDimms <= r) br.NumOfDimms = static_cast<u8>(r + 1);
}

// Two rows of A on S0.Br1 with the default request (row 3 rank 3): row 1's
// rank 1 is the spare; row 0 keeps a mapper, row 1's rank 0 gets one of its
// own, and the mappers hold exactly the node's usable memory.
TEST(SparingOnTheModel, RankSpareProgrammedAndMappedAround) {
  auto machine = std::make_unique<sim::Machine>(TwoSockets());
  ListHolder list;
  BranchRecord& br = list.Branch(0, 1, 0);
  AddRow(br, 0, kA);
  AddRow(br, 1, kA);
  auto map = std::make_unique<SystemMemory>();
  std::memset(map.get(), 0, sizeof *map);
  MemSetup setup = NoMirrorSetup();
  setup.RankSparing = 1;
  setup.Reserved20[3] = 1;
  for (NodeRasSetup& n : setup.Node) {
    n.SpareMode = kSpareRank;
    n.SpareDimm = 3;
    n.SpareRank = 3;
  }
  GatherNodeMemory(*map, *list.p, 0);
  u32 sparing = 0;
  sim::FiberBackend backend(*machine);
  ASSERT_EQ(backend.run([&](int cpu) {
    if (cpu != 0) return;
    sparing = ConfigureSparing(*map, setup);
    MapDimmRows(*map, *list.p, setup, sparing);
  }),
            sim::RunOutcome::Finished);
  const auto& regs = machine->uncore(0)->regs();
  EXPECT_EQ(sparing, 0xFFFFFF5Fu);  // node 1: row 1 rank 1
  EXPECT_EQ(regs.peek(Mc(1, 0x28BC)), (1u << 5) | (1u << 10) | (1u << 12));
  EXPECT_EQ(regs.peek(Mc(1, 0x2A98)) & 0x80, 0x80u);
  EXPECT_EQ(regs.peek(Mc(0, 0x2A98)) & 0x80, 0u);  // nodes without memory are left alone
  // Totals at their offsets: UsableMemory 0x24DB, SpareReserved 0x24E5.
  const u8* bytes = reinterpret_cast<const u8*>(map.get());
  auto word = [&](size_t at) { return u32(bytes[at]) | u32(bytes[at + 1]) << 8; };
  EXPECT_EQ(word(0x24DB), 12u);
  EXPECT_EQ(word(0x24E5), 4u);
  // Node 1 (954 bytes a node): Usable 0x1C, SpareSize 0x20, MapSize 0x0A.
  const size_t n1 = 954;
  EXPECT_EQ(word(n1 + 0x1C), 12u);
  EXPECT_EQ(word(n1 + 0x20), 4u);
  EXPECT_EQ(word(n1 + 0x0A) + word(n1 + 0x0C), 12u);
  // The registers: two mappers, 8 GB for row 0 and 4 GB (rank 0) for row 1.
  ASSERT_EQ(br.MapCount, 2);
  const u64 expected[2] = {8ull << 30, 4ull << 30};
  for (u32 m = 0; m < 2; ++m) {
    const sim::MapperLayout l =
        sim::mapper_layout(regs.peek(Mc(1, 0x2A40)), regs.peek(Mc(1, 0x28E0 + 4 * m)), regs.peek(Mc(1, 0x28F0 + 4 * m)));
    ASSERT_TRUE(l.ok) << l.why;
    EXPECT_EQ((1ull << l.bits) * 64, expected[m]) << "mapper " << m;
  }
  const u32 fields = regs.peek(Mc(1, 0x2A44));
  EXPECT_EQ(fields & 0x1F, 0u);
  EXPECT_EQ((fields >> 5) & 0x1F, 1u);
}

// Intra-socket pair S0.Br0 -> S0.Br1 takes effect; inter-socket pair
// S0.Br0 -> S1.Br0 (same branch number) sets the link bits; a master
// larger than its slave is refused and dropped from MemSetup.
TEST(MirroringOnTheModel, PairsProgrammedAndReadBack) {
  struct Case {
    const char* name;
    u8 master, slave;         // node indices
    u16 masterGb, slaveGb;
    bool takes;
  };
  const Case cases[] = {
      {"intra-socket", 0, 1, 16, 16, true},
      {"inter-socket, degraded", 0, 2, 16, 18, true},
      {"master larger", 0, 1, 18, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = std::make_unique<sim::Machine>(TwoSockets());
    auto map = std::make_unique<SystemMemory>();
    std::memset(map.get(), 0, sizeof *map);
    for (u32 n : {0u, 1u, 2u}) map->Node[n].NodeId = NodeIdOf(n);
    map->Node[c.master].Usable = c.masterGb;
    map->Node[c.slave].Usable = c.slaveGb;
    map->UsableMemory = static_cast<u16>(c.masterGb + c.slaveGb);
    MemSetup setup = NoMirrorSetup();
    setup.MirrorRequest = kMirrorIntraSocket;
    setup.MirrorControl = 0x3F;
    setup.MirrorMaster[0] = c.master;
    setup.MirrorSlave[0] = c.slave;
    sim::FiberBackend backend(*machine);
    ASSERT_EQ(backend.run([&](int cpu) { if (cpu == 0) ConfigureMirroring(*map, setup, 0); }), sim::RunOutcome::Finished);
    const auto& m0 = machine->uncore(0)->regs();
    const auto& slaveRegs = machine->uncore(c.slave / 2)->regs();
    const u32 mb = c.master & 1, sb = c.slave & 1;
    const u8 masterId = NodeIdOf(c.master), slaveId = NodeIdOf(c.slave);
    if (!c.takes) {
      EXPECT_EQ(m0.peek(Mc(mb, 0x206C)), 0u);
      EXPECT_EQ(setup.MirrorMaster[0], 0xFF);
      EXPECT_EQ(setup.MirrorSlave[0], 0xFF);
      EXPECT_EQ(map->MirrorEnable, 0);
      EXPECT_EQ(map->UsableMemory, c.masterGb + c.slaveGb);
      continue;
    }
    EXPECT_EQ(m0.peek(Mc(mb, 0x206C)), u32(slaveId) | u32(masterId) << 5 | 2u << 10 | 0x3Fu << 16);
    EXPECT_EQ(slaveRegs.peek(Mc(sb, 0x206C)), u32(masterId) | u32(slaveId) << 5 | 1u << 14);
    for (const auto* r : {&m0, &slaveRegs}) {
      const u32 branch = r == &m0 ? mb : sb;
      EXPECT_EQ(r->peek(Mc(branch, 0x288C)) & 0xF0000, 0x80000u);
      EXPECT_EQ(r->peek(Mc(branch, 0x287C)) & 1, 1u);
    }
    EXPECT_EQ(m0.peek(0x40) & 0x100, 0u);  // the write window is closed again
    EXPECT_EQ((m0.peek(0x8080) >> 17) & 1, mb == sb ? 1u : 0u);
    EXPECT_EQ((m0.peek(0x8AA0) >> 17) & 1, mb == sb ? 1u : 0u);
    EXPECT_EQ(setup.MirrorMaster[0], c.master);
    EXPECT_EQ(map->MirrorEnable, 1);
    EXPECT_EQ(map->Node[c.master].MirrorRole, 1);
    EXPECT_EQ(map->Node[c.slave].MirrorRole, 2);
    EXPECT_EQ(map->UsableMemory, c.masterGb);
    EXPECT_EQ(map->MirrorReserved, c.slaveGb);
  }
}

}  // namespace
