// The memory map checks on decoders programmed by hand: a sound map of two
// interleaved nodes passes every check; each fault a map can have is named
// by the check that owns it; the data check sees a socket whose decoders
// send a line elsewhere; the checks say why they do not apply.
#include <gtest/gtest.h>

#include <functional>

#include "checks/MapChecks.h"
#include "model/memory/SpdImage.h"

namespace sim {
namespace {

const std::string kDimms = std::string(SIM_PLATFORMS) + "/dimms";

// Register writes as the firmware makes them.
struct Programmer {
  DramDecoder& d;
  void sad(int socket, int e, u64 last_address, u32 targets, u32 type) {
    u32 control = type | u32(e) << 10 | (type == 0 ? 0x20 : 0x08);
    control |= sad_parity(targets, control & 0xFF) << 8;
    d.csr_write(socket, DramDecoder::kSadTargets, targets);
    d.csr_write(socket, DramDecoder::kSadLimit + 4 * e, u32(last_address >> 28));
    d.csr_write(socket, DramDecoder::kSadCommit, control);
  }
  void tad(int socket, int branch, u32 index, u32 select, u32 value, u32 ways) {
    const u32 word = (value & 0xFFFF) << 8 | ways << 24 | index << 4 | select << 2 | 2;
    d.csr_write(socket, u16(DramDecoder::kMcBlock + 0x1000 * branch + DramDecoder::kTadCommand), word);
  }
  void mc(int socket, int branch, u16 reg, u32 value) {
    d.csr_write(socket, u16(DramDecoder::kMcBlock + 0x1000 * branch + reg), value);
  }
};

// Little-endian writer for the node memory map.
struct Bytes {
  std::vector<u8>& b;
  void put(u32 at, u64 v, int n) {
    for (int i = 0; i < n; ++i) b.at(at + u32(i)) = u8(v >> (8 * i));
  }
};

// S0.Br0 and S1.Br0 each hold one pair of DIMM A (8 GB) in row 0; TOLM
// 2 GB; the two nodes interleaved line by line: SAD [0, 2 GB) DRAM, the hole,
// [4 GB, 18 GB) DRAM. Each node: TAD 0 to 2 GB, TAD 1 from 4 GB at local
// 1 GB (NegativeLocalBase -4), mapper 0 up to 17 GB.
struct Map {
  MemoryDesc desc;
  std::unique_ptr<DramDecoder> d;
  HubDecoderRegisters hub{};
  std::vector<u8> smap = std::vector<u8>(SystemMemoryBytes::kSize);
  MapScene scene;

