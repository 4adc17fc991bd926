// The SMBus and SPD layer of the firmware on the memory model: one socket's
// processor runs FindChipsetSmbus, InitStructures and the operation under
// test for one branch on the host fibers. Expected values come from the
// description (the DIMM files and their faults) and from what the model
// saw (EEPROM contents, the SMBus log), never from the firmware's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/Registers.h"
#include "frame/Timer.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"
#include "mrc/Host.h"
#include "mrc/Mrc.h"
#include "mrc/SocketInit.h"
#include "mrc/spd/Spd.h"
#include "platform/MemSetup.h"
#include "runner/Report.h"

namespace {

using namespace sim;
using sillet::u32;
using sillet::u8;

// The SPD bytes the firmware reads into its cache (the DIMM layout: type,
// organisation, timings, thermal, identification, part number).
const std::vector<int> kListedBytes = {2,   3,   4,   5,   6,   7,   8,   11,  12,  14,  15,  16,  17,  18,  19,
                                       20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  31,  32,  33,  62,  63,
                                       64,  65,  66,  67,  69,  70,  71,  74,  117, 118, 119, 120, 121, 122, 123,
                                       124, 125, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140,
                                       141, 142, 143, 144, 145, 146, 147, 148, 149};

constexpr u32 kOption2Crc = 1u << 6;
constexpr u32 kOptionWriteVref = 1u << 29;

struct Setup {
  int socket = 0;
  int branch = 0;
  u32 options = 0;
  u32 options2 = 0;
};

struct SpdRun {
  std::unique_ptr<Machine> machine;
  std::vector<u8> host;  // the Host after the operation, raw
  u32 findStatus = 0xFFFFFFFF;
  u32 status = 0xFFFFFFFF;
  RunOutcome run = RunOutcome::Running;
  std::string violations;
  Nanos took = 0;  // virtual time the operation took

  const MemorySystem& memory() const { return machine->memory(); }
  const sillet::Host& h() const { return *reinterpret_cast<const sillet::Host*>(host.data()); }
  // Cached SPD byte of (smi, ddr, slot): the cache is the Host's SPD area.
  u8 cached(int smi, int ddr, int slot, int byte) const { return h().Spd[smi][ddr][slot][byte]; }
  // Log entries to slave `address` on (socket, branch)'s segment.
  std::vector<SmbusLogEntry> log_to(int socket, int branch, u8 address) const {
    std::vector<SmbusLogEntry> out;
    for (const auto& e : memory().smbus_log())
      if (e.socket == socket && e.branch == branch && e.address == address) out.push_back(e);
    return out;
  }
};

std::string PlatformText(const std::string& memory, const std::string& more = "") {
  std::string text = R"({"name": "spd", "seed": 0, "timing": {"access_ns": 100, "time_limit_s": 600},)" + more +
                     R"(
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}, "msrs": {"0x2E0": 3}},
    "sockets": [{"socket": 0}, {"socket": 1}, {"socket": 2}, {"socket": 3}])";
  if (!memory.empty()) text += R"(, "memory": )" + memory;
  return text + "}";
}

using Operation = std::function<u32(sillet::Host&)>;

