// The DIMM checks and DDR clock stages of one branch on the memory model:
// one socket's processor runs the branch flow (FbdInit: structures, SPD
// reading, DIMM detection, compatibility and rank checks, clocks, common
// timings) on the host fibers. Expected values come from the description
// (the DIMM files, their SPD truth and the processor truth); the
// firmware's output is read by raw offsets: the branch record as the host
// firmware reads it, the warning log and the DIMM and timing fields of the
// Host, and the registers the model holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SpdDecode.h"
#include "mrc/Host.h"
#include "mrc/SocketInit.h"
#include "mrc/spd/Spd.h"
#include "platform/DiscoveryList.h"
#include "platform/MemSetup.h"
#include "runner/Report.h"

namespace {

using namespace sim;
using sillet::u32;
using sillet::u8;

// ---- Raw layouts ----------------------------------------------------------

// Branch record (4,825 bytes): byte 7 DDR frequency index, byte 14 status,
// DIMM rows of 40 bytes from byte 18: Valid, Failed, FailureType, row
// number, ..., rank r at 8 + 2r: enabled, size (256 MB units).
constexpr size_t kRecordSize = 4825;
// Used as an index into kPeriodPs; the cases expect 0 (DDR3-800) or 1 (DDR3-978).
constexpr size_t kRecordFrequency = 7;
// Holds how many DIMM rows the flow filled in. ExpectRows compares it with the number of good rows
// it walked.
constexpr size_t kRecordDimmCount = 3;
constexpr size_t kRecordRows = 18;
// Row k starts at 18 + 40 k, so the second filled row starts at byte 58.
constexpr size_t kRowSize = 40;

// Host (16,731 bytes): warning log at 4829 (count, then 33 entries); SMI
// channel records of 2374 bytes from 81 (24 bytes of state, then DDR
// channels of 1175 bytes: 383-byte header, DIMMs of 396 bytes with present
// at 6, failed at 8, failure type at 9); clock counts (u16) at 15922:
// nCL, nRCD, nRP, nRC, nRFC, nXSNR, nWR, nWTR, nRAS, nRTP, nRRD, nFAW.
constexpr size_t kHostWarnings = 4829;
// Offsets nest SMI channel, then DDR channel, then DIMM. DimmAt(1, 1, 0) is 81 + 2374 + 24 + 1175
// + 383 = 4037.
constexpr size_t kHostSmi = 81, kSmiSize = 2374, kSmiState = 24, kDdrSize = 1175, kDdrHeader = 383, kDimmSize = 396;
// The twelve u16 counts occupy bytes 15922 to 15945. clock(i) reads them in the listed order, so
// clock(0) is nCL.
constexpr size_t kHostClocks = 15922;
// Offsets within one 396-byte DIMM entry, added to DimmAt().
constexpr size_t kDimmPresent = 6, kDimmFailed = 8, kDimmFailureType = 9;

// The MC block of branch b at uncore offset x + 0x1000 b.
constexpr u32 kDimmPopulation = 0x28B8;

// Clock period of each DDR frequency index, ps: DDR3-800, -978, -1067.
constexpr u32 kPeriodPs[3] = {2500, 2045, 1875};

// Assembles a little-endian word. The top byte is widened to u32 before the shift, so a byte of
// 0x80 or more lands in bit 31 of an unsigned value.
u32 Read32(const std::vector<u8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (u32(b[at + 3]) << 24);
}
// Little-endian u16, widened to u32 so it can be multiplied by a period without narrowing.
u32 Read16(const std::vector<u8>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Byte offset of one DIMM entry in the Host. No range check: callers pass smi, ddr and slot each 0
// or 1.
size_t DimmAt(int smi, int ddr, int slot) {
  return kHostSmi + smi * kSmiSize + kSmiState + ddr * kDdrSize + kDdrHeader + slot * kDimmSize;
}

// A logged warning: code, then the three location fields a, b, c taken from the entry's upper
// half. The ordering lets both sides be sorted, so the order in which the flow logged them does
// not matter.
struct Warning {
  u32 code, a, b, c;
  bool operator<(const Warning& o) const {
    return std::tie(code, a, b, c) < std::tie(o.code, o.a, o.b, o.c);
  }
  bool operator==(const Warning& o) const = default;
};

// Renders warnings as "(code a,b,c)" pairs; {16, 0, 1, 0} gives "(16 0,1,0)". An empty list gives
// "", which is what the cases expecting no warnings compare against.
std::string Describe(const std::vector<Warning>& ws) {
  std::string s;
  for (const Warning& w : ws)
    s += "(" + std::to_string(w.code) + " " + std::to_string(w.a) + "," + std::to_string(w.b) + "," +
         std::to_string(w.c) + ")";
  return s;
}

// ---- Running a branch -----------------------------------------------------

struct BranchSetup {
  // Cases brace-initialise these fields in declaration order. {2, 1} means socket 2, branch 1, and
  // {0, 0, 1} sets only the frequency limit to 1.
  int socket = 0;
  int branch = 0;
  u8 frequencyLimit = 0xFF;      // MemSetup byte 0x17
  sillet::u16 disableWord = 0xFFFF;  // the branch's setup disable word
  // Copied into MemSetup Options and Options2. Here bit 2 of options is the extended-temperature
  // switch, and the CRC case sets options2 bit 6.
  u32 options = 0;
  u32 options2 = 0;
};

// Keeps the Machine alive after the run, so memory(), mc() and eeprom() can query the model's
// state. host and record are byte copies taken when FbdInit returned.
struct BranchRun {
  std::unique_ptr<Machine> machine;
  std::vector<u8> host;
  std::vector<u8> record;
  // Stays all ones if FbdInit never returned inside the fiber.
  u32 status = 0xFFFFFFFF;
  RunOutcome run = RunOutcome::Running;
  std::string violations;
  BranchSetup setup;

  const MemorySystem& memory() const { return machine->memory(); }
  // Each entry is 32 bits: the code is in the low 16 bits, the location in the high 16. In the
  // location, bit 8 is the branch, bits 9 and up are the socket, bits 7:6 are a, 5:3 are b and 2:0
  // are c. At most 33 entries are read whatever the count says.
  std::vector<Warning> warnings() const {
    std::vector<Warning> out;
    const u32 count = Read32(host, kHostWarnings);
    for (u32 i = 0; i < count && i < 33; ++i) {
      const u32 e = Read32(host, kHostWarnings + 4 + 4 * i);
      const u32 loc = e >> 16;
      // Each warning must name the branch and socket that ran, or the check fails here.
      EXPECT_EQ((loc >> 8) & 1, u32(setup.branch));
      EXPECT_EQ(loc >> 9, u32(setup.socket));
      out.push_back({e & 0xFFFF, (loc >> 6) & 3, (loc >> 3) & 7, loc & 7});
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  u32 clock(int i) const { return Read16(host, kHostClocks + 2 * i); }
  // Branch b's MC block sits 0x1000 b above branch 0's in the socket's own uncore.
  u32 mc(u32 reg) const { return machine->uncore(setup.socket)->regs().peek(reg + 0x1000 * setup.branch); }
  const SpdEeprom* eeprom(int smi, int ddr, int slot) const {
    return memory().eeprom(SlotId{setup.socket, setup.branch, smi, ddr, slot});
  }
};

// Only socket 0 receives the uncore overrides. cpuid is the leaf-1 signature, so the same text
// serves every case with different processors.
std::string PlatformText(const std::string& cpuid, const std::string& uncore, const std::string& memory) {
  return R"({"name": "dimm", "seed": 0, "timing": {"access_ns": 100, "time_limit_s": 600},
    "processor": {"cpuid": {"0x1": [")" + cpuid + R"(", 0, 0, 0]}, "msrs": {"0x2E0": 3}},
    "sockets": [{"socket": 0, "uncore": {)" + uncore + R"(}}, {"socket": 1}, {"socket": 2}, {"socket": 3}],
    "memory": )" + memory + "}";
}

// Parses the platform, points each socket's MMCFG at 0x80000000, then runs the branch flow on one
// processor and copies its output.
BranchRun RunBranch(const std::string& platform, const BranchSetup& setup) {
  BranchRun out;
  out.setup = setup;
  out.machine = std::make_unique<Machine>(parse_platform(platform, SIM_PLATFORMS "/dimm-test.json"));
  Machine& machine = *out.machine;
  for (int s = 0; s < 4; ++s) machine.uncore(s)->regs().poke(0x40E0, 0x8);  // MMCFG at 0x80000000
  out.host.resize(sillet::kHostSize);
  out.record.resize(kRecordSize);
  // The raw offsets above depend on this size matching the firmware's record.
  static_assert(sizeof(sillet::BranchRecord) == kRecordSize);
  FiberBackend backend(machine);
  // The CPU list holds only the chosen socket's processor, so no other socket runs any code.
  out.run = backend.run(
      [&](int) {
        sillet::MemSetup ms;
        // Zeroed first, so only the fields set below are nonzero.
        std::memset(&ms, 0, sizeof(ms));
        ms.Options = setup.options;
        ms.Options2 = setup.options2;
        ms.DdrFrequencyLimit = setup.frequencyLimit;
        // All nodes start enabled with every control bit set. Only the node under test (index
        // socket*2 + branch, e.g. 5 for socket 2 branch 1) then takes disableWord.
        for (auto& node : ms.Node) {
          node.BranchEnable = 1;
          node.NodeControl = 0xFFFF;
        }
        ms.Node[setup.socket * 2 + setup.branch].NodeControl = setup.disableWord;
        sillet::FindChipsetSmbus(ms);
        auto host = std::make_unique<sillet::Host>();
        std::memset(host.get(), 0, sizeof(sillet::Host));
        // ms lives on the fiber's stack, which stays valid for as long as FbdInit runs.
        host->MemSetupAddress = sillet::AddressOf(&ms);
        host->Socket = static_cast<u8>(setup.socket);
        host->Branch = static_cast<u8>(setup.branch);
        auto record = std::make_unique<sillet::BranchRecord>();
        std::memset(record.get(), 0, sizeof(sillet::BranchRecord));
        out.status = sillet::FbdInit(*host, *record);
        // The copies are taken only after FbdInit returns, so a flow that stops early leaves host
        // and record all zero.
        std::memcpy(out.host.data(), host.get(), sillet::kHostSize);
        std::memcpy(out.record.data(), record.get(), kRecordSize);
      },
      {machine.cpu_of_socket(setup.socket)});
  out.violations = machine.violations().empty() ? "" : format_violations(machine);
  return out;
}

// ---- Checks against the truth ---------------------------------------------

enum class Row { Empty, Good, Failed };

// Every good row: both DIMMs in the Host are present and not failed, the
// branch record (when the flow filled it) reports the true ranks, each of
// twice the DIMM's true rank size; the population register names exactly
// the good rows.
void ExpectRows(const BranchRun& r, const Row (&rows)[4], bool recordFilled) {
  // usable[ddr] becomes the highest good slot + 1 on that DDR channel, because slot 1 is visited
  // after slot 0 and overwrites it.
  u32 usable[2] = {0, 0};
  u32 bits = 0;
  int recordRow = 0;
  for (int ddr = 0; ddr < 2; ++ddr)
    for (int slot = 0; slot < 2; ++slot) {
      // Row numbers interleave channels: rows 0 and 1 are slot 0 on DDR 0 and 1, and rows 2 and 3
      // are slot 1.
      const int row = ddr + 2 * slot;
      SCOPED_TRACE("row " + std::to_string(row));
      if (rows[row] != Row::Good) continue;
      const SpdDecoded d0 = decode_spd(r.eeprom(0, ddr, slot)->bytes());
      // A row is the pair of DIMMs at the same position on SMI 0 and SMI 1, and both must have the
      // same rank count.
      const SpdDecoded d1 = decode_spd(r.eeprom(1, ddr, slot)->bytes());
      ASSERT_EQ(d0.ranks, d1.ranks);
      for (int smi = 0; smi < 2; ++smi) {
        EXPECT_EQ(r.host[DimmAt(smi, ddr, slot) + kDimmPresent], 1) << "present";
        EXPECT_EQ(r.host[DimmAt(smi, ddr, slot) + kDimmFailed], 0) << "failed";
      }
      usable[ddr] = slot + 1;
      // The mapping sends each position to the bit of its row number: DDR 0 slot 1 is row 2 and
      // gets bit 2.
      const u32 positionBit[4] = {0, 2, 1, 3};
      bits |= 1u << positionBit[ddr * 2 + slot];
      if (!recordFilled) continue;
      // Rows are counted DDR channel first, then slot.
      const size_t at = kRecordRows + kRowSize * recordRow++;
      EXPECT_EQ(r.record[at + 0], 1) << "valid";
      EXPECT_EQ(r.record[at + 1], 0) << "failed";
      EXPECT_EQ(r.record[at + 3], row);
      for (u32 rank = 0; rank < 4; ++rank) {
        EXPECT_EQ(r.record[at + 8 + 2 * rank], rank < d0.ranks ? 1 : 0) << "rank " << rank;
        // A rank's size is the sum of both DIMMs' rank sizes, in 256 MB units; two 2048 MB ranks
        // give 4096 / 256 = 16.
        EXPECT_EQ(r.record[at + 9 + 2 * rank], rank < d0.ranks ? (d0.rank_mb + d1.rank_mb) / 256 : 0)
            << "rank " << rank;
      }
    }
  if (recordFilled) EXPECT_EQ(r.record[kRecordDimmCount], recordRow);
  // With no good row, the population register is not checked at all.
  if (usable[0] + usable[1] != 0) {
    // For rows 0 and 1 good, usable is {1, 1} and the sum is 2, so (2 - 1) << 12 = 0x1000. bits is
    // 0x3, and with bit 15 set the register must read 0x9003.
    EXPECT_EQ(r.mc(kDimmPopulation), ((((usable[0] + usable[1]) - 1) << 12) & 0x7FFF) | bits | 0x8000);
  }
}

// The chosen DDR clock suits every DIMM the branch uses: not faster than
// any tCKmin, a CAS latency in every CAS set that covers tAA, every clock
// count covering its time.
void ExpectTimingsComply(const BranchRun& r, u32 frequency) {
  // Any other value would index past kPeriodPs.
  ASSERT_LT(frequency, 3u);
  const u32 tck = kPeriodPs[frequency];
  const char* names[12] = {"nCL", "nRCD", "nRP", "nRC", "nRFC", "nXSNR", "nWR", "nWTR", "nRAS", "nRTP", "nRRD", "nFAW"};
  for (int smi = 0; smi < 2; ++smi)
    for (int ddr = 0; ddr < 2; ++ddr)
      for (int slot = 0; slot < 2; ++slot) {
        // Only present, non-failed DIMMs constrain the clock; refused ones are skipped.
        if (!r.host[DimmAt(smi, ddr, slot) + kDimmPresent] || r.host[DimmAt(smi, ddr, slot) + kDimmFailed]) continue;
        const SpdDecoded d = decode_spd(r.eeprom(smi, ddr, slot)->bytes());
        SCOPED_TRACE(d.part_number);
        // The clock period must not be shorter than the DIMM's minimum period.
        EXPECT_GE(tck, d.tck_min.ps);
        EXPECT_TRUE(spd_supports_cl(d, r.clock(0))) << "CL " << r.clock(0);
        // nXSNR is measured against tRFC plus 10 ns.
        const u32 truth[12] = {d.taa.ps, d.trcd.ps, d.trp.ps, d.trc.ps, d.trfc.ps, d.trfc.ps + 10000,
                               d.twr.ps, d.twtr.ps, d.tras.ps, d.trtp.ps, d.trrd.ps, d.tfaw.ps};
        // Each count times the period must cover the time. At tck 2500, a 13125 ps tAA needs nCL
        // 6, because 5 × 2500 = 12500 falls short.
        for (int i = 0; i < 12; ++i) EXPECT_GE(r.clock(i) * tck, truth[i]) << names[i];
      }
}

// CPUID leaf-1 signatures. By EntryTest's table, 0x206F2 decodes to model 15 stepping 2 and
// 0x206E6 to model 14 stepping 6.
constexpr const char* kWsm = "0x206F2";
constexpr const char* kNhm = "0x206E6";

// Wraps the slot assignments in the memory object's "slots" map.
std::string Slots(const std::string& slots) { return R"({"slots": {)" + slots + "}}"; }

}  // namespace

TEST(DimmModel, PopulationsAreAcceptedWithTheirTrueRanksSizesAndClocks) {
  struct Case {
    const char* name;
    std::string cpuid, uncore, memory;
    BranchSetup setup;
    Row rows[4];
    // The expected DDR frequency index, checked in the record and used for the timing check.
    u32 frequency;
  };
  const Case cases[] = {
      {"A in rows 0 and 1", kWsm, "",
       Slots(R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm", "socket0.branch0.row1": "4g-2rx4-1333-rdimm")"),
       {}, {Row::Good, Row::Good, Row::Empty, Row::Empty}, 0},
      {"A and B on one channel, a quad-rank DIMM on the other", kWsm, "",
       Slots(R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm", "socket0.branch0.row2": "8g-2rx4l-1066-rdimm",
                "socket0.branch0.row1": "16g-4rx4-1066-rdimm")"),
       {}, {Row::Good, Row::Good, Row::Good, Row::Empty}, 0},
      {"C, E and A, every slot but one", kWsm, "",
       Slots(R"("socket0.branch0.row0": "2g-1rx8-1333-rdimm", "socket0.branch0.row2": "512m-1rx8-1333-rdimm",
                "socket0.branch0.row1": "4g-2rx4-1333-rdimm")"),
       {}, {Row::Good, Row::Good, Row::Good, Row::Empty}, 0},
      {"setup limit DDR3-978", kWsm, "",
       Slots(R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm", "socket0.branch0.row3": "4g-2rx4-1333-rdimm",
                "socket0.branch0.row1": "4g-2rx4-1333-rdimm")"),
       {0, 0, 1}, {Row::Good, Row::Good, Row::Empty, Row::Good}, 1},
      {"NHM-EX of maximum ratio 20 at limit DDR3-978 steps back to DDR3-800", kNhm, R"("0xC050": "0x14000014")",
       Slots(R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm")"), {0, 0, 1},
       {Row::Good, Row::Empty, Row::Empty, Row::Empty}, 0},
      {"4 Gbit x4 devices on WSM-EX", kWsm, "",
       R"({"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "spd": {"4": "0x04", "5": "0x22"}}}})",
       {}, {Row::Good, Row::Empty, Row::Empty, Row::Empty}, 0},
      {"1/16 ns time base", kWsm, "",
       Slots(R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm-mtb16", "socket0.branch0.row1": "4g-2rx4-1333-rdimm")"),
       {}, {Row::Good, Row::Good, Row::Empty, Row::Empty}, 0},
      {"socket 2, branch 1", kWsm, "",
       Slots(R"("socket2.branch1.row1": "8g-2rx4l-1066-rdimm", "socket2.branch1.row3": "8g-2rx4l-1066-rdimm",
                "socket2.branch0.row0": "4g-2rx4-1333-rdimm")"),
       {2, 1}, {Row::Empty, Row::Good, Row::Empty, Row::Good}, 0},
  };
  // Each case builds a fresh machine, so no state carries from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BranchRun r = RunBranch(PlatformText(c.cpuid, c.uncore, c.memory), c.setup);
    // Stops the case if the run did not finish, since every later check reads output that only a
    // finished run produced.
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.violations, "");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.record[kRecordFrequency], c.frequency);
    EXPECT_EQ(Describe(r.warnings()), "");
    ExpectRows(r, c.rows, true);
    ExpectTimingsComply(r, c.frequency);
  }
}

