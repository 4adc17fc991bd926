// The capability checks on hand-built node maps: which RAS modes each
// configuration keeps, and the line that names the first failing rule.
#include <gtest/gtest.h>

#include "RasFixtures.h"
#include "platform/RasChecks.h"

namespace {

using namespace rastest;
using sillet::RasCapability;

// BuildMap writes each valid row's organisation byte as ranks << 3 | width, so A is stored as
// 0x10, A8 as 0x11 and S16 as 0x08.
const Row A{8, 2, 0};    // 8 GB pair, two ranks, x4
const Row A8{8, 2, 1};   // the same with x8 devices
const Row S16{16, 1, 0}; // 16 GB pair of single-rank DIMMs

// One configuration per entry. The map comes from BuildMap. `present` is narrowed to u8 before
// EvaluateRasCapability sees it. The three flags are the modes that must survive.
struct Case {
  const char* name;
  sillet::SystemMemory map;
  unsigned present;  // bit s = socket s
  bool mirror, spare, dddc;
  const char* reason;  // a line the checks must log ("" = none required)
};

// The table reads node 2s+m as socket s's MBOX m, and the messages number CPUs from 1, so node 2
// is CPU2 MBOX0. The 64 GB case is four nodes of two 8 GB rows; the 48 GB case is 4 × (8 + 4). In
// "rows not identical", node 1 has one 16 GB row against node 0's two 8 GB rows: the sizes are
// equal but the rows differ.
std::vector<Case> Cases() {
  return {
      {"two sockets 64 GB, identical rows", BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A}}}), 0x3,
       true, true, true, "BIOS - Installed CPUs MBOX population supports memory RAS.\n"},
      {"four sockets, MBOX0 only", BuildMap({{0, {A, A}}, {2, {A, A}}, {4, {A, A}}, {6, {A, A}}}), 0xF, true, true,
       true, "BIOS - CPU1 has a valid single MBOX config for memory RAS.  Just MBOX0 has memory.\n"},
      {"48 GB", BuildMap({{0, {A, Row{4}}}, {1, {A, Row{4}}}, {2, {A, Row{4}}}, {3, {A, Row{4}}}}), 0x3, false,
       false, false, "BIOS - Less than 64GB total system memory. *RAS NOT supported*\n"},
      {"three CPUs", BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A}}, {4, {A, A}}, {5, {A, A}}}), 0x7,
       false, false, false, "BIOS - Unsupported CPU population installed. *RAS NOT supported*\n"},
      {"one CPU", BuildMap({{0, {A, A, A, A}}, {1, {A, A, A, A}}}), 0x1, false, false, false,
       "BIOS - Unsupported CPU population installed. *RAS NOT supported*\n"},
      {"present socket without MBOX0 memory", BuildMap({{0, {A, A, A, A}}, {1, {A, A, A, A}}, {3, {A, A}}}), 0x3,
       false, false, false, "BIOS - No memory installed for CPU2 MBOX0.  *RAS NOT supported*\n"},
      {"CPU1 dual, CPU2 single", BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A, A, A}}}), 0x3, false, false, false,
       "BIOS - CPU1 has two memory risers. CPU2 has a single riser.  *RAS NOT supported*\n"},
      {"CPU1 single, CPU2 dual", BuildMap({{0, {A, A, A, A}}, {2, {A, A}}, {3, {A, A}}}), 0x3, false, false, false,
       "BIOS - CPU1 has a single riser.  CPU2 has two risers.  *RAS NOT supported*\n"},
      {"MBOX sizes differ", BuildMap({{0, {A, A, A}}, {1, {A, A}}, {2, {A, A, A}}, {3, {A, A, A}}}), 0x3, false,
       false, false, "BIOS - CPU1 MBOX0 and MBOX1 have different memory size.  *RAS NOT supported*\n"},
      {"rows not identical, sizes equal",
       BuildMap({{0, {A, A}}, {1, {Row{16}}}, {2, {A, A}}, {3, {A, A}}}), 0x3, false, false, false,
       "BIOS - CPU1 MBOX1 DimmRow[0] does not match CPU1 MBOX0. *RAS NOT supported*\n"},
      {"one-rank rows in one branch", BuildMap({{0, {S16}}, {1, {S16}}, {2, {S16}}, {3, {Row{16, 2, 0}}}}), 0x3, true,
       false, true, "BIOS - CPU1 MBOX0 only has one Rank. *RAS Sparing NOT supported*\n"},
      {"branch not rank-spare capable",
       BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}, -1, 4}, {3, {A, A}}}), 0x3, true, false, true,
       "BIOS - CPU2 MBOX0 NOT rank spare capable. *RAS Sparing NOT supported*\n"},
      {"an x8 row", BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A8}}}), 0x3, true, true, false,
       "BIOS - CPU2 MBOX1 has non- x4 device installed. *RAS DDDC NOT supported*\n"},
  };
}

// A TraceLines is made fresh in each iteration before the evaluation, so Has sees only that case's
// lines. Its destructor clears the hook before the next case.
TEST(RasChecks, WithdrawModesByRule) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TraceLines trace;
    const RasCapability cap = sillet::EvaluateRasCapability(c.map, static_cast<sillet::u8>(c.present));
    EXPECT_EQ(cap.mirror, c.mirror);
    EXPECT_EQ(cap.spare, c.spare);
    EXPECT_EQ(cap.dddc, c.dddc);
    if (*c.reason) EXPECT_TRUE(trace.Has(c.reason)) << trace.All();
  }
}