// Runs `op` for (socket, branch) after the chipset discovery and the
// branch's Host set-up, as the memory stage does before stage 1.
SpdRun RunSpd(const std::string& memory, const Setup& setup, const Operation& op, const std::string& more = "") {
  SpdRun out;
  out.machine = std::make_unique<Machine>(parse_platform(PlatformText(memory, more), SIM_PLATFORMS "/spd-test.json"));
  Machine& machine = *out.machine;
  for (int s = 0; s < 4; ++s) machine.uncore(s)->regs().poke(0x40E0, 0x8);  // MMCFG at 0x80000000
  out.host.resize(sillet::kHostSize);
  FiberBackend backend(machine);
  const int cpu = machine.cpu_of_socket(setup.socket);
  out.run = backend.run(
      [&](int) {
        sillet::MemSetup ms;
        std::memset(&ms, 0, sizeof(ms));
        ms.Options = setup.options;
        ms.Options2 = setup.options2;
        for (auto& node : ms.Node) node.BranchEnable = 1;
        out.findStatus = sillet::FindChipsetSmbus(ms);
        auto* host = reinterpret_cast<sillet::Host*>(out.host.data());
        host->MemSetupAddress = sillet::AddressOf(&ms);
        host->Socket = static_cast<u8>(setup.socket);
        host->Branch = static_cast<u8>(setup.branch);
        sillet::Host local;
        std::memcpy(&local, host, sizeof(local));
        sillet::InitStructures(local, nullptr, local);
        const u64 start = sillet::ReadUncoreClock(static_cast<sillet::u16>(setup.socket));
        out.status = op(local);
        out.took = static_cast<Nanos>((sillet::ReadUncoreClock(static_cast<sillet::u16>(setup.socket)) - start) *
                                      3 / 400) * kMicrosecond;
        std::memcpy(host, &local, sizeof(local));
      },
      {cpu});
  out.violations = machine.violations().empty() ? "" : format_violations(machine);
  return out;
}

SpdRun RunReadSpd(const std::string& memory, const Setup& setup = {}) {
  return RunSpd(memory, setup, [](sillet::Host& h) { return sillet::ReadSpdData(h); });
}

SlotId Slot(int socket, int branch, int smi, int ddr, int slot) { return SlotId{socket, branch, smi, ddr, slot}; }

// Every slot of (socket, branch): present slots cache exactly the listed
// EEPROM bytes, empty ones have byte 2 clear; a DDR channel has DIMMs iff
// a slot of it answered.
void ExpectCacheIsTruth(const SpdRun& r, int socket, int branch, const std::vector<SlotId>& silent = {}) {
  for (int smi = 0; smi < 2; ++smi)
    for (int ddr = 0; ddr < 2; ++ddr)
      for (int slot = 0; slot < 2; ++slot) {
        const SlotId id = Slot(socket, branch, smi, ddr, slot);
        const SpdEeprom* e = r.memory().eeprom(id);
        const bool quiet = std::find(silent.begin(), silent.end(), id) != silent.end();
        if (!e || quiet) {
          EXPECT_EQ(r.cached(smi, ddr, slot, 2), 0) << id.name();
          continue;
        }
        for (int b : kListedBytes) EXPECT_EQ(r.cached(smi, ddr, slot, b), e->bytes()[b]) << id.name() << " byte " << b;
      }
}

// Warning entry: code in the low half; location bits 2-0 c, 5-3 b, 7-6 a,
// 8 branch, 15-9 socket.
u32 Warning(u32 code, int socket, int branch, u32 a, u32 b, u32 c) {
  const u32 location = (c & 7) | ((b & 7) << 3) | ((a & 3) << 6) | (u32(branch) << 8) | (u32(socket) << 9);
  return code | (location << 16);
}

std::vector<u32> Warnings(const SpdRun& r) {
  return std::vector<u32>(r.h().Warnings.Entry, r.h().Warnings.Entry + r.h().Warnings.Count);
}

const char* kDimmA = "4g-2rx4-1333-rdimm";
const char* kDimmB = "8g-2rx4l-1066-rdimm";

}  // namespace

// ---------------------------------------------------------------- reading

