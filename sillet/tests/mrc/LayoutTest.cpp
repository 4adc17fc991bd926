// Byte layout of the structures that cross sockets or reach the host
// firmware, the warning location packing, the fatal tags and the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mrc/Host.h"
#include "mrc/MemCheckpoint.h"
#include "mrc/MrcAssert.h"
#include "mrc/MrcStatus.h"
#include "platform/DiscoveryList.h"
#include "platform/MemSetup.h"

using namespace sillet;

namespace {

// Copies the object's raw bytes, padding included, so the checks see the in-memory layout that
// crosses sockets rather than field values read back through the type.
template <class T>
std::vector<u8> Bytes(const T& object) {
  std::vector<u8> out(sizeof(T));
  std::memcpy(out.data(), &object, sizeof(T));
  return out;
}

// Reads four bytes at at as a little-endian u32, so at + 3 must lie inside b; the top byte is cast
// before its 24-bit shift so the shift is done on an unsigned value.
u32 Le32(const std::vector<u8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
}

}  // namespace

TEST(MrcLayout, MultiByteFieldsAreLittleEndianAtTheirOffsets) {
  // Static keeps this 38631-byte object off the test's stack; {} still zeroes every field the test
  // does not set.
  static MhubDiscoveryList list{};
  list.FbdInitMode = 2;
  list.NumOfHubs = 3;
  list.Hub[2].HubId = 2;
  list.Hub[2].Status = 0x4016;
  list.Hub[2].Branch[1].Status = 0x4017;
  list.Hub[2].Branch[1].Warnings.Count = 5;
  list.Hub[2].Branch[1].ExtendedMemBistRequest = 0x0D;
  list.Hub[2].Branch[1].DimmRow[3].ModuleSerialNumber[1] = 0xA1B2C3D4;
  const auto b = Bytes(list);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 3);
  // Hub records follow a 7-byte header at 9656 bytes each, so hub 2 starts at 7 + 19312 = 19319.
  const size_t hub = 7 + 2 * 9656;
  EXPECT_EQ(b[hub], 2);
  EXPECT_EQ(Le32(b, hub + 2), 0x4016u);
  // Branch 1 starts after the hub's 6 leading bytes and the 4825-byte record of branch 0.
  const size_t br = hub + 6 + 4825;
  EXPECT_EQ(Le32(b, br + 14), 0x4017u);
  EXPECT_EQ(Le32(b, br + 2739), 5u);
  EXPECT_EQ(Le32(b, br + 4547), 0x0Du);
  // Rows start 18 bytes into the branch at 40 bytes each, and serial word 1 lies 36 bytes into a
  // row: 18 + 120 + 36 = 174.
  EXPECT_EQ(Le32(b, br + 18 + 3 * 40 + 36), 0xA1B2C3D4u);
  // The total size fails on any added padding or resized field, even when the probed offsets still
  // match.
  EXPECT_EQ(b.size(), 38631u);
}

TEST(MrcLayout, HostKeepsTheMemSetupAddressAsItsLastField) {
  static Host host{};
  host.EntryMode = 0;
  host.FbdInitMode = 2;
  host.MemSetupAddress = 0x0012ABCD;
  host.Options = 0x2023D703;
  host.Warnings.Entry[32] = 0xFFEE0011;
  const auto b = Bytes(host);
  // FbdInitMode at 16726 plus the 4-byte MemSetupAddress at 16727 end exactly at 16731, so nothing
  // follows the address.
  EXPECT_EQ(b.size(), 16731u);
  EXPECT_EQ(b[16726], 2);
  EXPECT_EQ(Le32(b, 16727), 0x0012ABCDu);
  EXPECT_EQ(Le32(b, offsetof(Host, Options)), 0x2023D703u);
  // Warnings holds a 4-byte count before 4-byte entries, so entry 32 sits 4 + 128 bytes in.
  EXPECT_EQ(Le32(b, offsetof(Host, Warnings) + 4 + 32 * 4), 0xFFEE0011u);
}

TEST(MrcLayout, MemSetupNodeRecordsStartAt0x6D) {
  MemSetup setup{};
  setup.Node[7].BranchEnable = 1;
  setup.Node[7].NodeControl = 0xBEEF;
  setup.DiscoveryListAddress = 0x001025D1;
  const auto b = Bytes(setup);
  // Node records are 11 bytes each from 0x6D; node 7's NodeControl is stored little-endian at +2
  // and +3.
  EXPECT_EQ(b[0x6D + 11 * 7], 1);
  EXPECT_EQ(b[0x6D + 11 * 7 + 2], 0xEF);
  EXPECT_EQ(b[0x6D + 11 * 7 + 3], 0xBE);
  EXPECT_EQ(Le32(b, 0x55), 0x001025D1u);
}

