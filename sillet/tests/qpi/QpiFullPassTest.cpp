// The last steps of the full pass on the model: the topology copy into the
// block, the coherence options and the error status collection, after the
// SBSP explored the fabric and programmed the final routes. The block and
// the registers are judged against the description (true presence, links,
// injected error values), never against the firmware's own tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Checks.h"
#include "checks/FabricChecks.h"
#include "checks/HostParmChecks.h"
#include "fiber/FiberBackend.h"
#include "model/Platform.h"
#include "model/devices/Uncore.h"
#include "model/fabric/Fabric.h"

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiStage.h"
#include "QpiRc/QpiTopology.h"
#include "frame/HostParm.h"
#include "frame/Registers.h"

namespace sim {
namespace {

struct PassRun {
  sillet::HostParm block;
  sillet::SocketData sd;
  bool finished = false;
};

u32 IolParity(u32 targets, u32 attributes, u32 first) {
  u32 bits = 0;
  for (u32 b = first; b < 32; b += 2) bits += (targets >> b) & 1;
  for (u32 b = first; b < 8; b += 2) bits += (attributes >> b) & 1;
  return bits & 1;
}

// The boot decoders: MMCFG at 0x80000000 with every uncore bus decoded, and
// IOL entry 0 with 64 buses per IOH position, the legacy IOH owning 0-63.
void BootDecoders(u8 lioh) {
  using namespace sillet;
  LocalCsrWrite32(0x40E0, (LocalCsrRead32(0x40E0) & ~0xFFFu) | (0xF0u << 4) | 0x8);
  u32 targets = 0;
  for (u8 slot = 0; slot < 8; ++slot) targets |= u32(2 * ((slot / 2 == 0) ? lioh : (slot / 2 == lioh ? 0 : slot / 2))) << (4 * slot);
  u32 attributes = 4 | (1u << 3);
  attributes |= IolParity(targets, attributes, 0) << 8;
  attributes |= IolParity(targets, attributes, 1) << 9;
  LocalCsrWrite32(0x40F0, 0x20);
  LocalCsrWrite32(0x40F4, targets);
  LocalCsrWrite32(0x40F8, attributes | (1u << 15));
}

// The full pass from exploration to its last step, on the SBSP. The IOHs
// keep the boot bus map (the resource split is not part of this test).
void FullPassTail(PassRun& run, u8 sbsp, u8 lioh, const std::function<void(sillet::HostParm&)>& options) {
  using namespace sillet;
  BootDecoders(lioh);
  SetHostParmDefaults(run.block);
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  run.block.CpuModel = CpuModelOf(regs[0]);
  run.block.Stepping = SteppingOf(regs[0]);
  run.block.EntryMmcfgBase = 0x80000000;
  run.block.SbspId = sbsp;
  run.block.LiohSocId = lioh;
  run.block.BootPath = 2;
  if (options) options(run.block);

  std::memset(&run.sd, 0, sizeof run.sd);
  QpiExploreParams params{};
  params.sbspId = sbsp;
  params.bootPath = 2;
  params.nodeMode = u8((LocalCsrRead32(0x060) >> 8) & 3);
  params.liohSocId = lioh;
  params.cpuModel = run.block.CpuModel;
  params.stepping = run.block.Stepping;
  ExploreSystemOnHardware(run.sd, params);
  PruneDualLinks(run.sd);
  BuildTopologyTrees(run.sd);
  CheckTopologyComplete(run.sd);
  u8 buses[MAX_IOH_SOCKETS];
  for (u8 i = 0; i < MAX_IOH_SOCKETS; ++i) buses[i] = IohBootBus(i, lioh);
  ProgramRouteTables(run.sd, sbsp, buses, nullptr);

  u32 info = u32(sbsp) << 16;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; ++s) info |= run.sd.cpu[s].node.Valid() ? 1u << s : 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; ++i) {
    if (!run.sd.ioh[i].node.Valid()) continue;
    info |= 1u << (8 + i);
    run.block.IohResource[i].BusBase = buses[i];
  }
  LocalCsrWrite32(SocketInfoRegister, info);

  CopyTopologyToHostParm(run.block, run.sd);
  ProgramCoherenceOptions(run.block, run.sd);
  CollectErrorStatus(run.block, run.sd);
  run.finished = true;
}