TEST(SpdModel, CachedBytesAreTheEepromContentsOnEverySocketsOwnSegment) {
  struct Case {
    int socket, branch;
    std::string slots;
  };
  const Case cases[] = {
      {0, 0, R"({"socket0.branch0.row0": "4g-2rx4-1333-rdimm", "socket0.branch0.row1": "4g-2rx4-1333-rdimm",
                 "socket0.branch0.row2": "8g-2rx4l-1066-rdimm", "socket0.branch0.row3": "8g-2rx4l-1066-rdimm"})"},
      // Other branches and sockets hold different DIMMs: a wrong segment or
      // engine would read them.
      {2, 1, R"({"socket2.branch1.row0": "16g-4rx4-1066-rdimm", "socket2.branch0.row0": "4g-2rx4-1333-rdimm",
                 "socket0.branch1.row0": "2g-1rx8-1333-rdimm"})"},
      {3, 0, R"({"socket3.branch0.row2": "512m-1rx8-1333-rdimm", "socket3.branch1.row2": "4g-2rx4-1333-rdimm"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.socket) + "/" + std::to_string(c.branch));
    const SpdRun r = RunReadSpd(R"({"slots": )" + c.slots + "}", {c.socket, c.branch});
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.findStatus, 0u);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.violations, "");
    ExpectCacheIsTruth(r, c.socket, c.branch);
    for (int ddr = 0; ddr < 2; ++ddr) {
      const bool populated = r.memory().eeprom(Slot(c.socket, c.branch, 0, ddr, 0)) ||
                             r.memory().eeprom(Slot(c.socket, c.branch, 0, ddr, 1));
      for (int smi = 0; smi < 2; ++smi) EXPECT_EQ(r.h().Smi[smi].Ddr[ddr].HasDimms, populated ? 1 : 0);
    }
    EXPECT_TRUE(Warnings(r).empty());
    for (const auto& e : r.memory().smbus_log()) {
      // Only this socket's engine, only its branch's segment, only reads.
      EXPECT_EQ(e.engine, SmbusEngine::Processor);
      EXPECT_EQ(e.socket, c.socket);
      EXPECT_EQ(e.branch, c.branch) << e.describe();
      EXPECT_EQ(e.transfer, SmbusTransfer::ReadByte) << e.describe();
    }
    EXPECT_EQ(r.memory().selected_branch(c.socket), c.branch);
    // An empty slot sees just the two reads of byte 2 that find it absent.
    for (int smi = 0; smi < 2; ++smi)
      for (int ddr = 0; ddr < 2; ++ddr)
        for (int slot = 0; slot < 2; ++slot) {
          const SlotId id = Slot(c.socket, c.branch, smi, ddr, slot);
          if (r.memory().eeprom(id)) continue;
          const auto log = r.log_to(c.socket, c.branch, id.spd_address());
          ASSERT_EQ(log.size(), 2u) << id.name();
          for (const auto& e : log) EXPECT_EQ(e.command, 2) << id.name();
        }
  }
}

TEST(SpdModel, SlotsThatDoNotAnswer) {
  struct Case {
    const char* name;
    std::string faults;          // on socket0.branch0.smi0.ddr1.slot0
    bool present;                // read as present
    const char* bus = "firmware";
  };
  const Case cases[] = {
      {"silent", R"({"silent": true})", false},
      {"byte 2 fails once", R"({"nack": {"byte": 2, "times": 1}})", true},
      {"byte 65 fails once", R"({"nack": {"byte": 65, "times": 1}})", true},
      {"byte 65 fails twice", R"({"nack": {"byte": 65, "times": 2}})", false},
      {"byte 6 fails always", R"({"nack": {"byte": 6, "times": "always"}})", false},
      {"BMC owns the bus", R"({})", false, "bmc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string memory =
        std::string(R"({"spd_bus": ")") + c.bus + R"(", "slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
        "socket0.branch0.row1": "8g-2rx4l-1066-rdimm",
        "socket0.branch0.smi0.ddr1.slot0": {"dimm": "8g-2rx4l-1066-rdimm", "faults": )" + c.faults + "}}}";
    const SpdRun r = RunReadSpd(memory);
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, 0u);  // an empty slot is no error of the branch
    EXPECT_TRUE(Warnings(r).empty());
    std::vector<SlotId> quiet;
    if (!c.present) quiet.push_back(Slot(0, 0, 0, 1, 0));
    if (std::string(c.bus) == "bmc") {
      for (int smi = 0; smi < 2; ++smi)
        for (int ddr = 0; ddr < 2; ++ddr) quiet.push_back(Slot(0, 0, smi, ddr, 0));
    }
    ExpectCacheIsTruth(r, 0, 0, quiet);
  }
}

// ---------------------------------------------------------------- CRC

