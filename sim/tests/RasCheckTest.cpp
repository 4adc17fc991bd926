// Setup requests and board registers in the description, and the T13
// check of the RAS capability bits in CMOS, on CMOS images set by hand.
#include <gtest/gtest.h>

#include <string>

#include "Checks.h"
#include "checks/RasChecks.h"
#include "model/Machine.h"
#include "model/devices/Cmos.h"
#include "model/devices/LegacyIoh.h"

namespace {

using namespace sim;

// Builds a description with a processor CPUID leaf 1 and sockets 0 to n-1. extra goes right after
// the socket list, so it must begin with a comma. For 2 sockets the list is [{"socket": 0},
// {"socket": 1}].
std::string Description(int sockets, const std::string& extra) {
  std::string text = R"({"name": "ras", "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [)";
  for (int s = 0; s < sockets; ++s) text += (s ? ", " : "") + std::string(R"({"socket": )") + std::to_string(s) + "}";
  return text + "]" + extra + "}";
}

// Sums the extended setup bytes 0x40-0x5D that the description holds, keeping 16 bits. Missing
// bytes add nothing, which matches the 0 that Byte returns for them.
unsigned SetupSum(const Platform& p) {
  unsigned sum = 0;
  for (auto& [i, v] : p.cmos_extended)
    if (i >= 0x40 && i <= 0x5D) sum += v;
  return sum & 0xFFFF;
}

// An extended index that the description leaves out reads as 0.
unsigned Byte(const Platform& p, u8 i) {
  auto it = p.cmos_extended.find(i);
  return it == p.cmos_extended.end() ? 0 : it->second;
}

// Each row gives an extra fragment, a CMOS index, a mask and the expected masked value. "none"
// clears only bits 0-1 of 0x49 (0x17 becomes 0x14). Mirroring sets 2 there, plus bit 4 from
// mirror_capable_last_boot. extended_test 5 with its flag gives 5 | 8 = 0x0D.
TEST(SetupDescription, KeysBecomeCmosBitsWithAValidChecksum) {
  struct {
    const char* extra;
    u8 index;
    unsigned mask, value;
  } table[] = {
      {"", 0x50, 0x01, 0x01},  // the default server asks for node interleave
      {R"(, "setup": {"interleave": false})", 0x50, 0x01, 0x00},
      {R"(, "cmos_extended": {"0x50": "0xF0"})", 0x50, 0xFF, 0xF0},  // raw bytes stand when no key is given
      {R"(, "cmos_extended": {"0x50": "0xF0"}, "setup": {"interleave": true})", 0x50, 0xFF, 0xF1},
      {R"(, "setup": {"ras": "sparing"})", 0x49, 0x03, 1},
      {R"(, "setup": {"ras": "mirroring", "mirror_capable_last_boot": true})", 0x49, 0x13, 0x12},
      {R"(, "cmos_extended": {"0x49": "0x17"}, "setup": {"ras": "none"})", 0x49, 0xFF, 0x14},
      {R"(, "setup": {"ras": "dddc"})", 0x49, 0x03, 3},
      {R"(, "setup": {"margining": true})", 0x5C, 0x08, 0x08},
      {R"(, "setup": {"extended_test": 5, "extended_test_flag": true})", 0x7E, 0x0F, 0x0D},
      {R"(, "setup": {"inter_mirror_last_boot": true})", 0x08, 0x10, 0x10},
  };
  for (auto& t : table) {
    SCOPED_TRACE(t.extra);
    const Platform p = parse_platform(Description(1, t.extra), "ras.json");
    EXPECT_EQ(Byte(p, t.index) & t.mask, t.value);
    // 0x5E holds the high byte and 0x5F the low byte of the 16-bit sum; every row must keep them
    // consistent.
    EXPECT_EQ(Byte(p, 0x5E) << 8 | Byte(p, 0x5F), SetupSum(p));
  }
  // A checksum byte given raw is kept (a way to start with a bad one).
  const Platform bad = parse_platform(Description(1, R"(, "cmos_extended": {"0x5F": 7})"), "ras.json");
  // With 0x5F given raw, no checksum is written: 0x5F keeps 7 and 0x5E reads 0.
  EXPECT_EQ(Byte(bad, 0x5F), 7u);
  EXPECT_EQ(Byte(bad, 0x5E), 0u);
}

// Each message must include the file name, the dotted entry path and the reason. extended_test
// tops out at 7, and board.id must stay below 0x80.
TEST(SetupDescription, BadValuesNameFileAndEntry) {
  struct {
    const char* extra;
    const char* message;
  } table[] = {
      {R"(, "setup": {"ras": "chipkill"})", "ras.json: setup.ras: expected \"none\""},
      {R"(, "setup": {"ras": 2})", "ras.json: setup.ras: expected \"none\""},
      {R"(, "setup": {"interleave": 1})", "ras.json: setup.interleave: expected true or false"},
      {R"(, "setup": {"extended_test": 8})", "ras.json: setup.extended_test: value out of range"},
      {R"(, "setup": {"sparing": true})", "ras.json: setup: unknown key \"sparing\""},
      {R"(, "setup": [])", "ras.json: setup: expected an object"},
      {R"(, "board": {"id": "0x80"})", "ras.json: board.id: value out of range"},
      {R"(, "board": {"cpu_presence": "three"})", "ras.json: board.cpu_presence: \"three\" is not a number"},
      {R"(, "board": {"riser": 1})", "ras.json: board: unknown key \"riser\""},
  };
  for (auto& t : table) {
    try {
      parse_platform(Description(1, t.extra), "ras.json");
      ADD_FAILURE() << "accepted: " << t.extra;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(t.message), std::string::npos) << e.what();
    }
  }
}