struct Board {
  const char* platform;
  int sbsp;
};
constexpr Board kTwoCpus{"fabric-2s-crossed", 1};   // two CPUs, one IOH
constexpr Board kFourCpus{"fabric-4s-mesh", 0};     // four CPUs, two IOHs

Platform Load(const Board& b) { return load_platform(std::string(SIM_PLATFORMS) + "/" + b.platform + ".json"); }

PassRun run_;   // outside the fiber stacks

// Runs the pass on the board; `inspect` sees the machine at the end.
void RunPass(const Board& b, Platform p, const std::function<void(Machine&, const FabricTruth&)>& inspect,
             const std::function<void(sillet::HostParm&)>& options = {},
             const std::function<void(Machine&)>& prepare = {}) {
  const FabricDesc desc = *p.fabric;
  const u8 lioh = u8(desc.legacy_ioh);
  Machine m(std::move(p));
  if (prepare) prepare(m);
  run_ = PassRun{};
  FiberBackend backend(m);
  backend.run([&](int) { FullPassTail(run_, u8(b.sbsp), lioh, options); }, {m.cpu_of_socket(b.sbsp)});
  ASSERT_TRUE(run_.finished) << format_report(m, {});
  EXPECT_TRUE(NoViolations(m));
  const FabricTruth t = fabric_truth(desc, b.sbsp);
  inspect(m, t);
}

// Error values on every socket and IOH: one register of each kind of
// handling, and router port 0's status, which the snapshot lists twice.
void InjectErrors(Platform& p) {
  for (ProcessorDesc& s : p.sockets) {
    const u32 tag = u32(s.socket + 1) << 24;
    s.errors = {
        {0x4068, tag | 0x11},          // slice 0 +0x68: cleared
        {0xD870, tag | 0x12},          // slice 9 +0x70 (block 0xD800): cleared
        {0x185C, tag | 0x13},          // cleared
        {0x305C, tag | 0x14},          // B-box 1: cleared
        {0x808C, tag | 0x15},          // router port 0 status: written back (write 1 to clear)
        {0x8AAC, tag | 0x16},          // router port 7 status (block 0x8A20)
        {0x8894, tag | 0x17},          // router port 4 error: cleared
        {0xB090, tag | 0x18},          // P-box 2 error: written back (write 1 to clear)
        {0xAA68, tag | 0x50000},       // P-box 1 function 2 status field: written back, plain storage
        {0x6048, tag | 0x19},          // cleared
        {0x6054, tag | 0x1A},          // written back, plain storage
        {0x8088, tag | 0x1B},          // cleared
        {0x2844, tag | 0x1C},          // branch 0 register: read only
        {0x3CA0, tag | 0x1D},          // branch 1's last register (instance 1: + 0x1000)
        {0xC268, tag | 0x1E},          // branch 0 error pair
        {0xCA68, tag | 0x1F},          // branch 1 error pair
    };
  }
  for (int i : p.fabric->iohs)
    p.fabric->ioh_errors[i] = {{0x230, 0xA0u + u32(i)}, {0x2B0, 0xB0u + u32(i)}, {0x20C, 0x1234C0u + u32(i)},
                               {0x2E4, 0xC0u + u32(i)}};
}

std::string Lines(const std::vector<std::string>& v) { return join_lines(v); }

class FullPassOnBoard : public ::testing::TestWithParam<Board> {};

TEST_P(FullPassOnBoard, BlockAndRegistersMatchTheDescription) {
  const Board b = GetParam();
  Platform p = Load(b);
  InjectErrors(p);
  const FabricDesc desc = *p.fabric;
  RunPass(b, std::move(p), [&](Machine& m, const FabricTruth& t) {
    const sillet::HostParm& block = run_.block;
    EXPECT_EQ(Lines(check_hostparm_topology(desc, t, block)), "");
    EXPECT_EQ(Lines(check_coherence_lists(m, t, desc.legacy_ioh, 15)), "");
    EXPECT_EQ(Lines(check_error_snapshot(m, t, block, {})), "");
    EXPECT_TRUE(m.find_device<Fabric>()->faults().empty());
  });
}