TEST(SpdModel, CrcMismatchDisablesTheWholeDdrChannel) {
  struct Case {
    const char* name;
    std::string slots;
    bool warned;        // warning 24 for smi0.ddr0.slot0's partner on smi1
    u32 status;
  };
  // DIMM A's CRC covers bytes 0-116, DIMM B's 0-125.
  const std::string rowA1 = R"("socket0.branch0.row1": "4g-2rx4-1333-rdimm")";
  const Case cases[] = {
      {"A, byte 10", R"({"socket0.branch0.row0": "4g-2rx4-1333-rdimm", )" + rowA1 +
                         R"(, "socket0.branch0.smi1.ddr0.slot0": {"dimm": "4g-2rx4-1333-rdimm", "corrupt": {"10": "0x55"}}})",
       true, 0},
      {"A, byte 120 (outside the range)",
       R"({"socket0.branch0.row0": "4g-2rx4-1333-rdimm", )" + rowA1 +
           R"(, "socket0.branch0.smi1.ddr0.slot0": {"dimm": "4g-2rx4-1333-rdimm", "corrupt": {"120": "0x55"}}})",
       false, 0},
      {"B, byte 125", R"({"socket0.branch0.row0": "8g-2rx4l-1066-rdimm", )" + rowA1 +
                          R"(, "socket0.branch0.smi1.ddr0.slot0": {"dimm": "8g-2rx4l-1066-rdimm", "corrupt": {"125": "0x55"}}})",
       true, 0},
      {"nothing left", R"({"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
                          "socket0.branch0.smi1.ddr0.slot0": {"dimm": "4g-2rx4-1333-rdimm", "corrupt": {"3": "0x55"}}})",
       true, 0x4016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpdRun r = RunReadSpd(R"({"slots": )" + c.slots + "}", {0, 0, 0, kOption2Crc});
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, c.status);
    if (c.warned) {
      EXPECT_EQ(Warnings(r), std::vector<u32>{Warning(24, 0, 0, 1, 0, 255)});
      for (int smi = 0; smi < 2; ++smi) {
        EXPECT_EQ(r.h().Smi[smi].Ddr[0].HasDimms, 0);
        EXPECT_EQ(r.h().Smi[smi].Ddr[0].FailureType, 6);
        EXPECT_EQ(r.h().Smi[smi].Ddr[0].Dimm[0].FailureType, 6);
      }
    } else {
      EXPECT_TRUE(Warnings(r).empty());
      EXPECT_EQ(r.h().Smi[0].Ddr[0].HasDimms, 1);
    }
    if (c.status == 0) EXPECT_EQ(r.h().Smi[0].Ddr[1].HasDimms, 1);
  }
}

// ---------------------------------------------------------------- write protect

TEST(SpdModel, WriteProtectTestLeavesEverySpdByteAsItWas) {
  struct Case {
    const char* protect;
    std::vector<bool> accepted;  // the writes each EEPROM saw to byte 59
    bool pswpAfter;
  };
  const Case cases[] = {
      {"writable", {true, true, false}, true},          // complement, restore, refused after protection
      {"protected", {false}, true},                     // refused at once: nothing to protect
      {"ignores_pswp", {true, true, true, true}, false},  // stays writable: restored, not supported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protect);
    const std::string memory = std::string(R"({"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm",
        "faults": {"write_protect": ")") + c.protect + R"("}}}})";
    const SpdRun r = RunReadSpd(memory, {0, 0, 0, kOption2Crc});
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(Warnings(r).empty());
    for (int smi = 0; smi < 2; ++smi) {
      const SpdEeprom* e = r.memory().eeprom(Slot(0, 0, smi, 0, 0));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->bytes(), e->power_on_bytes()) << "smi " << smi;
      EXPECT_EQ(e->pswp(), c.pswpAfter);
      std::vector<bool> accepted;
      for (const auto& w : e->writes()) {
        EXPECT_EQ(w.offset, 59);
        accepted.push_back(w.accepted);
      }
      EXPECT_EQ(accepted, c.accepted);
      // Only a writable part was sent the protect command.
      const u8 alias = static_cast<u8>(0x60 | (Slot(0, 0, smi, 0, 0).spd_address() & 0xF));
      EXPECT_EQ(r.log_to(0, 0, alias).empty(), std::string(c.protect) == "protected");
    }
  }
}

