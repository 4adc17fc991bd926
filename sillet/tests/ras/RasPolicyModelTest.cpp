// The RAS policy's I/O against the model: setup requests read from the
// CMOS the description sets, MemSetup read back by the byte offsets of its
// layout, and the capability bits and checksum left in the model's CMOS
// for the next boot. The board answers the processor presence from the
// sockets it lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "RasFixtures.h"
#include "fiber/FiberBackend.h"
#include "model/Machine.h"
#include "model/devices/Cmos.h"
#include "platform/PlatformHooks.h"
#include "platform/RasPolicy.h"

namespace {

using namespace rastest;

// `extra` is spliced after the closing bracket of the sockets array, so it must begin with a
// comma. Describe(2, "") ends with [{"socket": 0}, {"socket": 1}]}.
sim::Platform Describe(int sockets, const std::string& extra) {
  std::string text = R"({"name": "ras", "timing": {"access_ns": 100},
      "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}, "uncore": {"0x40E0": 8}}, "sockets": [)";
  for (int s = 0; s < sockets; ++s) text += (s ? ", " : "") + std::string(R"({"socket": )") + std::to_string(s) + "}";
  text += "]" + extra + "}";
  return sim::parse_platform(text, "ras.json");
}

// Runs fn on the boot processor (socket 0) of the machine.
void OnBsp(sim::Machine& m, const std::function<void()>& fn) {
  // Runs fn only on CPU 0. The run must finish, and any access the model flags as a violation
  // fails the test.
  sim::FiberBackend backend(m);
  ASSERT_EQ(backend.run([&](int) { fn(); }, {0}), sim::RunOutcome::Finished);
  EXPECT_TRUE(m.violations().empty());
}

// MemSetup as RequestMemoryRas leaves it, as bytes.
struct Requested {
  // The leading 201 bytes of MemSetup, so sizeof(MemSetup) must be at least 201. Per-node records
  // are 11 bytes from 0x6D: node(2, 1) reads b[0x84]. The highest index used, node(7, 5), is
  // b[191].
  unsigned char b[201];
  // Little-endian. The top byte is cast to unsigned because shifting a promoted int holding 0x80
  // or more left by 24 would overflow int.
  unsigned u32at(unsigned o) const { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | unsigned(b[o + 3]) << 24; }
  unsigned node(unsigned n, unsigned field) const { return b[0x6D + 11 * n + field]; }
};

// `before` runs on the boot processor ahead of the defaults, so any register it writes is already
// in place when RequestMemoryRas reads it. Setup is zeroed first so that bytes neither call writes
// compare as 0.
Requested Request(sim::Machine& m, const std::function<void()>& before = [] {}) {
  sillet::MemSetup setup;
  std::memset(&setup, 0, sizeof setup);
  OnBsp(m, [&] {
    before();
    sillet::SetMemSetupDefaults(setup);
    sillet::RequestMemoryRas(setup);
  });
  Requested r;
  std::memcpy(r.b, &setup, sizeof r.b);
  return r;
}

// Sums the 30 extended bytes 0x40–0x5D and expects the 16-bit result high byte first: a sum of 435
// (0x01B3) needs 0x5E = 0x01 and 0x5F = 0xB3.
bool ChecksumValid(const sim::Cmos& cmos) {
  unsigned sum = 0;
  for (int i = 0x40; i <= 0x5D; ++i) sum += cmos.extended(static_cast<sillet::u8>(i));
  return cmos.extended(0x5E) == ((sum >> 8) & 0xFF) && cmos.extended(0x5F) == (sum & 0xFF);
}

// kOption is the byte offset of a 32-bit option word in MemSetup. Bit 5 of it is bit 5 of byte
// 0x35, i.e. 0x20, which is how the record test sets DDCC as a raw byte.
constexpr unsigned kOption = 0x35, kDddc = 1u << 5;

TEST(RasRequest, DefaultServerRequestsInterleaveAndNoRasMode) {
  sim::Machine m(Describe(1, ""));
  const Requested r = Request(m);
  EXPECT_EQ(r.b[0x00], 3);      // all-node interleave
  EXPECT_EQ(r.b[0x02], 0);      // no mirror
  EXPECT_EQ(r.b[0x0F], 0);      // no sparing
  EXPECT_EQ(r.b[0x17], 2);      // no frequency limit from setup
  EXPECT_EQ(r.b[0x19], 2);
  EXPECT_EQ(r.b[0x5E], 1);
  EXPECT_EQ(r.u32at(kOption) & (kDddc | 1u << 10 | 1u << 20 | 1u << 29), 0u);
  EXPECT_NE(r.u32at(kOption) & (1u << 18), 0u);
  // Thermal parameters 0x60-0x68: 6, 50, 16, 1000, 1500, 475.
  const unsigned char thermal[9] = {6, 50, 16, 0xE8, 0x03, 0xDC, 0x05, 0xDB, 0x01};
  // 1000, 1500 and 475 are stored as little-endian 16-bit values: 0xE8 0x03, 0xDC 0x05 and 0xDB
  // 0x01.
  EXPECT_EQ(std::memcmp(r.b + 0x60, thermal, 9), 0);
  EXPECT_EQ(r.u32at(0x59), 0u);
}

struct RequestCase {
  const char* name;
  const char* extra;  // description keys
  std::function<void(const Requested&, const sim::Cmos&)> expect;
};

// Each case builds its own one-socket machine, so CMOS values from one case never reach the next.
TEST(RasRequest, SetupRequestsByTable) {
  const RequestCase cases[] = {
      {"interleave off", R"(, "setup": {"interleave": false})",
       [](const Requested& r, const sim::Cmos&) { EXPECT_EQ(r.b[0x00], 1); }},
      {"rank sparing", R"(, "setup": {"ras": "sparing"})",
       [](const Requested& r, const sim::Cmos&) {
         // Sparing turns interleave fully off (3 becomes 0) and writes the same branch and spare
         // fields into all eight node records.
         EXPECT_EQ(r.b[0x00], 0);
         EXPECT_EQ(r.b[0x0F], 1);
         EXPECT_EQ(r.u32at(kOption) & kDddc, 0u);
         for (unsigned n = 0; n < 8; ++n) {
           EXPECT_EQ(r.node(n, 0), 1u);  // branch enable
           EXPECT_EQ(r.node(n, 1), 2u);  // rank sparing
           EXPECT_EQ(r.node(n, 4), 3u);  // spare rank
           EXPECT_EQ(r.node(n, 5), 3u);  // spare DIMM
         }
       }},
      {"mirroring, not capable last boot", R"(, "setup": {"ras": "mirroring"})",
       [](const Requested& r, const sim::Cmos&) {
         // Without last boot's capability, the mirror request is dropped but interleave still
         // becomes 0, and byte 0x1A keeps its value.
         EXPECT_EQ(r.b[0x02], 0);
         EXPECT_EQ(r.b[0x00], 0);
         EXPECT_EQ(r.b[0x1A], 1);  // hemisphere stays
       }},
      {"mirroring, capable last boot, intra-socket",
       R"(, "setup": {"ras": "mirroring", "mirror_capable_last_boot": true})",
       [](const Requested& r, const sim::Cmos&) {
         EXPECT_EQ(r.b[0x02], 3);
         EXPECT_EQ(r.b[0x1A], 0);
         // Masters 0, 2, 4, 6 are paired with slaves 1, 3, 5, 7: each node is mirrored by the
         // other MBOX of the same socket.
         const unsigned char pairs[8] = {0, 2, 4, 6, 1, 3, 5, 7};
         EXPECT_EQ(std::memcmp(r.b + 0x04, pairs, 8), 0);
       }},
      {"mirroring, inter-socket last boot",
       R"(, "setup": {"ras": "mirroring", "mirror_capable_last_boot": true, "inter_mirror_last_boot": true})",
       [](const Requested& r, const sim::Cmos&) {
         EXPECT_EQ(r.b[0x02], 4);
         // Inter-socket pairs use only two slots: node 0 with 2 and node 4 with 6. 0xFF marks the
         // unused slots.
         const unsigned char pairs[8] = {0, 4, 0xFF, 0xFF, 2, 6, 0xFF, 0xFF};
         EXPECT_EQ(std::memcmp(r.b + 0x04, pairs, 8), 0);
       }},
      {"DDDC", R"(, "setup": {"ras": "dddc"})",
       [](const Requested& r, const sim::Cmos&) {
         EXPECT_NE(r.u32at(kOption) & kDddc, 0u);
         EXPECT_EQ(r.b[0x00], 3);
       }},
      {"extended test 3 with its flag", R"(, "setup": {"extended_test": 3, "extended_test_flag": true})",
       [](const Requested& r, const sim::Cmos& cmos) {
         EXPECT_EQ(r.u32at(0x59), 13u);
         EXPECT_EQ(r.b[0x5D], 8);
         EXPECT_EQ(cmos.extended(0x7E), 0x08);
       }},
      {"raw 0x7E with high bits", R"(, "cmos_extended": {"0x7E": "0xFF"})",
       [](const Requested& r, const sim::Cmos& cmos) {
         EXPECT_EQ(r.u32at(0x59), 17u);
         // 0xFF becomes 0xE8: the mask 0x17 (bits 4 and 2:0) is cleared and the other high bits
         // stay.
         EXPECT_EQ(cmos.extended(0x7E), 0xE8);
       }},
      {"rank margining", R"(, "setup": {"margining": true})",
       [](const Requested& r, const sim::Cmos&) {
         EXPECT_EQ(r.u32at(kOption) & (1u << 18 | 1u << 20 | 1u << 29), 1u << 18 | 1u << 20 | 1u << 29);
       }},
      {"frequency limit from setup", R"(, "cmos_extended": {"0x4F": "0x20"})",
       [](const Requested& r, const sim::Cmos&) { EXPECT_EQ(r.b[0x17], 1); }},
      {"frequency limit 0x30", R"(, "cmos_extended": {"0x4F": "0xB0"})",
       [](const Requested& r, const sim::Cmos&) { EXPECT_EQ(r.b[0x17], 0); }},
      {"hub vetoes the limit", R"(, "board": {"no_frequency_limit": true})",
       [](const Requested& r, const sim::Cmos&) { EXPECT_EQ(r.b[0x17], 0); }},
      {"minimal memory override", R"(, "board": {"id": "0x14", "option": 8})",
       [](const Requested& r, const sim::Cmos&) {
         // The same option value 8 limits the node enables to node 0 on board 0x14 but leaves all
         // eight enabled on board 0x03, so the board id decides whether the option counts.
         for (unsigned n = 0; n < 8; ++n) EXPECT_EQ(r.node(n, 0), n == 0 ? 1u : 0u) << n;
       }},
      {"override bit on an early board", R"(, "board": {"id": "0x03", "option": 8})",
       [](const Requested& r, const sim::Cmos&) {
         for (unsigned n = 0; n < 8; ++n) EXPECT_EQ(r.node(n, 0), 1u) << n;
       }},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine m(Describe(1, c.extra));
    const Requested r = Request(m);
    c.expect(r, *m.find_device<sim::Cmos>());
  }
}

// The choice of inter-socket pairs also follows a missing riser at CPU1's
// second branch (board register 0x25 bit 1 set).
TEST(RasRequest, MissingSecondRiserMeansInterSocketPairs) {
  sim::Machine m(Describe(1, R"(, "setup": {"ras": "mirroring", "mirror_capable_last_boot": true})"));
  // The register write happens before RequestMemoryRas, so it alone turns the choice to
  // inter-socket mode 4; inter_mirror_last_boot is not set.
  const Requested r = Request(m, [] { sillet::WritePlatformRegister(0, 0x25, 0x02); });
  EXPECT_EQ(r.b[0x02], 4);
}

struct CapabilityCase {
  const char* name;
  int sockets;
  const char* extra;
  sillet::SystemMemory map;
  unsigned mirrorRequest;  // MemSetup byte 2 before the check
  unsigned mirrorAfter;
  unsigned char pairs[8];  // masters 0-3, slaves 0-3 after the check
  unsigned cmos49, cmos54, cmos08;
};

// Setup is prefilled with every request, as the request stage would leave it: mirror byte, intra
// pairs, sparing, the DDDC bit and field 1 = 2 in every node. CheckRasCapability must then
// withdraw what the map cannot hold. In the 48 GB case, 0x49 goes from 0x16 to 0x02: the mode bits
// are cleared and request bits 1:0 stay.
TEST(RasCapabilityRecord, CmosAndMemSetupByTable) {
  const Row A{8, 2, 0};
  const CapabilityCase cases[] = {
      // 64 GB on two sockets, every branch: intra-socket pairs.
      {"two sockets, dual MBOX, mirror request", 2,
       R"(, "cmos_extended": {"0x49": "0x02", "0x08": "0x10", "0x54": "0xF0"})",
       BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A}}}), 3, 3, {0, 2, 4, 6, 1, 3, 5, 7}, 0x16, 0xF5,
       0x00},
      // Only MBOX0 populated: inter-socket pairs, recorded for the next boot.
      {"two sockets, MBOX0 only, mirror request", 2, R"(, "cmos_extended": {"0x49": "0x12"})",
       BuildMap({{0, {A, A, A, A}}, {2, {A, A, A, A}}}), 3, 3, {0, 4, 0xFF, 0xFF, 2, 6, 0xFF, 0xFF}, 0x16, 0x05,
       0x10},
      // 48 GB: everything withdrawn, the request bits stay.
      {"48 GB", 2, R"(, "cmos_extended": {"0x49": "0x16", "0x54": "0x05", "0x08": "0x10"})",
       BuildMap({{0, {A, Row{4}}}, {1, {A, Row{4}}}, {2, {A, Row{4}}}, {3, {A, Row{4}}}}), 3, 0,
       {0, 2, 4, 6, 1, 3, 5, 7}, 0x02, 0x00, 0x00},
      // The board says three processors although the description lists two.
      {"three CPUs on the board", 2, R"(, "board": {"cpu_presence": "0x08"})",
       BuildMap({{0, {A, A}}, {1, {A, A}}, {2, {A, A}}, {3, {A, A}}}), 0, 0, {0, 2, 4, 6, 1, 3, 5, 7}, 0x00, 0x00,
       0x00},
      {"one socket", 1, "", BuildMap({{0, {A, A, A, A}}, {1, {A, A, A, A}}}), 0, 0, {0, 2, 4, 6, 1, 3, 5, 7}, 0x00,
       0x00, 0x00},
  };
  for (const CapabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine m(Describe(c.sockets, c.extra));
    sillet::MemSetup setup;
    std::memset(&setup, 0, sizeof setup);
    auto* b = reinterpret_cast<unsigned char*>(&setup);
    b[0x02] = static_cast<unsigned char>(c.mirrorRequest);
    const unsigned char intra[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    std::memcpy(b + 0x04, intra, 8);
    b[0x0F] = 1;
    b[0x35] = 0x20;  // DDDC requested
    for (unsigned n = 0; n < 8; ++n) b[0x6D + 11 * n + 1] = 2;
    OnBsp(m, [&] { sillet::CheckRasCapability(c.map, setup); });
    const sim::Cmos& cmos = *m.find_device<sim::Cmos>();
    EXPECT_EQ(b[0x02], c.mirrorAfter);
    EXPECT_EQ(std::memcmp(b + 0x04, c.pairs, 8), 0);
    EXPECT_EQ(cmos.extended(0x49), c.cmos49);
    EXPECT_EQ(cmos.extended(0x54), c.cmos54);
    // Only bit 4 of CMOS 0x08 is compared. The MBOX0-only case sets it along with inter-socket
    // pairs; the other cases clear or leave it clear.
    EXPECT_EQ(cmos.extended(0x08) & 0x10, c.cmos08);
    EXPECT_TRUE(ChecksumValid(cmos));
    // The MemSetup side must agree with the CMOS record: 0x49 bit 2 grants sparing and 0x54 bit 0
    // grants DDDC, the same bits RasModeCmosByte and RasCapableCmosByte set.
    const bool spare = c.cmos49 & 0x04, dddc = c.cmos54 & 0x01;
    EXPECT_EQ(b[0x0F], spare ? 1 : 0);
    EXPECT_EQ(b[0x6D + 1], spare ? 2 : 0);
    EXPECT_EQ(b[0x35] & 0x20, dddc ? 0x20 : 0);
  }
}

