// The SMI link and DDR channel truth checks (T3, T5, T7, T8) on a small
// model: one socket, a lockstep pair of DIMMs on branch 0, buffers and link
// brought to a good state the way the firmware would leave them (registers
// written in band, DRAM commands through the command unit, the link trained
// through its registers), a discovery list written at its raw offsets. Each
// case then breaks one thing and the check must name it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Checks.h"
#include "checks/ChannelChecks.h"
#include "checks/SmiLinkChecks.h"
#include "model/Machine.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
constexpr u32 kWindow = 0xFEB20000;

// DIMM A (2Rx4 1 Gbit, tAA 13.125 ns, tWR 15, tRCD/tRP 13.125, tRAS 36, tRC
// 49.125, tRFC 110, tWTR/tRTP 7.5) at DDR3-800 (tCK 2.5 ns): CL 6, WR 6,
// nRCD/nRP 6, nRAS 15, nRC 20, nRFC 44, nWTR/nRTP 3; CWL 5.
struct Good {
  u16 mr0 = 0x1420;  // WR 6 (0x400), CL 6 (0x20), DLL 0x1000
  u16 mr1 = 0x0044;  // RTT_Nom 40
  u16 mr2 = 0x0000;  // CWL 5
  u32 w207c = 6u << 27 | 20u << 20 | 6u << 15 | 6u << 10;
  u32 w2078 = (6 - 5 + 6) << 6 | (5 + 4 + 3) | 0x24000;
  u32 w3070 = 44u << 16 | 1u << 15 | 3120;  // 3120 x 2.5 ns = 7.8 us
  // Two ranks (bits 12 and 20), x = 5, RfrPeriod 209: 209 x 33 x 2 clocks at 1777.8 MHz = 7.76 us.
  u32 mc_2af0 = 0x0101u << 12 | 209u << 4 | 5;
  u32 mc_2af4 = 1;
};

std::string platform_text(const std::string& links) {
  return R"({"name": "channels", "timing": {"access_ns": 100, "time_limit_s": 600},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [{"socket": 0}],
    "memory": {"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm"}, "links": )" +
         links + "}}";
}

struct Fixture {
  Machine m;
  Good g;
  std::vector<u8> list = std::vector<u8>(DiscoveryListBytes::kSize, 0);

  explicit Fixture(const std::string& links = "{}")
      : m(parse_platform(platform_text(links), (fs::path(SIM_PLATFORMS) / "channels.json").string())) {
    write_list();
  }
  MemorySystem& memory() { return *m.find_device<MemorySystem>(); }
  MemoryBuffer& buf(int c) { return *memory().buffer(0, 0, c); }
  void csr(u16 offset, u32 value) { m.uncore(0)->regs().poke(offset, value); }
  void wait(Nanos t) { m.advance(0, t); }
  void wr(int c, int port, u32 word, u32 value) {
    const int size = word >> 28, lane = word & 3;
    // At the processor's time: the command unit's busy bit and the end of a
    // command are timed from the access that starts it.
    ASSERT_TRUE(buf(c).config_write(static_cast<u8>(port), (word >> 12) & 0xFF, word & 0xFF, value << (8 * lane),
                                    static_cast<u8>(((1u << size) - 1) << lane), m.cpu_time(0)));
    wait(kMicrosecond);
  }
  // One DRAM command to chip selects `mask` of port 0 (as the firmware's DCalCommand sends it).
  // Like the firmware, it reads the control register back once the busy
  // time is over: the command is done by then.
  void dcal(int c, u8 mask, u32 address, u32 opcode) {
    wr(c, 0, 0x400040EC, address);
    wr(c, 0, 0x400040F0, opcode | u32(mask) << 19);
    wait(5 * kMicrosecond);
    u32 control = 0;
    ASSERT_TRUE(buf(c).config_read(0, 0x04, 0xF0, control, m.cpu_time(0)));
    ASSERT_EQ(control & 0x80000000u, 0u);
  }
  void mrs(int c, u8 mask, int mr, u16 value) { dcal(c, mask, u32(value) << 16 | u32(mr), 0x80000003); }