TEST(SpdModel, WithoutTheSecondOptionBitNothingIsWritten) {
  const SpdRun r = RunReadSpd(R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm"}})");
  ASSERT_EQ(r.run, RunOutcome::Finished);
  for (int smi = 0; smi < 2; ++smi) {
    const SpdEeprom* e = r.memory().eeprom(Slot(0, 0, smi, 0, 0));
    EXPECT_TRUE(e->writes().empty());
    EXPECT_FALSE(e->pswp());
  }
}

TEST(SpdModel, EepromThatStaysBusyEndsTheTestWithABoundedReadFailure) {
  const SpdRun r = RunReadSpd(R"({"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm",
      "faults": {"stuck_busy_after_write": true}}}})",
                              {0, 0, 0, kOption2Crc});
  ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
  EXPECT_EQ(r.status, 0x4007u);
  // After the test write: 20 ms of read-backs, well past the 5 ms write
  // cycle, then it gives up. Nothing follows on the bus.
  const auto& log = r.memory().smbus_log();
  auto write = std::find_if(log.begin(), log.end(),
                            [](const SmbusLogEntry& e) { return e.transfer == SmbusTransfer::WriteByte; });
  ASSERT_NE(write, log.end());
  EXPECT_EQ(write->command, 59);
  EXPECT_EQ(write->address, Slot(0, 0, 0, 0, 0).spd_address());
  for (auto e = write + 1; e != log.end(); ++e) {
    EXPECT_EQ(e->transfer, SmbusTransfer::ReadByte);
    EXPECT_EQ(e->result, SmbusResult::Nack);
  }
  const Nanos retrying = log.back().end - write->end;
  EXPECT_GE(retrying, 20 * kMillisecond);
  EXPECT_LT(retrying, 21 * kMillisecond);
}

// ---------------------------------------------------------------- module rule

TEST(SpdModel, PartNumberRuleTurnsWriteVrefTrainingOff) {
  struct Case {
    const char* name;
    const char* spd;  // overrides of slot smi1.ddr1.slot1
    bool cleared;
  };
  const Case cases[] = {
      {"0xAD, 3 M X", R"({"117": 0, "118": "0xAD", "131": 51, "136": 77, "137": 88})", true},
      {"0xAD, 3 B X", R"({"117": 0, "118": "0xAD", "131": 51, "136": 66, "137": 88})", false},
      {"0xAD, 4 A M", R"({"117": 0, "118": "0xAD", "131": 52, "136": 65, "137": 77})", true},
      {"0xAD in bank 2", R"({"117": 1, "118": "0xAD", "131": 51, "136": 77, "137": 88})", false},
      {"other maker", R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string memory = std::string(R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm",
        "socket0.branch0.smi1.ddr1.slot1": {"dimm": "4g-2rx4-1333-rdimm", "spd": )") + c.spd + "}}}";
    const SpdRun r = RunReadSpd(memory, {0, 0, kOptionWriteVref | 1u, 0});
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ((r.h().Options & kOptionWriteVref) == 0, c.cleared);
    EXPECT_EQ(r.h().Options & 1u, 1u);  // nothing else changes
  }
}

// ---------------------------------------------------------------- engines

TEST(SpdModel, BufferAccessOfAnInvalidSizeSendsNothing) {
  u32 value = 0;
  const SpdRun r = RunSpd("", {}, [&value](sillet::Host& h) {
    return sillet::ReadAmbSmb(h, h.Smi[0].Ddr[0], 0x30001068, &value) |
           (sillet::WriteAmbSmb(h, h.Smi[0].Ddr[0], 0x30001068, 0) << 16);
  });
  ASSERT_EQ(r.run, RunOutcome::Finished);
  EXPECT_EQ(r.status, 0x4012u | (0x4012u << 16));
  EXPECT_TRUE(r.memory().smbus_log().empty());
}