INSTANTIATE_TEST_SUITE_P(Boards, FullPassOnBoard, ::testing::Values(kTwoCpus, kFourCpus),
                         [](const ::testing::TestParamInfo<Board>& info) {
                           return std::string(info.param.sbsp == 1 ? "TwoCpusOneIoh" : "FourCpusTwoIohs");
                         });

// The same snapshot read by a check that does not know the layout: the
// raw block offsets of a few fields.
TEST(FullPass, SnapshotSitsAtItsBlockOffsets) {
  Platform p = Load(kTwoCpus);
  InjectErrors(p);
  RunPass(kTwoCpus, std::move(p), [&](Machine&, const FabricTruth&) {
    const u8* raw = reinterpret_cast<const u8*>(&run_.block);
    auto at = [&](u32 offset) {
      u32 v;
      std::memcpy(&v, raw + offset, 4);
      return v;
    };
    const u32 cpu1 = 0x061 + 488 * 1;  // socket 1's record
    EXPECT_EQ(at(cpu1 + 52), 0x02000011u);            // slice 0 +0x68
    EXPECT_EQ(at(cpu1 + 52 + 9 * 12 + 8), 0x02000012u);  // slice 9 +0x70
    EXPECT_EQ(at(cpu1 + 196), 0x02000015u);           // router port 0 +0x8C
    EXPECT_EQ(at(cpu1 + 460 + 24), 0x02000015u);      // and again as 0x808C
    EXPECT_EQ(at(cpu1 + 260 + 12 * 1 + 8), 0x50000u); // P-box 1 function 2 status field only
    EXPECT_EQ(at(cpu1 + 308 + 68 + 16 * 4), 0x0200001Du);  // branch 1, 17th register
    EXPECT_EQ(at(cpu1 + 452 + 4), 0x0200001Fu);       // 0xCA68
    const u32 ioh0 = 0x801;
    EXPECT_EQ(at(ioh0 + 106), 0xA0u);                 // 0x230
    EXPECT_EQ(at(ioh0 + 106 + 52), 0xB0u);            // 0x2B0
    EXPECT_EQ(at(ioh0 + 86 + 4) & 0xFFFF, 0x34C0u);   // 0x20C, low half
    EXPECT_EQ(at(ioh0 + 106 + 52 + 12 * 4), 0xC0u);   // 0x2E4
  });
}

// The error registers after the pass, straight from the model.
TEST(FullPass, ClearedAndWrittenBackRegistersAfterThePass) {
  Platform p = Load(kTwoCpus);
  InjectErrors(p);
  RunPass(kTwoCpus, std::move(p), [&](Machine& m, const FabricTruth&) {
    const RegisterFile& regs = m.uncore(0)->regs();
    EXPECT_EQ(regs.peek(0x4068), 0u);
    EXPECT_EQ(regs.peek(0x808C), 0u);  // write 1 to clear, then the listed clear
    EXPECT_EQ(regs.peek(0xB090), 0u);
    EXPECT_EQ(regs.peek(0xAA68) & 0xF0000, 0x50000u);  // status kept, option bits 3-0 set
    EXPECT_EQ(regs.peek(0xAA68) & 0xF, 0xFu);
    EXPECT_EQ(regs.peek(0x6054), 0x0100001Au);
    EXPECT_EQ(regs.peek(0x2844), 0x0100001Cu);
    const RegisterFile& ioh = *m.find_device<Fabric>()->ioh_registers(0, 20, 2);
    EXPECT_EQ(ioh.peek(0x230), 0u);
    EXPECT_EQ(ioh.peek(0x2B0), 0u);
    EXPECT_EQ(ioh.peek(0x2E4), 0xC0u);
  }, [](sillet::HostParm& block) { block.CoherenceOptions[0x027 - 0x01B] = 1; });
}

// A branch whose gate bit (16 + k of 0x8C4) is set keeps its pair out of
// the snapshot; model 14 has eight slices, so slices 8 and 9 are not read.
TEST(FullPass, GatedBranchAndModel14Slices) {
  Platform p = Load(kTwoCpus);
  InjectErrors(p);
  for (ProcessorDesc& s : p.sockets) {
    s.uncore[0x8C4] = 1u << 17;
    s.cpuid[1][0] = 0x206E6;
  }
  RunPass(kTwoCpus, std::move(p), [&](Machine& m, const FabricTruth&) {
    const sillet::CpuTopologyRecord& r = run_.block.CpuTopology[1];
    EXPECT_EQ(r.BranchErrors[0][1], 0x0200001Eu);
    EXPECT_EQ(r.BranchErrors[1][1], 0u);
    EXPECT_EQ(r.SliceErrors[9][2], 0u);
    EXPECT_EQ(m.uncore(1)->regs().peek(0xD870), 0x02000012u);  // not read, not cleared
    EXPECT_EQ(r.SliceErrors[0][0], 0x02000011u);
  });
}