TEST(DimmModel, RefusedDimmsCarryTheirWarningAndFailureType) {
  struct Expect {
    int smi, ddr, slot;
    u8 failureType;
  };
  struct Case {
    const char* name;
    std::string cpuid, memory;
    BranchSetup setup;
    u32 status;
    std::vector<Warning> warnings;
    std::vector<Expect> failed;
    Row rows[4];
  };
  const std::string a0 = R"("socket0.branch0.row0": "4g-2rx4-1333-rdimm")";
  const std::string a1 = R"("socket0.branch0.row1": "4g-2rx4-1333-rdimm")";
  // A rows value of {} is all Row::Empty, because Empty is the enumerator with value 0.
  const Case cases[] = {
      {"unbuffered DIMM: every slot scanned, the branch fails", kWsm,
       Slots(a0 + R"(, "socket0.branch0.row1": "4g-2rx4-1333-udimm")"), {}, 0x4019,
       {{16, 0, 1, 0}, {16, 1, 1, 0}}, {}, {}},
      {"three ranks", kWsm, Slots(a0 + R"(, "socket0.branch0.row1": "6g-3rx4-1333-rdimm")"), {}, 0,
       {{1, 0, 1, 0}}, {{0, 1, 0, 1}, {1, 1, 0, 1}}, {Row::Good, Row::Empty, Row::Empty, Row::Empty}},
      {"tCKmin 31", kWsm,
       R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
                     "socket0.branch0.row2": {"dimm": "4g-2rx4-1333-rdimm", "spd": {"12": "0x1F"}}}})",
       {}, 0, {{1, 0, 0, 1}}, {{0, 0, 1, 1}, {1, 0, 1, 1}}, {Row::Good, Row::Empty, Row::Empty, Row::Empty}},
      {"8 Gbit devices do not match the technology table", kWsm,
       Slots(a0 + R"(, "socket0.branch0.row1": "32g-2rx4-8gbit-1333-rdimm")"), {}, 0, {{1, 0, 1, 0}},
       {{0, 1, 0, 1}, {1, 1, 0, 1}}, {Row::Good, Row::Empty, Row::Empty, Row::Empty}},
      {"4 Gbit x4 devices on NHM-EX", kNhm,
       R"({"slots": {"socket0.branch0.row1": "4g-2rx4-1333-rdimm",
                     "socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "spd": {"4": "0x04", "5": "0x22"}}}})",
       {}, 0, {{49, 0, 0, 0}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}, {Row::Empty, Row::Good, Row::Empty, Row::Empty}},
      {"slot-0 DIMM missing on SMI channel 1", kWsm,
       Slots(a0 + ", " + a1 + R"(, "socket0.branch0.smi1.ddr0.slot0": "empty")"), {}, 0, {{23, 1, 0, 0}},
       {{0, 0, 0, 2}}, {Row::Empty, Row::Good, Row::Empty, Row::Empty}},
      {"lockstep partners of different technology", kWsm,
       Slots(R"("socket0.branch0.smi0.ddr0.slot0": "4g-2rx4-1333-rdimm",
                "socket0.branch0.smi1.ddr0.slot0": "8g-2rx4l-1066-rdimm")"),
       {}, 0x4005, {{2, 3, 0, 0}}, {{0, 0, 0, 2}, {1, 0, 0, 2}}, {}},
      {"setup disables DDR channel 0", kWsm, Slots(a0 + ", " + a1), {0, 0, 0xFF, 0xFF00}, 0, {{3, 3, 0, 7}},
       {{0, 0, 0, 3}, {1, 0, 0, 3}}, {Row::Empty, Row::Good, Row::Empty, Row::Empty}},
      {"setup disables DDR channel 1", kWsm, Slots(a0 + ", " + a1), {0, 0, 0xFF, 0x00FF}, 0, {{3, 3, 1, 7}},
       {{0, 1, 0, 3}, {1, 1, 0, 3}}, {Row::Good, Row::Empty, Row::Empty, Row::Empty}},
      {"SPD corrupted inside the CRC range, with the CRC check", kWsm,
       R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
                     "socket0.branch0.row1": {"dimm": "4g-2rx4-1333-rdimm"},
                     "socket0.branch0.smi1.ddr1.slot0": {"corrupt": {"20": "0x70"}}}})",
       {0, 0, 0xFF, 0xFFFF, 0, 1u << 6}, 0, {{24, 1, 4, 7}}, {{0, 1, 0, 6}, {1, 1, 0, 6}},
       {Row::Good, Row::Empty, Row::Empty, Row::Empty}},
      {"tCKmin 21: accepted, then no clock", kWsm,
       R"({"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "spd": {"12": "0x15"}}}})", {},
       0x4011, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BranchRun r = RunBranch(PlatformText(c.cpuid, "", c.memory), c.setup);
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.violations, "");
    EXPECT_EQ(r.status, c.status);
    std::vector<Warning> want = c.warnings;
    // Sorted because warnings() returns its list sorted.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Describe(r.warnings()), Describe(want));
    for (const Expect& f : c.failed) {
      SCOPED_TRACE(std::to_string(f.smi) + "." + std::to_string(f.ddr) + "." + std::to_string(f.slot));
      EXPECT_EQ(r.host[DimmAt(f.smi, f.ddr, f.slot) + kDimmFailed], 1) << "failed";
      EXPECT_EQ(r.host[DimmAt(f.smi, f.ddr, f.slot) + kDimmFailureType], f.failureType);
    }
    // Only the "tCKmin 21" case expects this status; the two peeks show no value reached those
    // registers.
    if (c.status == 0x4011) {
      // Refused before any clock register was written.
      EXPECT_EQ(r.machine->uncore(0)->regs().peek(0xC264), 0u) << "R(2, 0x64)";
      EXPECT_EQ(r.machine->uncore(0)->regs().peek(0xC26C), 0u) << "R(2, 0x6C)";
    }
    // Rows and timings are checked only for branches that succeeded, using the frequency the
    // record itself reports.
    if (c.status == 0) {
      ExpectRows(r, c.rows, true);
      ExpectTimingsComply(r, r.record[kRecordFrequency]);
    }
  }
}