  // The list: socket 0's hub record, branch 0 with row 0 (Ddr0.D0, ranks 0 and 1), branch 1 empty.
  void write_list(u32 status = 0) {
    using L = DiscoveryListBytes;
    list[L::kNumOfHubs] = 1;
    const u32 hub = L::kHubs;
    list[hub + L::kHubId] = 0;
    list[hub + L::kNumOfBr] = 2;
    for (int b = 0; b < 2; ++b) {
      const u32 br = hub + L::kBranches + L::kBranchSize * u32(b);
      list[br + L::kBranchId] = static_cast<u8>(b);
      if (b == 0) {
        for (int i = 0; i < 4; ++i) list[br + L::kStatus + i] = static_cast<u8>(status >> (8 * i));
        list[br + L::kNumOfDimms] = 1;
        const u32 row = br + L::kRows;
        list[row + L::kValid] = 1;
        list[row + L::kRowNumber] = 0;
        list[row + L::kRanks] = 1;
        list[row + L::kRanks + 1] = 8;
        list[row + L::kRanks + 2] = 1;
        list[row + L::kRanks + 3] = 8;
      }
    }
  }
  // Appends warning 11 (a, b, c) to branch 0's log.
  void warn11(int a, int b, int c) {
    using L = DiscoveryListBytes;
    const u32 log = L::kHubs + L::kBranches + L::kWarningLog;
    const u32 n = list[log];
    const u32 where = u32(c & 0xF) | u32(b & 3) << 4 | u32(a & 3) << 6;  // socket 0, branch 0
    const u32 w = 11 | where << 16;
    for (int i = 0; i < 4; ++i) list[log + 4 + 4 * n + i] = static_cast<u8>(w >> (8 * i));
    list[log] = static_cast<u8>(n + 1);
  }
  DiscoveryListBytes bytes() const { return DiscoveryListBytes(list); }