// Only bit 6 of 0x0E changes. It is set for 2 and 8 nodes and cleared for 1 and 3, and the other
// bits are kept (0xFF becomes 0xBF).
TEST(RasCapabilityRecord, NodeInterleaveCapableByNodeCount) {
  const Row A{8, 2, 0};
  struct {
    sillet::SystemMemory map;
    unsigned old0e, new0e;
  } table[] = {
      {BuildMap({{0, {A}}, {1, {A}}}), 0x81, 0xC1},
      {BuildMap({{0, {A}}, {1, {A}}, {2, {A}}}), 0xFF, 0xBF},
      {BuildMap({{0, {A}}, {1, {A}}, {2, {A}}, {3, {A}}, {4, {A}}, {5, {A}}, {6, {A}}, {7, {A}}}), 0x00, 0x40},
      {BuildMap({{0, {A}}}), 0x40, 0x00},
  };
  for (auto& t : table) {
    // std::to_string writes the old value in decimal, e.g. 129 for 0x81, as a JSON number.
    sim::Machine m(Describe(1, R"(, "cmos_extended": {"0x0E": )" + std::to_string(t.old0e) + "}"));
    OnBsp(m, [&] { sillet::ReportNodeInterleaveCapable(t.map); });
    EXPECT_EQ(m.find_device<sim::Cmos>()->extended(0x0E), t.new0e);
  }
}

}  // namespace