// ------------------------------------------------------ coherence options

struct ControlCase {
  const char* name;
  u32 cpuid;                 // CPUID 1 EAX of every socket
  std::vector<std::pair<int, u8>> bytes;   // block offset, value
  u32 control;               // expected 0x40FC
  u8 byte23_after;
};

const ControlCase kControlCases[] = {
    // Defaults of model 15: 0x01B = 1, 0x01C = 2 with 0x01D = 1, 0x020 = 1, 0x023 = 7.
    {"Model15Defaults", 0x206F2, {}, 0x1u | 0x10u | (7u << 7), 7},
    // 0x01C = 2 and 0x01D = 0 set bit 1; 0x01C = 0 sets it too; bytes 0x01E-0x022 are bits 2-6.
    {"Bit1FromBytes1Cand1D", 0x206F2, {{0x01C, 2}, {0x01D, 0}, {0x01E, 1}, {0x022, 5}}, 0x1u | 0x2u | 0x4u | 0x10u | 0x40u | (7u << 7), 7},
    {"Bit1WhenByte1CIsZero", 0x206F2, {{0x01B, 0}, {0x01C, 0}, {0x01D, 1}, {0x023, 3}}, 0x2u | 0x10u | (3u << 7), 3},
    // Model 14: a byte 0x023 of 2 or above 3 is set to 0 first, in the block too.
    {"Model14Byte23Two", 0x206E6, {{0x023, 2}}, 0x1u | 0x10u, 0},
    {"Model14Byte23Three", 0x206E6, {{0x023, 3}}, 0x1u | 0x10u | (3u << 7), 3},
};

class CoherenceControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(CoherenceControl, ControlRegisterOfEverySocket) {
  const ControlCase& c = GetParam();
  Platform p = Load(kFourCpus);
  for (ProcessorDesc& s : p.sockets) s.cpuid[1][0] = c.cpuid;
  RunPass(kFourCpus, std::move(p), [&](Machine& m, const FabricTruth& t) {
    for (int s = 0; s < 4; ++s) EXPECT_EQ(m.uncore(s)->regs().peek(0x40FC), c.control) << "socket " << s;
    EXPECT_EQ(run_.block.CoherenceOptions[0x023 - 0x01B], c.byte23_after);
    EXPECT_EQ(Lines(check_coherence_lists(m, t, 0, c.cpuid == 0x206F2 ? 15 : 14)), "");
  }, [&](sillet::HostParm& block) {
    for (auto [offset, value] : c.bytes) reinterpret_cast<u8*>(&block)[offset] = value;
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CoherenceControl, ::testing::ValuesIn(kControlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// Option bits of every socket and the IOH settings: the legacy IOH and the
// other one differ, and a second IOH adds the multi-hub bits.
TEST(CoherenceOptions, SocketOptionBitsAndIohSettings) {
  Platform p = Load(kFourCpus);
  for (ProcessorDesc& s : p.sockets) {
    s.uncore[0x1050] = 0xF0;       // bit 0 set from byte 0x024, the rest kept
    s.uncore[0x1854] = 0xF1;       // bit 0 cleared (byte 0x026 = 0)
    s.uncore[0xE8] = 0xC000002Au;  // 31-30 kept; model 15: 5-0 = CPUs
  }
  RunPass(kFourCpus, std::move(p), [&](Machine& m, const FabricTruth&) {
    for (int s = 0; s < 4; ++s) {
      const RegisterFile& r = m.uncore(s)->regs();
      EXPECT_EQ(r.peek(0x1050), 0xF1u);
      EXPECT_EQ(r.peek(0x1854), 0xF0u);
      EXPECT_EQ(r.peek(0xE8), 0xC0000000u | 4u | 3u << 6 | 2u << 12 | 2u << 18 | 2u << 24);
      for (u16 pbox : {0xA268, 0xAA68, 0xB268, 0xBA68}) EXPECT_EQ(r.peek(pbox) & 0xF, 0xFu);
    }
    Fabric& f = *m.find_device<Fabric>();
    for (int i = 0; i < 2; ++i) {
      const bool legacy = i == 0;
      SCOPED_TRACE(legacy ? "legacy IOH" : "IOH 1");
      EXPECT_EQ(f.ioh_registers(i, 16, 1)->peek(0x50) & 7, 5u);
      EXPECT_EQ(f.ioh_registers(i, 16, 1)->peek(0x60), 0xFFF0F0u);
      EXPECT_EQ(f.ioh_registers(i, 16, 1)->peek(0x64) & 0xFFFF, 0x80u);
      EXPECT_EQ((f.ioh_registers(i, 13, 7)->peek(0x3B8) >> 27) & 1, legacy ? 0u : 1u);
      EXPECT_EQ((f.ioh_registers(i, 13, 7)->peek(0x30C) >> 8) & 0x4, 0x4u);   // byte 0x30D bit 2
      // 0x02A = 0, 0x02B = 1; bits 13-8 cleared on the legacy IOH only.
      EXPECT_EQ(f.ioh_registers(i, 17, 1)->peek(0xE0), legacy ? 0x1u : 0x3F01u);
      EXPECT_EQ(f.ioh_registers(i, 20, 0)->peek(0x98), 0x2160u);
      EXPECT_EQ(f.ioh_registers(i, 20, 2)->peek(0x204), 0x1FF7u);
      EXPECT_EQ(f.ioh_registers(i, 20, 2)->peek(0x2B4), 0xEFF1Fu | 0xEFA1Fu);
      for (u8 fn = 0; fn < 2; ++fn) {
        EXPECT_EQ(f.ioh_registers(i, 13, fn)->peek(0xFD0) & 0xFF, 0x07u);
        EXPECT_EQ(f.ioh_registers(i, 13, fn)->peek(0xF94), 0x19800000u);
        EXPECT_EQ(f.ioh_registers(i, 13, fn)->peek(0xF90), 1u << 14);
        EXPECT_EQ(f.ioh_registers(i, 13, fn)->peek(0xFF4), 1u << 3);
      }
    }
  }, [](sillet::HostParm& block) {
    block.CoherenceOptions[0x024 - 0x01B] = 1;
    block.CoherenceOptions[0x027 - 0x01B] = 1;   // the board's override
  }, [](Machine& m) {
    for (int i = 0; i < 2; ++i) m.find_device<Fabric>()->ioh_registers(i, 17, 1)->poke(0xE0, 0x3F00);
  });
}

// One IOH gets no multi-hub bits; bytes 0x02A / 0x02B pick the 0xE0 bits;
// byte 0x028 = 0 zeroes the four link settings before the fixed bits.
TEST(CoherenceOptions, SingleIohAndOptionBytes) {
  Platform p = Load(kTwoCpus);
  RunPass(kTwoCpus, std::move(p), [&](Machine& m, const FabricTruth&) {
    Fabric& f = *m.find_device<Fabric>();
    EXPECT_EQ(f.ioh_registers(0, 17, 1)->peek(0xE0), 0x2u);   // 0x02A = 1, 0x02B = 0
    EXPECT_EQ(f.ioh_registers(0, 13, 0)->peek(0xF94), 0u);
    EXPECT_EQ(f.ioh_registers(0, 20, 2)->peek(0x204), 0u);
    EXPECT_EQ(f.ioh_registers(0, 20, 2)->peek(0x234), 0xEFA1Fu);
    EXPECT_EQ(m.uncore(0)->regs().peek(0xC8), 1u);   // legacy IOH 0: bit 0
    EXPECT_EQ(m.uncore(0)->regs().peek(0xC4), 1u << 6);
    EXPECT_EQ(m.uncore(1)->regs().peek(0xC4), 1u << 2);
  }, [](sillet::HostParm& block) {
    block.IohOptions[0] = 0;   // 0x028
    block.IohOptions[2] = 1;   // 0x02A
    block.IohOptions[3] = 0;   // 0x02B
  });
}

}  // namespace
}  // namespace sim