// Reads board register index by writing the index to port 0xE0 and reading port 0xE4 as processor
// 0. The pair runs inside WithIndexDataSemaphore.
unsigned BoardRegister(Machine& m, u8 index) {
  unsigned value = 0;
  WithIndexDataSemaphore(m, [&] {
    m.io_write(0, 0xE0, 1, index);
    value = unsigned(m.io_read(0, 0xE4, 1));
  });
  return value;
}

// Register 3 reads 0x0E for one socket, 0x0C for two and 0 for four, so bit s is set for each
// socket s that is absent. An explicit cpu_presence replaces that value. no_frequency_limit shows
// up as bit 16 of the LegacyIoh strap.
TEST(BoardRegisters, PresenceIdAndStrapFromTheDescription) {
  struct {
    int sockets;
    const char* extra;
    unsigned reg0, reg1, reg3, reg24, strap;
  } table[] = {
      {1, "", 0, 0, 0x0E, 0, 0},
      {2, "", 0, 0, 0x0C, 0, 0},
      {4, "", 0, 0, 0x00, 0, 0},
      {2, R"(, "board": {"id": "0x14", "id1": 3, "option": 8, "cpu_presence": "0x08", "no_frequency_limit": true})",
       0x14, 3, 0x08, 8, 1u << 16},
  };
  for (auto& t : table) {
    SCOPED_TRACE(t.extra);
    Machine m(parse_platform(Description(t.sockets, t.extra), "ras.json"));
    EXPECT_EQ(BoardRegister(m, 0), t.reg0);
    EXPECT_EQ(BoardRegister(m, 1), t.reg1);
    EXPECT_EQ(BoardRegister(m, 3), t.reg3);
    EXPECT_EQ(BoardRegister(m, 0x24), t.reg24);
    EXPECT_EQ(m.find_device<LegacyIoh>()->peek(0, 20, 1, 0x98), t.strap);
    EXPECT_TRUE(NoViolations(m));
  }
}

// ------------------------------------------------------------------ T13

void SetCmos(Machine& m, u8 index, u8 value) {
  // Writes the extended CMOS bank through index port 0x72 and data port 0x73, as processor 0.
  m.io_write(0, 0x72, 1, index);
  m.io_write(0, 0x73, 1, value);
}

// Recomputes the setup checksum from the live device using the same rule as SetupSum. It must run
// after the other bytes are set, or check_ras_cmos reports a checksum finding. 30 bytes of at most
// 255 stay below 0x10000.
void FixChecksum(Machine& m) {
  const Cmos& cmos = *m.find_device<Cmos>();
  unsigned sum = 0;
  for (unsigned i = 0x40; i <= 0x5D; ++i) sum += cmos.extended(static_cast<u8>(i));
  SetCmos(m, 0x5E, static_cast<u8>(sum >> 8));
  SetCmos(m, 0x5F, static_cast<u8>(sum));
}

// What a correct boot leaves, and what a wrong bit looks like to T13.
struct T13Case {
  const char* name;
  int sockets;
  // A JSON fragment placed inside the "memory" object of the description.
  const char* memory;
  u8 cmos49, cmos54, cmos0e;  // the image after the boot (checksum fixed)
  const char* finding;        // "" = passes; else a part of the one finding
};