TEST(DimmModel, ExtendedTemperatureOperation) {
  // Row 0: DIMM A (SPD byte 31 bits 1:0 = 1: extended range, double
  // refresh); row 1: A claiming self refresh in the extended range (3).
  const std::string memory = R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
      "socket0.branch0.row1": {"dimm": "4g-2rx4-1333-rdimm", "spd": {"31": "0x03"}}}})";
  // DDR channel header: refresh flags at 24; DIMM: maximum case
  // temperature (u16, 1/16 degree) at 41.
  constexpr size_t kRefreshFlags = 24, kCaseTemp = 41;
  struct Case {
    u32 options;
    u8 flags[2];
    u32 caseTemp[2];
    std::vector<Warning> warnings;
  };
  // Case temperatures are in 1/16 degree: 1360 is 85 degrees and 1520 is 95. The flags differ per
  // DDR channel because only row 1's DIMM claims self refresh.
  const Case cases[] = {
      {0, {0, 0}, {1360, 1360}, {}},
      {1u << 2, {6, 4}, {1520, 1520}, {{4, 3, 7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    BranchSetup setup;
    setup.options = c.options;
    const BranchRun r = RunBranch(PlatformText(kWsm, "", memory), setup);
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(Describe(r.warnings()), Describe(c.warnings));
    for (int smi = 0; smi < 2; ++smi)
      for (int ddr = 0; ddr < 2; ++ddr) {
        // The refresh flags sit in the DDR channel header, which starts right after the SMI state;
        // both SMI channels must carry the same value.
        EXPECT_EQ(r.host[kHostSmi + smi * kSmiSize + kSmiState + ddr * kDdrSize + kRefreshFlags], c.flags[ddr]);
        // Only slot 0 is checked, since only rows 0 and 1 hold DIMMs.
        EXPECT_EQ(Read16(r.host, DimmAt(smi, ddr, 0) + kCaseTemp), c.caseTemp[ddr]);
      }
  }
}