// Every check runs and logs even after an earlier one failed: a 48 GB
// map with three CPUs (1, 2 and 4) and an x8 row still reports the x4 rule.
TEST(RasChecks, EveryCheckRunsAfterAFailure) {
  TraceLines trace;
  // The total is 4 × (8 + 4) = 48 GB, below 64. Node 3's second row has width code 1 (x8), so the
  // x4 check has something to report.
  const auto map = BuildMap({{0, {A, Row{4}}}, {1, {A, Row{4}}}, {2, {A, Row{4}}}, {3, {A, Row{4, 2, 1}}}});
  // 0xB sets bits 0, 1 and 3: sockets 0, 1 and 3, logged as CPUs 1, 2 and 4. That is why "CPU3 not
  // present" is expected.
  const RasCapability cap = sillet::EvaluateRasCapability(map, 0xB);
  EXPECT_FALSE(cap.mirror || cap.spare || cap.dddc);
  for (const char* line : {"BIOS - Less than 64GB total system memory. *RAS NOT supported*\n",
                           "BIOS - Unsupported CPU population installed. *RAS NOT supported*\n",
                           "BIOS - CPU3 not present.\n", "BIOS - All MBOXes have two or more ranks for sparing.\n",
                           "BIOS - CPU2 MBOX1 has non- x4 device installed. *RAS DDDC NOT supported*\n"})
    EXPECT_TRUE(trace.Has(line)) << line << trace.All();
}

// Failed or invalid rows count neither ranks nor device width.
TEST(RasChecks, FailedRowsAreIgnored) {
  auto map = BuildMap({{0, {A, A8}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A}}});
  // Row 1 starts at 0x4A + 24 and its Failed byte is at +9. That row is A8, the only x8 row, so
  // the x4 check passes only if failed rows are skipped.
  Put8(map, 0x4A + 24 + 9, 1);  // node 0 row 1 failed
  EXPECT_TRUE(sillet::CheckX4Devices(map));
  auto single = BuildMap({{0, {S16, Row{16, 4, 0}}}, {1, {S16}}});
  // Clearing row 1's Valid byte (+8) leaves node 0 with only the one-rank S16, so the sparing
  // check must fail.
  Put8(single, 0x4A + 24 + 8, 0);  // node 0 row 1 not valid
  EXPECT_FALSE(sillet::CheckSpareRanks(single));
}

// 0xF3 passes like 0x3, so bits above 3 are ignored. 0x5 and 0xC fail although they also name two
// sockets.
TEST(RasChecks, CpuPopulationUsesTheLowNibbleOnly) {
  struct {
    unsigned present;
    bool ok;
  } table[] = {{0x3, true}, {0xF, true}, {0xF3, true}, {0x1, false}, {0x5, false}, {0x7, false}, {0xC, false}, {0, false}};
  for (auto& t : table) EXPECT_EQ(sillet::CheckCpuPopulation(static_cast<sillet::u8>(t.present)), t.ok) << t.present;
}

// CMOS 0x49 keeps the request in bits 1:0 and nothing else of the old
// value; 0x54 keeps everything above bit 2.
TEST(RasChecks, CapabilityBytes) {
  // Traced from the rows: in 0x49, mirror sets bit 4 and spare sets bit 2, while DDDC leaves it
  // untouched (0x17 becomes 0x03). In 0x54, DDDC sets bit 0 and any granted mode sets bit 2. With
  // nothing granted, 0xFF becomes 0xF8, so bits 2:0 are cleared.
  struct {
    RasCapability cap;
    unsigned old49, new49, old54, new54;
  } table[] = {
      {{false, false, false}, 0xFF, 0x03, 0xFF, 0xF8},
      {{true, true, true}, 0x02, 0x16, 0x00, 0x05},
      {{true, false, false}, 0x13, 0x13, 0x02, 0x04},
      {{false, true, false}, 0x01, 0x05, 0x81, 0x84},
      {{false, false, true}, 0x17, 0x03, 0x00, 0x05},
  };
  for (auto& t : table) {
    EXPECT_EQ(sillet::RasModeCmosByte(static_cast<sillet::u8>(t.old49), t.cap), t.new49);
    EXPECT_EQ(sillet::RasCapableCmosByte(static_cast<sillet::u8>(t.old54), t.cap), t.new54);
  }
}

TEST(RasChecks, SetupChecksumIsA16BitSum) {
  sillet::u8 bytes[30];
  for (int i = 0; i < 30; ++i) bytes[i] = 0xFF;
  // 30 × 0xFF = 7650 needs more than a byte, so a sum truncated to 8 bits would fail. 0 + 1 + … +
  // 29 = 435.
  EXPECT_EQ(sillet::CmosSetupChecksum(bytes), 30 * 0xFF);
  for (int i = 0; i < 30; ++i) bytes[i] = static_cast<sillet::u8>(i);
  EXPECT_EQ(sillet::CmosSetupChecksum(bytes), 435);
}

}  // namespace