TEST(MrcWarning, LocationPacking) {
  struct Case {
    u16 code;
    u8 socket, branch, a, b, c;
    u16 location;
  };
  // Example: code 7 with a = 3, b = 7 and c = 7 fills bits 7:0 to give 0xFF, and socket 1 adds bit
  // 9.
  const Case cases[] = {
      // ordinary codes: c in 2:0, b in 5:3, a in 7:6, branch 8, socket 15:9
      {24, 0, 0, 0, 0, 0, 0x0000},
      {24, 3, 1, 1, 5, 6, static_cast<u16>((3 << 9) | (1 << 8) | (1 << 6) | (5 << 3) | 6)},
      {7, 1, 0, 3, 7, 7, static_cast<u16>((1 << 9) | 0xFF)},
      // lane failover: c (lane) in 3:0, b bit 0 in 4, b bit 1 in 5, a in 7:6
      {11, 2, 1, 1, 2, 13, static_cast<u16>((2 << 9) | (1 << 8) | (1 << 6) | (1 << 5) | 13)},
      {11, 0, 0, 0, 1, 15, static_cast<u16>((1 << 4) | 15)},
      // a lane above 7 stays whole for code 11 only
      {12, 0, 0, 0, 0, 13, 5},
  };
  for (const auto& t : cases) {
    // In the code 12 case, c = 13 keeps only its low three bits, 5, because the 4-bit lane field
    // belongs to code 11.
    EXPECT_EQ(WarningLocation(t.code, t.socket, t.branch, t.a, t.b, t.c), t.location)
        << "code " << t.code << " a " << int(t.a) << " b " << int(t.b) << " c " << int(t.c);
  }
  // The location fills the upper 16 bits and the code the lower: 0x0305 << 16 | 0x18.
  EXPECT_EQ(WarningEntry(24, 0x0305), 0x03050018u);
}

TEST(MrcAssert, TagTableSpellsItsLetters) {
  struct Case {
    u32 code;
    const char* letters;
  };
  const Case cases[] = {
      {0xE1, "MNoM"},   {0xF0, "MNLV"},   {0xF3, "MNML"},   {0xF4, "MSEO"},  {0xF5, "MTBE"},
      {0x4013, "MMSE"}, {0x401C, "MNSF"}, {0x401F, "MTst"}, {0x40F0, "MNIO"}, {0x40F1, "MNPR"},
      {0x40F2, "MRBX"}, {0x40F3, "MSEM"}, {0x4000, "MGen"}, {0x4018, "MGen"}, {0x0, "MGen"},
  };
  for (const auto& t : cases) {
    const u32 tag = AssertTag(t.code);
    // The tag is unpacked high byte first, so its first letter comes from bits 31:24.
    const char got[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    EXPECT_STREQ(got, t.letters) << std::hex << t.code;
  }
  // Raw values pin the byte order that the letter comparison alone would not show if both sides
  // were reversed.
  EXPECT_EQ(AssertTag(0xE1), 0x4D4E6F4Du);
  EXPECT_EQ(kNoMemoryFinalTag, 0x4D4E4F4Du);
  EXPECT_EQ(AssertTag(0x401F), 0x4D547374u);
}

TEST(MrcStatus, ReportTexts) {
  EXPECT_STREQ(StatusText(0), "Memory Found and initialized");
  EXPECT_STREQ(StatusText(0x4000), "General Failure");
  EXPECT_STREQ(StatusText(0x4007), "SMBUS read Failure");
  EXPECT_STREQ(StatusText(0x4008), "SMBUS write Failure");
  EXPECT_STREQ(StatusText(0x4012), " Initialization Invalid Failure");
  EXPECT_STREQ(StatusText(0x4016), "No Memory found");
  EXPECT_STREQ(StatusText(0x4022), "Cmd2Data tuning failed");
  // codes without a row print nothing
  EXPECT_EQ(StatusText(0x401C), nullptr);
  // nullptr marks a code with no text row, both inside the 0x4000 range and outside it.
  EXPECT_EQ(StatusText(0x4023), nullptr);
  EXPECT_EQ(StatusText(0x4026), nullptr);
  EXPECT_EQ(StatusText(0x3FFF), nullptr);
  EXPECT_EQ(StatusText(1), nullptr);
}

TEST(MrcCheckpoint, PortAndProgressRules) {
  // Bit 6 is dropped from a combined code (0xE3 gives 0xA3), but 0x40 on its own passes through
  // unchanged.
  EXPECT_EQ(CheckpointCode(0x40), 0x40);  // the start of FbdMemoryInit keeps its code
  EXPECT_EQ(CheckpointCode(0x40 | 0xA3), 0xA3);
  EXPECT_TRUE(IsSocketMarkCode(0x8F));
  EXPECT_TRUE(IsSocketMarkCode(0x94));
  EXPECT_FALSE(IsSocketMarkCode(0x95));
  EXPECT_EQ(CheckpointMajor(0x80), 0x90);
  EXPECT_EQ(CheckpointMajor(0xBF), 0x80);
  EXPECT_EQ(CheckpointMajor(0xA5), 0);
  EXPECT_TRUE(UpdatesProgress(0xA5));
  EXPECT_TRUE(UpdatesProgress(0x80));
  EXPECT_TRUE(UpdatesProgress(0x40));
  EXPECT_FALSE(UpdatesProgress(0x97));
  // 0x80 rewrites the top byte, 0x11 to 0x91; 0xA5 lands in byte 0 or byte 1 by the last argument;
  // 0x40 with 1 sets byte 2.
  EXPECT_EQ(ProgressAfter(0x11223344, 0x80, 0), 0x91223344u);
  EXPECT_EQ(ProgressAfter(0, 0x40, 1), 0x00400000u);
  EXPECT_EQ(ProgressAfter(0x0000FFFF, 0xA5, 0), 0x0000FFA5u);
  EXPECT_EQ(ProgressAfter(0x0000FFFF, 0xA5, 1), 0x0000A5FFu);
}