  // Clock registers of the DDR3-800 clock point, the buffers out of reset
  // at its SMI byte, the link trained.
  void bring_up_link() {
    csr(0xC054, 0x12);
    csr(0xC264, 0x0C | 0x12 << 5);
    for (int c = 0; c < 2; ++c) {
      buf(c).set_reset_line(true, m.now());
      buf(c).set_reset_line(false, m.now());
    }
    wait(20 * kMillisecond);
    for (int c = 0; c < 2; ++c) wr(c, 0, 0x10001057, 0x92);
    m.mem_write(0, kWindow + 0xC26C, 4, 1);
    m.mem_write(0, kWindow + 0xC26C, 4, 2);
    wait(10 * kMillisecond);
    m.mem_read(0, kWindow + 0xC288, 4);  // the training's end runs at the next access
  }
  // Both buffers' port 0 as the firmware leaves it, both ranks initialised.
  void bring_up_channels(const std::function<void(Good&)>& change = nullptr) {
    if (change) change(g);
    for (int c = 0; c < 2; ++c) {
      wr(c, 0, 0x40003060, 0x50000);  // CKE 0 (rank 0) and 2 (rank 1) of slot 0
      dcal(c, 0x3, 0x00000000, 0x80000005);  // one RC word (RC0 = 0)
      for (int mr : {2, 3, 1, 0}) mrs(c, 0x3, mr, mr == 0 ? g.mr0 : mr == 1 ? g.mr1 : mr == 2 ? g.mr2 : 0);
      dcal(c, 0x3, 0x04000000, 0x80000004);  // ZQ long (A10)
      wr(c, 0, 0x4000207C, g.w207c);
      wr(c, 0, 0x40002078, g.w2078);
      wr(c, 0, 0x40003070, g.w3070);
    }
    csr(0x2AF0, g.mc_2af0);
    csr(0x2AF4, g.mc_2af4);
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// ------------------------------------------------------------ decoders

TEST(ChannelDecode, ModeRegisterFields) {
  struct Case {
    u16 value;
    int cl, wr, half;
  } mr0[] = {
      {0x1420, 6, 6, 4},  {0x0070, 11, 16, 4}, {0x0004, 12, 16, 4},  // the firmware's nCL 11 and 12 codes
      {0x0044, 16, 16, 4}, {0x0054, 0, 16, 4},                       // A2 with code 5: reserved
      {0x0000, 0, 16, 4}, {0x0C10, 5, 12, 4},  {0x142A, 6, 6, 2},    // burst chop 4 fixed
      {0x0A01, 0, 10, 4},
  };
  for (const Case& c : mr0) {
    EXPECT_EQ(mr0_cas_latency(c.value), c.cl) << std::hex << c.value;
    EXPECT_EQ(mr0_write_recovery(c.value), c.wr) << std::hex << c.value;
    EXPECT_EQ(mr0_burst_half(c.value), c.half) << std::hex << c.value;
  }
  EXPECT_EQ(mr2_cas_write_latency(0x0008), 6);  // CWL 6 gives bits 5:3 = 1
  EXPECT_EQ(mr2_cas_write_latency(0x0400), 5);
  EXPECT_EQ(mr2_rtt_wr_ohms(0x0400), 120);
  EXPECT_EQ(mr2_rtt_wr_ohms(0x0200), 60);
  EXPECT_EQ(mr1_rtt_nom_ohms(0x0044), 40);   // A6 | A2
  EXPECT_EQ(mr1_rtt_nom_ohms(0x0204), 30);   // A9 | A2: RZQ/8
  EXPECT_EQ(mr1_rtt_nom_ohms(0x0040), 120);
  EXPECT_EQ(mr1_rtt_nom_ohms(0x0004), 60);
  EXPECT_EQ(mr1_rtt_nom_ohms(0x0246), -1);
}

TEST(ChannelDecode, ClockAndCwl) {
  struct Case {
    u32 r0_54, r2_64;
    u32 tck_ps;
    int cwl;
  } cases[] = {
      {0x12, 0x0C | 0x12 << 5, 2500, 5},
      {0x16, 0x10 | 0x16 << 5, 2045, 6},  // DDR3-978: 2045 5/11 ps, not the table's 2000
      {0x18, 0x18 | 0x18 << 5, 1875, 6},
      {0x12, 0, 0, 0},                    // R(2,0x64) at its reset value: no clock
  };
  for (const Case& c : cases) {
    const DdrClock k = ddr_clock_of(c.r0_54, c.r2_64);
    EXPECT_EQ(k.tck_ps(), c.tck_ps);
    EXPECT_EQ(jedec_cwl(k), c.cwl);
  }
  const DdrClock k978 = ddr_clock_of(0x16, 0x10 | 0x16 << 5);
  EXPECT_FALSE(k978.within(3900, kTrefiPs));  // nREFI 62400 / 16 at the real clock is 7.98 us
  EXPECT_TRUE(k978.within(3813, kTrefiPs));
  EXPECT_TRUE(k978.covers(8, 15000));  // tWR 15 ns needs WR 8 ...
  EXPECT_FALSE(k978.covers(7, 15000));  // ... WR 7 is 14.3 ns
}

TEST(ChannelDecode, ControllerRefreshInterval) {
  const u32 r0_50 = 0x18000014, r2_64 = 0x0C | 0x12 << 5;  // 2666 2/3 MHz x 12 / 18 = 1777 7/9 MHz
  struct Case {
    u32 a, b;
    u64 ps;
  } cases[] = {
      {0x0101u << 12 | 209u << 4 | 5, 1, 7759125},   // 209 x 33 x 2 clocks
      {0x0001u << 12 | 254u << 4 | 0, 1, 285750},    // one rank, 254 x 2 clocks
      {0x0F0Fu << 12 | 100u << 4 | 3, 1 | 1 << 1, 2025000},  // 8 ranks, 2 per tick: 100 x 9 x 4 clocks
  };
  for (const Case& c : cases) {
    const std::optional<u64> ps = mc_refresh_interval_ps(decode_mc_refresh(c.a, c.b), r0_50, r2_64);
    ASSERT_TRUE(ps);
    EXPECT_EQ(*ps, c.ps) << std::hex << c.a;
  }
  EXPECT_FALSE(mc_refresh_interval_ps(decode_mc_refresh(209u << 4 | 5, 1), r0_50, r2_64));  // no rank bit
  EXPECT_FALSE(mc_refresh_interval_ps(decode_mc_refresh(0x0101u << 12 | 209u << 4, 1), r0_50, 0));
  EXPECT_EQ(refresh_bit(0, 0, 0), 0);
  EXPECT_EQ(refresh_bit(1, 1, 1), 11);
  EXPECT_EQ(refresh_bit(0, 1, 2), 6);
  EXPECT_EQ(refresh_bit(1, 0, 3), 13);
}

TEST(ChannelDecode, BufferTimingWords) {
  const BufferTimings t2 = decode_buffer_timings(7 << 6 | 12 | 0x24000, 6u << 27 | 20u << 20 | 6u << 15 | 6u << 10,
                                                 44u << 16 | 1u << 15 | 3120, BufferType::MB2);
  EXPECT_EQ(t2.nwr, 6u);
  EXPECT_EQ(t2.nrc, 20u);
  EXPECT_EQ(t2.nrcd, 6u);
  EXPECT_EQ(t2.nrp, 6u);
  EXPECT_EQ(t2.read_to_write, 7u);
  EXPECT_EQ(t2.write_to_read, 12u);
  EXPECT_FALSE(t2.has_ras_rtp);
  EXPECT_EQ(t2.nrfc, 44u);
  EXPECT_TRUE(t2.auto_refresh);
  EXPECT_EQ(t2.interval, 3120u);
  const BufferTimings t1 = decode_buffer_timings(15u << 15 | 3u << 11 | 7 << 6 | 12, 0, 0, BufferType::MB1);
  EXPECT_TRUE(t1.has_ras_rtp);
  EXPECT_EQ(t1.nras, 15u);
  EXPECT_EQ(t1.nrtp, 3u);
  EXPECT_EQ(t1.read_to_write, 7u);
}

// ------------------------------------------------------------ T3, T7, T8

TEST(ChannelChecks, GoodChannelsPass) {
  Fixture f;
  f.bring_up_link();
  f.bring_up_channels();
  const DiscoveryListBytes list = f.bytes();
  std::string why;
  EXPECT_EQ(joined(check_channel_timings(f.m, list, &why)), "");
  EXPECT_EQ(why, "");
  EXPECT_EQ(joined(check_rank_state(f.m, list, &why)), "");
  EXPECT_EQ(joined(check_refresh(f.m, list, &why)), "");
  EXPECT_EQ(why, "");
  EXPECT_TRUE(NoViolations(f.m));
}

TEST(ChannelChecks, NotApplicableWithoutDramCommandsOrSchedule) {
  Fixture f;
  f.bring_up_link();
  std::string why;
  EXPECT_TRUE(check_channel_timings(f.m, f.bytes(), &why).empty());
  EXPECT_EQ(why, "no mode register write reached a DRAM in this run");
  why.clear();
  EXPECT_TRUE(check_refresh(f.m, f.bytes(), &why).empty());
  EXPECT_EQ(why, "no refresh schedule was programmed (MC 0x2AF0 is 0 on every branch)");
  why.clear();
  f.write_list(0x4001);
  EXPECT_TRUE(check_rank_state(f.m, f.bytes(), &why).empty());
  EXPECT_EQ(why, "no branch works with DIMMs in use");
}

// One fault each; the check must name it (the text it must contain).
TEST(ChannelChecks, EachFaultIsNamed) {
  using Check = std::vector<std::string> (*)(const Machine&, const DiscoveryListBytes&, std::string*);
  struct Case {
    const char* name;
    Check check;
    std::function<void(Good&)> change;
    std::function<void(Fixture&)> after;  // applied after the good bring-up
    const char* expect;
  } cases[] = {
      {"CL below tAA", check_channel_timings, [](Good& g) { g.mr0 = 0x1410; }, nullptr,
       "S0.Br0.Ch0.Ddr0.D0.R0: MR0 CL 5 x tCK = 12500 ps < tAA 13125 ps"},
      {"CL outside the CAS set", check_channel_timings, [](Good& g) { g.mr0 = 0x1404; }, nullptr,
       "MR0 CL 12 is not in the DIMM's CAS set"},
      {"write recovery short", check_channel_timings, [](Good& g) { g.mr0 = 0x1220; }, nullptr,
       "MR0 WR 5 x tCK = 12500 ps < tWR 15 ns"},
      {"CWL of another clock", check_channel_timings, [](Good& g) { g.mr2 = 0x0008; }, nullptr,
       "MR2 CWL 6, the clock DDR3-800 (tCK 2500 ps) needs CWL 5"},
      {"nRC short", check_channel_timings, [](Good& g) { g.w207c = 6u << 27 | 19u << 20 | 6u << 15 | 6u << 10; },
       nullptr, "S0.Br0.Ch0.Ddr0.D0: 0x4000207C nRC 19 x tCK = 47500 ps < tRC 49125 ps"},
      {"nRFC short", check_channel_timings, [](Good& g) { g.w3070 = 43u << 16 | 1u << 15 | 3120; }, nullptr,
       "0x40003070 nRFC 43 x tCK = 107500 ps < tRFC 110 ns"},
      {"nWTR short", check_channel_timings, [](Good& g) { g.w2078 = 7 << 6 | 11 | 0x24000; }, nullptr,
       "write to read 11 = CWL 5 + 4 + nWTR 2"},
      {"read to write short", check_channel_timings, [](Good& g) { g.w2078 = 6 << 6 | 12 | 0x24000; }, nullptr,
       "read to write 6 < CL 6 - CWL 5 + 4 + 2 = 7"},
      {"rank never initialised", check_rank_state, nullptr,
       [](Fixture& f) { f.wr(1, 0, 0x4000307C, 1u << 28); f.wr(1, 0, 0x4000307C, 0); },
       "S0.Br0.Ch1.Ddr0.D0.R0: not initialised"},
      {"clock enable dropped", check_rank_state, nullptr, [](Fixture& f) { f.wr(0, 0, 0x40003060, 0x10000); },
       "S0.Br0.Ch0.Ddr0.D0.R1: clock enable 2 off"},
      {"stray command", check_rank_state, nullptr, [](Fixture& f) { f.mrs(0, 0x10, 3, 0); },
       "S0.Br0.Ch0.Ddr0: MRS to chip selects 0x10"},
      {"missing refresh bit", check_refresh, [](Good& g) { g.mc_2af0 = 0x0001u << 12 | 209u << 4 | 5; }, nullptr,
       "S0.Br0: MC 0x2AF0 0x00001D15 lacks the refresh bit 20 of Ddr0.D0.R1"},
      {"refresh bit of an absent rank", check_refresh, [](Good& g) { g.mc_2af0 = 0x0103u << 12 | 209u << 4 | 5; },
       nullptr, "sets refresh bit 13 of a rank that is not installed (Ddr1.D0.R0)"},
      {"controller refresh too slow", check_refresh, [](Good& g) { g.mc_2af0 = 0x0101u << 12 | 212u << 4 | 5; },
       nullptr, "the controller refreshes each rank every 7870500 ps on average"},
      {"auto-refresh off", check_refresh, [](Good& g) { g.w3070 = 44u << 16 | 3120; }, nullptr,
       "S0.Br0.Ch0.Ddr0: auto-refresh off (0x40003070 bit 15 clear)"},
      {"buffer interval too long", check_refresh, [](Good& g) { g.w3070 = 44u << 16 | 1u << 15 | 3121; }, nullptr,
       "refresh interval 3121 x tCK = 7802500 ps > tREFI 7800 ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.bring_up_link();
    f.bring_up_channels(c.change);
    if (c.after) c.after(f);
    const std::string got = joined(c.check(f.m, f.bytes(), nullptr));
    EXPECT_NE(got.find(c.expect), std::string::npos) << got;
  }
}

// ------------------------------------------------------------ T5

TEST(SmiLinkChecks, ExpectedLinkFromLanes) {
  struct Case {
    const char* what;
    u16 nb, sb;
    int clock, heal, cycles;
    bool can_train;
    u32 failover;
    size_t warnings;
  } cases[] = {
      {"healthy", 0, 0, 0, 0, 0, true, 0, 0},
      {"one NB lane", 1 << 5, 0, 0, 0, 0, true, 1u << 5, 1},
      {"one each way and the clock", 1 << 13, 1 << 10, 1, 0, 0, true, 1u << 13 | 1u << 25 | 1u << 26, 3},
      {"two NB lanes", 1 << 2 | 1 << 9, 0, 0, 0, 3, false, 0, 0},
      {"both clock lanes", 0, 0, 2, 0, 0, false, 0, 0},
      {"two SB lanes healed", 0, 3, 0, 2, 2, true, 0, 0},
      {"two SB lanes not healed yet", 0, 3, 0, 2, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SmiBranchLinkDesc d;
    d.channel[1] = {c.nb, c.sb, c.clock, c.heal};
    const LinkExpect e = expected_link(d, true, c.cycles);
    EXPECT_EQ(e.can_train, c.can_train) << c.what;
    EXPECT_EQ(e.failover[1], c.failover) << c.what;
    EXPECT_EQ(e.failover[0], 0u) << c.what;
    EXPECT_EQ(e.warnings.size(), c.warnings) << c.what;
  }
  EXPECT_EQ(failover_text(1u << 5 | 1u << 25 | 1u << 26), "NB 5, SB 10, clock");
}

TEST(SmiLinkChecks, FailoverAndWarningsAgainstDeadLanes) {
  const char* links = R"({"socket0.branch0": {"smi1": {"dead_nb_lanes": [2], "dead_clock_lanes": 1}}})";
  struct Case {
    const char* name;
    std::function<void(Fixture&)> list;  // warnings the record holds
    const char* expect;                  // "" = passes
  } cases[] = {
      {"exact", [](Fixture& f) { f.warn11(1, 1, 2); f.warn11(1, 2, 0xF); }, ""},
      {"clock warning missing", [](Fixture& f) { f.warn11(1, 1, 2); }, "S0.Br0: no warning 11 for the dead Ch1 clock lane"},
      {"wrong lane", [](Fixture& f) { f.warn11(1, 1, 3); f.warn11(1, 2, 0xF); },
       "S0.Br0: warning 11 for Ch1 NB lane 3, which is not a dead lane"},
      {"wrong channel", [](Fixture& f) { f.warn11(0, 1, 2); f.warn11(1, 2, 0xF); }, "no warning 11 for the dead Ch1 NB lane 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(links);
    f.bring_up_link();
    c.list(f);
    std::string why;
    const DiscoveryListBytes list = f.bytes();
    const std::string got = joined(check_smi_links(f.m, &list, false, &why));
    EXPECT_EQ(why, "");
    if (!*c.expect) EXPECT_EQ(got, "");
    else EXPECT_NE(got.find(c.expect), std::string::npos) << got;
  }
}

TEST(SmiLinkChecks, LinkThatCannotTrainMustFailTheBranch) {
  Fixture f(R"({"socket0.branch0": {"smi0": {"dead_sb_lanes": [1, 4]}}})");
  f.bring_up_link();
  EXPECT_FALSE(f.memory().links().trained(0, 0));
  const DiscoveryListBytes ok = f.bytes();  // status 0: wrong
  std::string got = joined(check_smi_links(f.m, &ok, false));
  EXPECT_NE(got.find("S0.Br0: status 0x00000000, a link that cannot train (SMI channel 0: 2 dead southbound lanes, "
                     "one spare) ends with 0x00004001"),
            std::string::npos)
      << got;
  f.write_list(0x4001);
  const DiscoveryListBytes failed = f.bytes();
  EXPECT_EQ(joined(check_smi_links(f.m, &failed, false)), "");
  // A boot that reached the output copy without the power-good retries.
  got = joined(check_smi_links(f.m, &failed, true));
  EXPECT_NE(got.find("the boot went on after 0 power-good cycle(s)"), std::string::npos) << got;
}

TEST(SmiLinkChecks, TrainedLinkWithWrongFailoverOrStatus) {
  Fixture f(R"({"socket0.branch0": {"smi0": {"dead_nb_lanes": [7]}}})");
  f.bring_up_link();
  f.warn11(0, 1, 7);
  const DiscoveryListBytes list = f.bytes();
  EXPECT_EQ(joined(check_smi_links(f.m, &list, false)), "");
  // (The failover bits are the link's own, read-only: no write can fake a
  // wrong one, so only the status side is injected here.)
  f.write_list(0x4001);
  const DiscoveryListBytes failed = f.bytes();
  const std::string got = joined(check_smi_links(f.m, &failed, false));
  EXPECT_NE(got.find("S0.Br0: status 0x00004001 (link failure) although the lanes allow training"), std::string::npos)
      << got;
}

TEST(SmiLinkChecks, RetrainCounterAfterOutputCopy) {
  Fixture f;
  f.bring_up_link();
  f.m.io_write(0, 0x72, 1, 0x76);
  f.m.io_write(0, 0x73, 1, 2);
  const DiscoveryListBytes list = f.bytes();
  const std::string got = joined(check_smi_links(f.m, &list, true));
  EXPECT_NE(got.find("CMOS 0x76 (SMI retrain counter) is 2 after a boot that reached the output copy"),
            std::string::npos)
      << got;
  EXPECT_EQ(joined(check_smi_links(f.m, &list, false)), "");
}

TEST(SmiLinkChecks, NoTrainingNoJudgement) {
  Fixture f;
  std::string why;
  const DiscoveryListBytes list = f.bytes();
  EXPECT_TRUE(check_smi_links(f.m, &list, true, &why).empty());
  EXPECT_EQ(why, "no SMI link training ran in this run");
}

}  // namespace
}  // namespace sim