TEST(SpdModel, BufferReadStopsAtTheFirstFailingTransfer) {
  // No buffer answers on this model yet: the first byte write is refused.
  u32 value = 0;
  const SpdRun r = RunSpd("", {}, [&value](sillet::Host& h) {
    sillet::SelectSmbusSegment(h, h.Branch, 0);
    return sillet::ReadAmbSmb(h, h.Smi[1].Ddr[1], 0x40001068, &value);
  });
  ASSERT_EQ(r.run, RunOutcome::Finished);
  EXPECT_EQ(r.status, 0x4008u);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  ASSERT_EQ(r.memory().smbus_log().size(), 1u);
  const SmbusLogEntry& e = r.memory().smbus_log()[0];
  EXPECT_EQ(e.address, 0xC2);
  EXPECT_EQ(e.transfer, SmbusTransfer::WriteByte);
  EXPECT_EQ(e.command, 0x80);
}

TEST(SpdModel, ChipsetEngine) {
  struct Case {
    const char* name;
    const char* memory;
    u32 status;
    Nanos atLeast;
  };
  const Case cases[] = {
      // Nothing behind the chipset controller on this board: device error.
      {"no device", R"({})", 0x4007, 0},
      // A controller that stays in use is given up after 1,000 tries of 300 us.
      {"in use for ever", R"({"faults": {"smbus_in_use_stuck": true}})", 0x4009, 299 * kMillisecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpdRun r = RunSpd(c.memory, {}, [](sillet::Host& h) {
      u8 byte = 0;
      return sillet::ReadSmb(h, 0x00A00002, 2, 1, &byte);  // engine 0: the chipset controller
    });
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, c.status);
    EXPECT_GE(r.took, c.atLeast);
  }
}

// ---------------------------------------------------------------- chipset functions

TEST(SpdModel, ChipsetDiscovery) {
  struct Case {
    const char* name;
    const char* memory;
    u32 status;
  };
  const Case cases[] = {
      {"present", R"({})", 0},
      {"no SMBus function", R"({"faults": {"smbus_vendor": "0x1234"}})", 0x4020},
      {"no power-management function", R"({"faults": {"lpc_vendor": "0x1234"}})", 0x4020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpdRun r = RunSpd(c.memory, {}, [](sillet::Host& h) { return u32{h.GpioBase}; });
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.findStatus, c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(r.status, 0x880u);  // the GPIO base the stage uses
    EXPECT_EQ(r.h().SmbusBase, 0x900);
    EXPECT_EQ(r.h().RootComplexBase, 0xFED1C000u);
    // The control byte of the root complex: bit 2 cleared in its window.
    bool adjusted = false;
    for (const auto& w : r.memory().root_complex_writes())
      if (w.offset == 0x3410 && w.size == 1 && !(w.value & 4)) adjusted = true;
    EXPECT_TRUE(adjusted);
  }
}

// The memory stage stops before any socket runs when the chipset has no
// SMBus function: AssertOnError with 0x4020 (tag "MGen", low byte on 0x80).
TEST(SpdModel, MissingChipsetSmbusStopsTheMemoryStage) {
  Machine machine(parse_platform(PlatformText(R"({"slots": {"socket0.branch0.row0": "4g-2rx4-1333-rdimm"},
      "faults": {"smbus_vendor": "0x10DE"}})"),
                                 SIM_PLATFORMS "/spd-test.json"));
  for (int s = 0; s < 4; ++s) {
    machine.uncore(s)->regs().poke(0x40E0, 0x8);
    machine.uncore(s)->regs().poke(sillet::SocketInfoRegister, 0x1 | (0x1 << 8));
  }
  FiberBackend backend(machine);
  bool returned = false;
  const RunOutcome run = backend.run(
      [&](int) {
        sillet::MrcEntry();
        returned = true;
      },
      {machine.cpu_of_socket(0)});
  EXPECT_EQ(run, RunOutcome::Finished);
  EXPECT_FALSE(returned);
  std::vector<u32> tags;
  int lastCheckpoint = -1;
  for (const PortEvent& e : machine.port_log()) {
    if (e.port == 0xE8 && e.size == 4) tags.push_back(e.value);
    if (e.port == 0x80) lastCheckpoint = static_cast<int>(e.value & 0xFF);
  }
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.back(), 0x4D47656Eu);  // "MGen"
  EXPECT_EQ(lastCheckpoint, 0x20);
  // No SPD was read.
  EXPECT_TRUE(machine.memory().smbus_log().empty());
}