// Every case requests mirroring, overwrites 0x49, 0x54 and 0x0E with the boot's result, fixes the
// checksum and runs check_ras_cmos. Rows differ in socket count, DIMM type and which slots are
// empty.
TEST(RasCmosCheck, CapabilityBitsAgainstTheDimms) {
  const T13Case cases[] = {
      // Two sockets of 4 GB 2Rx4 DIMMs in every slot: 128 GB, everything capable.
      {"all capable", 2, R"("dimm": "4g-2rx4-1333-rdimm")", 0x16, 0x05, 0x40, ""},
      {"spare bit missing", 2, R"("dimm": "4g-2rx4-1333-rdimm")", 0x12, 0x05, 0x40, "CMOS 0x49 is 0x12"},
      {"mirror bit where none may be", 1, R"("dimm": "4g-2rx4-1333-rdimm")", 0x12, 0x00, 0x40, "processors present 0x01"},
      {"one socket, nothing capable", 1, R"("dimm": "4g-2rx4-1333-rdimm")", 0x02, 0x00, 0x40, ""},
      // x8 single-rank DIMMs: 64 GB on two sockets; mirror and spare, no DDDC.
      {"x8 DIMMs", 2, R"("dimm": "2g-1rx8-1333-rdimm")", 0x16, 0x04, 0x40, ""},
      {"x8 DIMMs, DDDC bit set", 2, R"("dimm": "2g-1rx8-1333-rdimm")", 0x16, 0x05, 0x40, "non-x4"},
      // Row 0 only: 32 GB.
      {"32 GB", 2, R"("dimm": "4g-2rx4-1333-rdimm", "slots": {"row1": "empty", "row2": "empty", "row3": "empty"})", 0x02, 0x00,
       0x40, ""},
      {"32 GB, bits set", 2, R"("dimm": "4g-2rx4-1333-rdimm", "slots": {"row1": "empty", "row2": "empty", "row3": "empty"})", 0x02,
       0x05, 0x40, "less than 64 GB"},
      // Branch 1 of socket 1 empty: three nodes, not interleave capable, and
      // CPU2 has a single riser while CPU1 has two.
      {"three nodes", 2, R"("dimm": "4g-2rx4-1333-rdimm", "slots": {"socket1.branch1": "empty"})", 0x02, 0x00, 0x00,
       ""},
      {"three nodes, interleave bit", 2, R"("dimm": "4g-2rx4-1333-rdimm", "slots": {"socket1.branch1": "empty"})",
       0x02, 0x00, 0x40, "0x0E bit 6"},
  };
  for (const T13Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(parse_platform(Description(c.sockets, std::string(R"(, "setup": {"ras": "mirroring"}, "memory": {)") +
                                                        c.memory + "}"),
                             "ras.json"));
    SetCmos(m, 0x49, c.cmos49);
    SetCmos(m, 0x54, c.cmos54);
    SetCmos(m, 0x0E, c.cmos0e);
    FixChecksum(m);
    const auto findings = check_ras_cmos(m.platform(), *m.find_device<Cmos>());
    if (!*c.finding) {
      // The streamed front() is evaluated only when the expectation fails, that is when findings
      // has an element.
      EXPECT_TRUE(findings.empty()) << findings.front();
    } else {
      // A failing case must yield exactly one finding, so a wrong bit cannot trigger unrelated
      // rules.
      ASSERT_EQ(findings.size(), 1u);
      EXPECT_NE(findings[0].find(c.finding), std::string::npos) << findings[0];
    }
  }
}

// One socket with RAS off passes once 0x0E is 0x40. Changing 0x5D and 0x7E then yields two
// findings: the checksum comes first, then the 0x7E value.
TEST(RasCmosCheck, ChecksumAndExtendedTestRequest) {
  Machine m(parse_platform(Description(1, R"(, "memory": {"dimm": "4g-2rx4-1333-rdimm"}, "setup": {"ras": "none"})"),
                           "ras.json"));
  SetCmos(m, 0x0E, 0x40);
  EXPECT_TRUE(check_ras_cmos(m.platform(), *m.find_device<Cmos>()).empty());
  SetCmos(m, 0x5D, 1);  // a setup byte changed without the checksum
  SetCmos(m, 0x7E, 0x09);
  const auto findings = check_ras_cmos(m.platform(), *m.find_device<Cmos>());
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_NE(findings[0].find("checksum"), std::string::npos) << findings[0];
  EXPECT_NE(findings[1].find("0x7E is 0x09"), std::string::npos) << findings[1];
}

// A DDDC request on x8 DIMMs gives three lines: what was requested, what the memory can do (with
// the reason DDDC was withdrawn), and the mode in force, which falls back to none.
TEST(RasCmosCheck, SummaryNamesTheFirstFailingRule) {
  Machine m(parse_platform(
      Description(2, R"(, "setup": {"ras": "dddc"}, "memory": {"dimm": "2g-1rx8-1333-rdimm"})"), "ras.json"));
  const auto lines = ras_summary_lines(m.platform(), *m.find_device<Cmos>());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RAS requested: DDDC; node interleave requested");
  EXPECT_NE(lines[1].find("mirroring capable; rank sparing capable; DDDC withdrawn: CPU1 MBOX0 has non-x4 DIMMs"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("RAS in force: none (DDDC withdrawn)"), std::string::npos) << lines[2];
}

}  // namespace
