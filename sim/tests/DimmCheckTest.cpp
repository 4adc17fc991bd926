// The DIMM discovery checks (checks/DimmChecks.h): the default server's boot
// passes them; a broken discovery record, a changed EEPROM byte, a write and
// a transaction to an empty slot are each named; and the outcome the checks
// expect for the defect rows, from the description alone.
#include <gtest/gtest.h>

#include <memory>

#include "Checks.h"
#include "checks/DimmChecks.h"
#include "fiber/FiberBackend.h"
#include "frame/HostPort.h"
#include "model/Platform.h"
#include "runner/Routines.h"

namespace sim {
namespace {

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

bool Names(const std::vector<std::string>& problems, const std::string& what) {
  for (const std::string& p : problems)
    if (p.find(what) != std::string::npos) return true;
  return false;
}

// ------------------------------------------------ the default server's boot

struct BootedServer {
  std::unique_ptr<Machine> machine;
  const MemorySystem* memory = nullptr;
};

const BootedServer& DefaultBoot() {
  static BootedServer booted = [] {
    BootedServer b;
    b.machine = std::make_unique<Machine>(load_platform(default_platform_path()));
    FiberBackend backend(*b.machine);
    backend.run(start_routine("boot", *b.machine).routine);
    b.memory = b.machine->find_device<MemorySystem>();
    return b;
  }();
  return booted;
}

// The timings a branch chose, judged against DIMM A's truth at DDR3-800
// (tCK 2.5 ns): counts one short of the truth are named, the true minimum
// passes, and a CAS latency outside the DIMM's set is named.
TEST(DimmChecks, CommonTimingsShorterThanTheTruthAreNamed) {
  const BootedServer& b = DefaultBoot();
  const DiscoveryListBytes list = DiscoveryListBytes::read(*b.machine);
  // DIMM A: tAA 13.125, tRCD 13.125, tRP 13.125, tRAS 36, tRC 49.125, tWR 15,
  // tWTR 7.5, tRTP 7.5, tRRD 6, tRFC 110 ns.
  const BranchTimings minimum = {{"nCL", 6},  {"nRCD", 6}, {"nRP", 6},  {"nRAS", 15}, {"nRC", 20},
                                 {"nWR", 6},  {"nWTR", 3}, {"nRTP", 3}, {"nRRD", 3},  {"nRFC", 44}};
  ChosenTimings chosen;
  for (int s = 0; s < 4; ++s)
    for (int br = 0; br < 2; ++br) chosen[{s, br}] = minimum;
  EXPECT_EQ(Lines(check_common_timings(b.memory->desc(), list, chosen)), "");
  struct Case {
    const char* name;
    u32 value;
    const char* named;
  };
  const Case cases[] = {{"nRC", 19, "nRC 19"}, {"nRFC", 43, "nRFC 43"}, {"nRCD", 5, "nRCD 5"},
                        {"nWR", 5, "nWR 5"},   {"nCL", 5, "nCL 5"},   {"nCL", 3, "CL 3 not in the DIMM's CAS set"}};
  for (const Case& c : cases) {
    ChosenTimings broken = chosen;
    broken[{2, 1}][c.name] = c.value;
    const std::vector<std::string> problems = check_common_timings(b.memory->desc(), list, broken);
    EXPECT_TRUE(Names(problems, "S2.Br1")) << c.name << "\n" << Lines(problems);
    EXPECT_TRUE(Names(problems, c.named)) << c.name << "\n" << Lines(problems);
  }
  // A working branch without timings is named too.
  ChosenTimings missing = chosen;
  missing.erase({1, 0});
  EXPECT_TRUE(Names(check_common_timings(b.memory->desc(), list, missing), "S1.Br0: no common timings"));
}

TEST(DimmChecks, DefaultServerPassesEveryCheck) {
  const BootedServer& b = DefaultBoot();
  ASSERT_EQ(b.machine->outcome(), RunOutcome::Finished);
  ASSERT_NE(b.memory, nullptr);
  const DiscoveryListBytes list = DiscoveryListBytes::read(*b.machine);
  ASSERT_EQ(list.num_hubs(), 4);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(Lines(check_dimm_discovery(b.memory->desc(), list, s, {})), "") << "socket " << s;
    EXPECT_EQ(Lines(check_dimm_clock(b.memory->desc(), list, s, {})), "") << "socket " << s;
  }
  EXPECT_EQ(Lines(check_spd_unchanged(*b.memory, {})), "");
  EXPECT_EQ(Lines(check_smbus_log(*b.memory, {})), "");
}

// A discovery record broken one way at a time: the check names it.
struct Edit {
  u32 offset;  // in branch record 0 of socket 0's hub; row entry 0 at 18
  u32 value;
  int bytes = 1;
};
struct BrokenRecord {
  const char* name;
  std::vector<Edit> edits;
  const char* named;
};

using L = DiscoveryListBytes;
constexpr u32 kRow0 = L::kRows;

// One boot for every case (each case edits its own copy of the record).
TEST(DimmChecks, BrokenRecordsAreNamed) {
  const BrokenRecord cases[] = {
      // Rank 1 of row entry 0 not enabled: the DIMMs have two.
      {"RankCount", {{kRow0 + L::kRanks + 2, 0}}, "rank 1 not enabled, the DIMMs have 2 ranks"},
      {"RankSize", {{kRow0 + L::kRanks + 1, 8}}, "rank 0 size 8 (256 MB units), the pair's rank is 16"},
      {"Failed", {{kRow0 + L::kFailed, 1}}, "good pair recorded failed"},
      {"PartNumber", {{L::kIdent + 5, 'X'}}, "identification byte (SPD 128)"},
      {"Organisation", {{kRow0 + L::kOrganisation, 0x08}}, "organisation byte 0x08"},
      {"Serial", {{kRow0 + L::kSerial, 0x11}}, "serial number 0x78563411"},
      {"RowMissing", {{L::kNumOfDimms, 3}}, "good pair missing from the record"},
      {"Status", {{L::kStatus, 0x4005, 4}}, "status 0x4005, but its DIMMs pass discovery"},
      // One lockstep warning (code 2, socket 0, branch 0) nobody caused.
      {"Warning", {{L::kWarningLog, 1, 4}, {L::kWarningLog + 4, 2, 4}}, "unexpected warning 2"},
  };
  const BootedServer& b = DefaultBoot();
  for (const BrokenRecord& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveryListBytes list = DiscoveryListBytes::read(*b.machine);
    const int hub = list.hub_of_socket(0);
    ASSERT_GE(hub, 0);
    for (const Edit& e : c.edits)
      for (int k = 0; k < e.bytes; ++k) list.bytes()[list.branch(hub, 0) + e.offset + k] = u8(e.value >> (8 * k));
    const std::vector<std::string> problems = check_dimm_discovery(b.memory->desc(), list, 0, {});
    EXPECT_TRUE(Names(problems, c.named)) << Lines(problems);
  }
}

// The clock check on the same record: index 7 is none of 0-4.
TEST(DimmChecks, UnknownFrequencyIndexIsNamed) {
  const BootedServer& b = DefaultBoot();
  DiscoveryListBytes list = DiscoveryListBytes::read(*b.machine);
  list.bytes()[list.branch(list.hub_of_socket(0), 0) + L::kFrequency] = 7;
  EXPECT_TRUE(Names(check_dimm_clock(b.memory->desc(), list, 0, {}), "DDR frequency index 7"));
}

// ------------------------------------- the SMBus engine driven directly

constexpr u32 kWindow = 0xFEB20000;  // the executing socket's uncore
sillet::HostPort& port() { return sillet::ActiveHostPort(); }

// One transaction on socket 0's engine, waited for.
u32 Transact(u8 address, u8 command, SmbusTransfer transfer, u8 data = 0) {
  port().MemWrite(kWindow + MemorySystem::kEngineData, 4, data);
  const u32 word = u32(address >> 4) << 28 | 1u << 27 | u32((address >> 1) & 7) << 24 | u32(command) << 16 |
                   u32(transfer);
  port().MemWrite(kWindow + MemorySystem::kEngineCommand, 4, word);
  u32 status;
  while ((status = u32(port().MemRead(kWindow + MemorySystem::kEngineStatus, 4))) & MemorySystem::kStatusBusy) {
  }
  return status;
}

// Socket 0 alone with DIMM A in every slot of socket 0 except row 3; the
// SPD bus owned by the firmware or by the BMC.
Platform OneSocket(const char* spd_bus) {
  return parse_platform(std::string(R"({"name": "dimm checks", "timing": {"access_ns": 100, "time_limit_s": 60},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [{"socket": 0}],
    "memory": {"dimm": "4g-2rx4-1333-rdimm", "slots": {"socket0.branch0.row3": "empty"}, "spd_bus": ")") +
                            spd_bus + "\"}}",
                        std::string(SIM_PLATFORMS) + "/dimm-checks.json");
}

template <class F>
std::unique_ptr<Machine> RunOnSocket0(F body, const char* spd_bus = "firmware") {
  auto m = std::make_unique<Machine>(OneSocket(spd_bus));
  FiberBackend b(*m);
  b.run([&](int cpu) {
    if (cpu == 0) body();
  });
  return m;
}

TEST(DimmChecks, ChangedEepromByteAndTheWriteAreNamed) {
  // Row 0 of branch 0, SMI channel 0: 0xA0. Byte 60 overwritten.
  auto m = RunOnSocket0([] {
    const u32 status = Transact(0xA0, 60, SmbusTransfer::WriteByte, 0x5A);
    EXPECT_TRUE(status & MemorySystem::kStatusWriteDone);
  });
  const MemorySystem& memory = *m->find_device<MemorySystem>();
  const std::vector<std::string> spd = check_spd_unchanged(memory, {});
  EXPECT_TRUE(Names(spd, "socket0.branch0.smi0.ddr0.slot0: SPD byte 60 is 0x5A, was 0x0F")) << Lines(spd);
  EXPECT_TRUE(Names(spd, "SPD CRC no longer matches")) << Lines(spd);
  const std::vector<std::string> log = check_smbus_log(memory, {});
  EXPECT_TRUE(Names(log, "SPD write")) << Lines(log);
  // The byte-59 test write is allowed only when the test was asked for.
  auto m59 = RunOnSocket0([] { Transact(0xA0, 59, SmbusTransfer::WriteByte, 0xF0); });
  DiscoveryOptions asked;
  asked.spd_check_and_protect = true;
  EXPECT_TRUE(Names(check_smbus_log(*m59->find_device<MemorySystem>(), {}), "SPD write"));
  EXPECT_EQ(Lines(check_smbus_log(*m59->find_device<MemorySystem>(), asked)), "");
}

TEST(DimmChecks, TransactionsToAnEmptySlotBeyondThePresenceReadsAreNamed) {
  // Row 3 (DDR channel 1, slot 1) is empty: SMI channel 0 at 0xAC.
  auto ok = RunOnSocket0([] {
    Transact(0xAC, 12, SmbusTransfer::ReadByte);  // the frequency sync's read
    Transact(0xAC, 2, SmbusTransfer::ReadByte);   // presence, and its retry
    Transact(0xAC, 2, SmbusTransfer::ReadByte);
  });
  EXPECT_EQ(Lines(check_smbus_log(*ok->find_device<MemorySystem>(), {})), "");
  auto bad = RunOnSocket0([] {
    Transact(0xAC, 2, SmbusTransfer::ReadByte);
    Transact(0xAC, 2, SmbusTransfer::ReadByte);
    Transact(0xAC, 2, SmbusTransfer::ReadByte);  // a third time
    Transact(0xAC, 5, SmbusTransfer::ReadByte);  // another byte
    Transact(0x6C, 0, SmbusTransfer::ReadByte);  // its write-protect alias
    Transact(0x3C, 5, SmbusTransfer::ReadWord);  // its thermal sensor
  });
  const std::vector<std::string> log = check_smbus_log(*bad->find_device<MemorySystem>(), {});
  EXPECT_EQ(log.size(), 4u) << Lines(log);
  EXPECT_TRUE(Names(log, "read for presence a third time")) << Lines(log);
  EXPECT_TRUE(Names(log, "empty slot socket0.branch0.smi0.ddr1.slot1")) << Lines(log);
  EXPECT_TRUE(NoViolations(*bad));
}

TEST(DimmChecks, TransactionWhileTheBmcOwnsTheBusIsNamed) {
  auto m = RunOnSocket0([] { EXPECT_TRUE(Transact(0xA0, 2, SmbusTransfer::ReadByte) & MemorySystem::kStatusError); },
                        "bmc");
  const std::vector<std::string> log = check_smbus_log(*m->find_device<MemorySystem>(), {});
  EXPECT_TRUE(Names(log, "while the BMC owns the SPD bus")) << Lines(log);
}

// --------------------------------------- expected outcome of the defects

struct DefectRow {
  const char* name;
  const char* slots;  // the "slots" object of the description's memory section (socket 0)
  bool crc_checked;
  u32 status;                    // branch 0's discovery status
  std::map<u16, int> warnings;   // code -> count
  std::array<const char*, 4> rows;  // per row: "used", "empty", "failed N" (appended), "counted N" (failed, counted)
};

class DimmExpectation : public ::testing::TestWithParam<DefectRow> {};

std::string RowText(const RowExpect& r) {
  switch (r.outcome) {
    case RowExpect::Outcome::Empty: return "empty";
    case RowExpect::Outcome::Used: return "used";
    case RowExpect::Outcome::Failed:
      return std::string(r.counted ? "counted " : "failed ") + std::to_string(r.failure_type);
  }
  return "?";
}

TEST_P(DimmExpectation, FollowsTheDefectTable) {
  const DefectRow& row = GetParam();
  const std::string text = std::string(R"({"name": "defects", "sockets": [{"socket": 0}], "memory": {"slots": {)") +
                           R"("socket0.branch0": "4g-2rx4-1333-rdimm")" + (*row.slots ? ", " : "") + row.slots +
                           "}}}";
  const Platform p = parse_platform(text, std::string(SIM_PLATFORMS) + "/defects.json");
  DiscoveryOptions o;
  o.spd_check_and_protect = row.crc_checked;
  const BranchExpect e = expected_branch(p.memory, 0, 0, o);
  EXPECT_EQ(e.status, row.status);
  EXPECT_EQ(e.warnings, row.warnings);
  if (e.record_filled)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(RowText(e.rows[r]), row.rows[r]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DimmExpectation,
    ::testing::Values(
        DefectRow{"AllGood", "", false, 0, {}, {"used", "used", "used", "used"}},
        // Silent twice: the slot is empty, no warning; its partner is then a
        // slot-0 DIMM missing on one channel.
        DefectRow{"SilentSlot1",
                  R"("socket0.branch0.smi0.ddr1.slot1": {"faults": {"nack": {"byte": 2, "times": 2}}})", false, 0,
                  {{2, 1}}, {"used", "used", "used", "failed 2"}},
        DefectRow{"NackOnce", R"("socket0.branch0.smi0.ddr0.slot0": {"faults": {"nack": {"byte": 2, "times": 1}}})",
                  false, 0, {}, {"used", "used", "used", "used"}},
        DefectRow{"Unbuffered", R"("socket0.branch0.smi1.row1": "4g-2rx4-1333-udimm")", false, 0x4019, {{16, 1}},
                  {"empty", "empty", "empty", "empty"}},
        DefectRow{"ThreeRanks", R"("socket0.branch0.smi0.ddr0.slot1": "6g-3rx4-1333-rdimm")", false, 0, {{1, 1}},
                  {"used", "used", "failed 1", "used"}},
        DefectRow{"TckMin31", R"("socket0.branch0.row0": {"spd": {"12": "0x1F"}})", false, 0, {{1, 1}},
                  {"failed 1", "used", "failed 1", "used"}},
        DefectRow{"TckMin25", R"("socket0.branch0.row1": {"spd": {"12": "0x19"}})", false, 0x4011, {}, {}},
        DefectRow{"Density8Gbit", R"("socket0.branch0.row3": "32g-2rx4-8gbit-1333-rdimm")", false, 0, {{1, 1}},
                  {"used", "used", "used", "failed 1"}},
        DefectRow{"RawCard9", R"("socket0.branch0.row0": {"spd": {"62": "0x09"}})", false, 0, {{1, 2}},
                  {"used", "used", "used", "used"}},
        DefectRow{"Slot0MissingOnChannel1", R"("socket0.branch0.smi1.ddr0.slot0": "empty")", false, 0, {{23, 1}},
                  {"failed 2", "used", "failed 2", "used"}},
        DefectRow{"PartnersDiffer", R"("socket0.branch0.smi1.row1": "8g-2rx4l-1066-rdimm")", false, 0, {{2, 1}},
                  {"used", "counted 2", "used", "used"}},
        DefectRow{"NoGoodPair", R"("socket0.branch0.smi1": "8g-2rx4l-1066-rdimm")", false, 0x4005, {}, {}},
        DefectRow{"CrcIgnoredByDefault", R"("socket0.branch0.row2": {"corrupt": {"20": "0x70"}})", false, 0, {},
                  {"used", "used", "used", "used"}},
        DefectRow{"CrcChecked", R"("socket0.branch0.smi0.row2": {"corrupt": {"20": "0x70"}})", true, 0, {{24, 1}},
                  {"failed 6", "used", "failed 6", "used"}},
        DefectRow{"NothingAnswers", R"("socket0.branch0": "empty")", false, 0x4016, {}, {}},
        // Every DIMM without a technology entry: the slot-0 rejections take
        // both DDR channels; the record lists the failed slots.
        DefectRow{"EveryDimmRefused", R"("socket0.branch0": "32g-2rx4-8gbit-1333-rdimm")", false, 0x4019, {{1, 2}},
                  {"failed 1", "failed 1", "failed 1", "failed 1"}}),
    [](const ::testing::TestParamInfo<DefectRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sim