namespace {

// The branch failure bit (socket uncore 0x8C4, bit 16 + branch) for "no
// memory": set when the stages disabled the DIMMs the branch had, clear for
// a branch that is empty or that the user skipped.
TEST(SpdModel, NoMemoryIsABranchFailureOnlyWhenDimmsWereDisabled) {
  struct Case {
    const char* name;
    std::string slots;
    bool skipped;
    bool failureBit;
  };
  const std::string corrupt = R"({"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "corrupt": {"3": "0x55"}}})";
  const Case cases[] = {
      {"every DIMM refused for its CRC", corrupt, false, true},
      {"empty branch", R"({"socket0.branch1.row0": "4g-2rx4-1333-rdimm"})", false, false},
      {"skipped by the user", corrupt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 recordStatus = 0;
    const SpdRun r = RunSpd(R"({"slots": )" + c.slots + "}", {0, 0, 0, kOption2Crc}, [&](sillet::Host& host) {
      auto& setup = *static_cast<sillet::MemSetup*>(sillet::PointerTo(host.MemSetupAddress));
      if (c.skipped) setup.Node[0].BranchEnable = 0;
      sillet::BranchRecord record;
      std::memset(&record, 0, sizeof(record));
      const u32 status = sillet::FbdInit(host, record);
      recordStatus = record.Status;
      return status;
    });
    ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
    EXPECT_EQ(r.status, 0x4016u);
    EXPECT_EQ(recordStatus, 0x4016u);
    const u32 failures = r.machine->uncore(0)->regs().peek(0x8C4);
    EXPECT_EQ((failures >> 16) & 1, c.failureBit ? 1u : 0u) << std::hex << failures;
  }
}

}  // namespace

namespace {

// A processor SMBus engine that never completes: every read ends after its
// 1,000 polls, so each slot costs its read and the retry and reads as
// empty; the stage ends instead of waiting for the engine.
TEST(SpdModel, EngineThatNeverCompletesEndsEveryReadInItsTime) {
  const SpdRun r = RunReadSpd(R"({"dimm": "4g-2rx4-1333-rdimm", "faults": {"smbus_engine_stuck": [0]}})");
  ASSERT_EQ(r.run, RunOutcome::Finished) << r.violations;
  EXPECT_EQ(r.status, 0u);
  for (int smi = 0; smi < 2; ++smi)
    for (int ddr = 0; ddr < 2; ++ddr)
      for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(r.cached(smi, ddr, slot, 2), 0) << smi << ddr << slot;
  // Eight slots, two timed-out reads each, each at least 1,000 polls 10 us
  // apart. (The model's fast-forward overshoots such short poll loops, so
  // only the lower bound is exact.)
  // The first read never completes (so it never reaches the log); the 15
  // after it find the engine busy.
  EXPECT_EQ(r.memory().smbus_log().size(), 15u);
  EXPECT_GE(r.took, 160 * kMillisecond);
}

}  // namespace

namespace {

// The segment select waits for the read-modify-write semaphore without a
// bound: held by another agent for ever, the stage hangs there, and the run
// says what it was polling (the semaphore's acquire register).
TEST(SpdModel, SegmentSelectWaitsForTheSemaphoreWithoutABound) {
  const SpdRun r = RunSpd(R"({"dimm": "4g-2rx4-1333-rdimm"})", {}, [](sillet::Host& h) { return sillet::ReadSpdData(h); },
                          R"("faults": {"semaphore_held": "rmw"},)");
  ASSERT_EQ(r.run, RunOutcome::Hang);
  const u64 acquire = 0x80000000ull + (20u << 15) + (1u << 12) + 0x11C;  // bus 0 device 20 function 1
  bool polled = false;
  for (const CpuStatus& c : r.machine->cpu_status())
    for (const PollTarget& p : c.polled) polled |= p.address == acquire;
  EXPECT_TRUE(polled) << format_processors(*r.machine);
  EXPECT_TRUE(r.memory().smbus_log().empty());
}

}  // namespace