  Map() {
    const SpdBytes a = load_spd_file(kDimms + "/4g-2rx4-1333-rdimm.spd");
    for (int s = 0; s < 2; ++s)
      for (int smi = 0; smi < 2; ++smi) {
        DimmDesc& x = desc.at(SlotId{s, 0, smi, 0, 0});
        x.present = true;
        x.type = "A";
        x.spd = a;
      }
    d = std::make_unique<DramDecoder>(desc, 2 * kGiB);
    Programmer p{*d};
    for (int s = 0; s < 2; ++s) {
      p.sad(s, 0, 2 * kGiB - 1, 0x20202020, 0);
      p.sad(s, 1, 4 * kGiB - 1, 0x11111111 * u32(2 * s + 1), 7);
      p.sad(s, 2, 18 * kGiB - 1, 0x20202020, 0);
      for (int e = 3; e < 20; ++e) p.sad(s, e, 0xFFFFull << 28, 0x11111111 * u32(2 * s + 1), 7);
      d->csr_write(s, DramDecoder::kSadControl, DramDecoder::kDramEnable);
      p.tad(s, 0, 0, 0, 0, 1);
      p.tad(s, 0, 0, 1, 7, 1);
      p.tad(s, 0, 1, 0, 0xFFFC, 1);
      p.tad(s, 0, 1, 1, 71, 1);
      p.tad(s, 0, 0, 2, 17, 1);
      p.mc(s, 0, DramDecoder::kMapperRowColumn, 4 | 3u << 8 | 2u << 12 | 2u << 14);
      p.mc(s, 0, DramDecoder::kMapperDimmRankBank, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18);
      p.mc(s, 0, DramDecoder::kMappingMode, 0);
      p.mc(s, 0, DramDecoder::kRowFieldsLow, 0xFFFE0);
    }
    d->set_enabled(true);
    // Hub: the same two ranges to node ids 1 (S0.Br0) and 5 (S1.Br0).
    u64 packed = 0;
    for (int k = 0; k < 8; ++k) packed |= u64(k & 1 ? 5 : 1) << (6 * k);
    packed <<= 16;
    hub.words[0] = {u32(packed) | 1 | 6, u32(packed >> 32), 0, u32((2 * kGiB - 1) >> 26)};
    hub.words[1] = {u32(packed) | 1 | 6, u32(packed >> 32), u32((4 * kGiB) >> 26), u32((18 * kGiB - 1) >> 26)};
    // The node memory map as the firmware would leave it.
    using S = SystemMemoryBytes;
    Bytes w{smap};
    auto sad = [&](int i, u64 base, u16 gb, bool nxm) {
      const u32 at = S::kSadTable + S::kSadSize * u32(i);
      w.put(at + S::kSadGb, gb, 2);
      w.put(at + S::kSadNxm, nxm, 4);
      w.put(at + S::kSadBase, base, 8);
      for (int k = 0; k < 16; ++k) w.put(at + S::kSadTargets + 2 * u32(k), nxm ? 1 : (k & 1 ? 5 : 1), 2);
    };
    sad(0, 0, 2, false);
    sad(1, 2 * kGiB, 2, true);
    sad(2, 4 * kGiB, 14, false);
    w.put(S::kSadCount, 3, 1);
    w.put(S::kUsable, 16, 2);
    for (int n : {0, 2}) {
      const u32 node = S::kNodeSize * u32(n);
      w.put(node + S::kNodeId, n == 0 ? 1 : 5, 1);
      w.put(node + S::kTadCount, 2, 1);
      auto tad = [&](int j, u16 gb, u64 sba, u64 lba, u32 nlb, u32 limit) {
        const u32 at = node + S::kTadTable + S::kTadSize * u32(j);
        w.put(at + S::kTadEid, u64(j), 1);
        w.put(at + S::kTadWays, 2, 1);
        w.put(at + S::kTadGb, gb, 2);
        w.put(at + S::kTadLba, lba, 8);
        w.put(at + S::kTadSba, sba, 8);
        w.put(at + S::kTadNlbImage, nlb | 1u << 16, 4);
        w.put(at + S::kTadLimitImage, limit | 1u << 16, 4);
        w.put(at + S::kTadMapImage, (limit >> 2) | 1u << 16, 4);
      };
      tad(0, 2, 0, 0, 0, 7);
      tad(1, 14, 4 * kGiB, kGiB, 0xFFFC, 71);
    }
    rebuild();
  }
  void rebuild() {
    scene.decoder = d.get();
    scene.regs = d->registers();
    scene.desc = &desc;
    scene.sockets = {0, 1};
    HubView v;
    v.decoder = &hub;
    v.tolm = 0x7C000000;
    v.tohm_low = 0x7C000000;
    v.tohm_high = 4;
    v.mmio_high_base = 32 * k4GiB;
    scene.hubs = {v};
    scene.smap = SystemMemoryBytes(smap);
    scene.truth = expected_memory_map(desc, scene.sockets, 2 * kGiB, DiscoveryOptions{});
  }
};

MapCheckOptions Few() {
  MapCheckOptions o;
  o.samples = 20000;
  return o;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += "  " + l + "\n";
  return s;
}

TEST(MapChecks, SoundMapPasses) {
  Map m;
  EXPECT_EQ(m.scene.truth.usable_gb(), 16u);
  EXPECT_EQ(m.scene.truth.tohm(), 18 * kGiB);
  const std::vector<MapCheckResult> r = check_memory_map(m.scene, Few());
  EXPECT_EQ(r.size(), 11u);
  for (const MapCheckResult& c : r) EXPECT_TRUE(c.passed()) << c.name << "\n" << Lines(c.problems) << c.not_applicable;
  const MapCheckResult data = check_map_data(*m.d, m.scene, Few());
  EXPECT_TRUE(data.passed()) << Lines(data.problems) << data.not_applicable;
  EXPECT_TRUE(m.d->violations().empty());
  // Every line written was put back: cells read their fill value again.
  u64 v = 0;
  ASSERT_TRUE(m.d->read(0, 0, 8, v));
  EXPECT_EQ(v, u64(DramDecoder::kFill) | u64(DramDecoder::kFill) << 32);
}

// Each fault, the check that must name it, and a word of its text.
struct FaultCase {
  const char* name;
  std::function<void(Map&)> fault;
  const char* check;  // prefix of the check's name
  const char* text;
};

TEST(MapChecks, EachFaultIsNamedByItsCheck) {
  const FaultCase cases[] = {
      {"SAD ends a GB short", [](Map& m) { Programmer{*m.d}.sad(0, 2, 17 * kGiB - 1, 0x20202020, 0); }, "(a)",
       "TOHM - 1"},
      {"SAD ends a GB short: the total", [](Map& m) { Programmer{*m.d}.sad(0, 2, 17 * kGiB - 1, 0x20202020, 0); },
       "(d)", "15360 MB"},
      {"socket 1 decodes no DRAM",
       [](Map& m) { m.d->csr_write(1, DramDecoder::kSadControl, 0); }, "(a)", "DRAM decoding is off"},
      {"limits out of order", [](Map& m) { Programmer{*m.d}.sad(0, 1, 1 * kGiB - 1, 0x11111111, 7); }, "(a)",
       "below entry 0"},
      {"the hole decodes to DRAM", [](Map& m) { Programmer{*m.d}.sad(0, 1, 4 * kGiB - 1, 0x20202020, 0); }, "(b)",
       "outside [0, TOLM)"},
      // Second TAD at local 0 GB instead of 1 GB: [4 GB, 6 GB) aliases [0, 2 GB).
      {"aliasing TAD", [](Map& m) { Programmer{*m.d}.tad(0, 0, 1, 0, 0xFFF8, 1); }, "(c) no two lines share a cell (decode pieces)",
       "are reached from"},
      {"aliasing TAD: samples", [](Map& m) { Programmer{*m.d}.tad(0, 0, 1, 0, 0xFFF8, 1); }, "(c) no two lines share a cell (samples)",
       "both reach"},
      // One way where the SAD interleaves two nodes: half the lines of S0 skipped.
      {"ways code one short", [](Map& m) { Programmer{*m.d}.tad(0, 0, 0, 1, 7, 0); }, "(c) no two lines share a cell (decode pieces)",
       "shared or skipped"},
      // Every slot of the high range to S0.Br0, one way: far more than its pair holds.
      {"SAD targets one node",
       [](Map& m) {
         Programmer{*m.d}.sad(0, 2, 18 * kGiB - 1, 0, 0);
         Programmer{*m.d}.tad(0, 0, 1, 1, 71, 0);
       },
       "(b)", "is not one run of S0.Br0"},
      {"hub decoder misses the high range", [](Map& m) { m.hub.words[1] = {}; }, "(h)", "goes to no DRAM"},
      {"hub TOLM", [](Map& m) { m.scene.hubs[0].tolm = 0xBC000000; }, "(h)", "TOLM (0xD0)"},
      {"hub TOHM", [](Map& m) { m.scene.hubs[0].tohm_high = 3; }, "(h)", "TOHM (0xD8:0xD4)"},
      {"MMIO high base inside memory", [](Map& m) { m.scene.hubs[0].mmio_high_base = 16 * kGiB; }, "(i)", "below TOHM"},
      {"UsableMemory", [](Map& m) { Bytes{m.smap}.put(SystemMemoryBytes::kUsable, 15, 2); }, "(d)", "0x24DB"},
      {"record SAD limit", [](Map& m) { Bytes{m.smap}.put(SystemMemoryBytes::kSadTable + 69 * 2 + 7, 13, 2); }, "(k)",
       "register limit"},
      {"record TAD image",
       [](Map& m) { Bytes{m.smap}.put(954 * 2 + 0xAA + 49 + SystemMemoryBytes::kTadLimitImage, 70 | 1u << 16, 4); },
       "(k)", "SystemLimit"},
      {"record LBA", [](Map& m) { Bytes{m.smap}.put(0xAA + 49 + SystemMemoryBytes::kTadLba, 0, 8); }, "(k)", "LBA 0x0"},
      {"record TAD count", [](Map& m) { Bytes{m.smap}.put(SystemMemoryBytes::kTadCount, 11, 1); }, "(g)", "11 TAD entries"},
      // Discovery must refuse S1.Br0's pair (an unbuffered module): the map
      // still sends half of every range there.
      {"memory on a refused pair",
       [](Map& m) {
         for (int smi = 0; smi < 2; ++smi) m.desc.at(SlotId{1, 0, smi, 0, 0}).spd[3] = 2;
       },
       "(b)", "not a working branch"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Map m;
    c.fault(m);
    const bool scene_edit = std::string(c.name).rfind("hub T", 0) == 0 || std::string(c.name).rfind("MMIO", 0) == 0;
    if (!scene_edit) m.rebuild();
    bool found = false;
    std::string all;
    for (const MapCheckResult& r : check_memory_map(m.scene, Few())) {
      EXPECT_TRUE(r.not_applicable.empty()) << r.not_applicable;
      for (const std::string& p : r.problems) {
        all += "  " + r.name + ": " + p + "\n";
        found |= r.name.rfind(c.check, 0) == 0 && p.find(c.text) != std::string::npos;
      }
    }
    EXPECT_TRUE(found) << "expected " << c.check << " ... " << c.text << ", got:\n" << all;
  }
}

TEST(MapChecks, DataCheckSeesASocketThatReadsElsewhere) {
  Map m;
  // Socket 1 sends the even slots of the low range to its own branch 0 and
  // the odd slots to socket 0: its reads of lines socket 0 wrote land in
  // the other node.
  Programmer{*m.d}.sad(1, 0, 2 * kGiB - 1, 0x02020202, 0);
  m.rebuild();
  const MapCheckResult r = check_map_data(*m.d, m.scene, Few());
  ASSERT_FALSE(r.problems.empty());
  EXPECT_NE(r.problems[0].find("reads"), std::string::npos) << r.problems[0];
}

TEST(MapChecks, SayWhyTheyDoNotApply) {
  struct Case {
    const char* name;
    std::function<void(Map&)> change;
    const char* why;
  };
  const Case cases[] = {
      {"mode 1 did not return", [](Map& m) { m.scene.smap.reset(); }, "mode 1 did not return"},
      {"decoding off everywhere",
       [](Map& m) {
         for (int s = 0; s < 2; ++s) m.d->csr_write(s, DramDecoder::kSadControl, 0);
         m.rebuild();
       },
       "not programmed"},
      {"no usable pair",
       [](Map& m) {
         for (DimmDesc& x : m.desc.slots) x.present = false;
         m.rebuild();
       },
       "no memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map m;
    c.change(m);
    for (const MapCheckResult& r : check_memory_map(m.scene, Few())) {
      EXPECT_NE(r.not_applicable.find(c.why), std::string::npos) << r.name << ": " << r.not_applicable;
      EXPECT_FALSE(r.passed());
    }
    const MapCheckResult data = check_map_data(*m.d, m.scene, Few());
    EXPECT_NE(data.not_applicable.find(c.why), std::string::npos) << data.not_applicable;
  }
  EXPECT_TRUE(map_problems({}).empty());
}

}  // namespace
}  // namespace sim
