// The in-band path's words, the misc scan window and the small rules of the
// link layer, on tables of cases with the edge cases of the hardware.
#include <gtest/gtest.h>

#include "mrc/Host.h"
#include "mrc/link/InbandWords.h"
#include "mrc/link/LaiDdrChannel.h"
#include "mrc/link/LinkWords.h"
#include "mrc/link/SmiLink.h"
#include "platform/ElectricalHooks.h"

namespace {

using namespace sillet;

// One input to InbandCommandWord and the word it must return.
struct CommandCase {
  u8 ddr;
  u32 address;
  bool write;
  u8 sequence;
  u32 word;
};

TEST(InbandWords, CommandWordPlacesPortFunctionRegisterAndSequence) {
  // From the rows: the port sits in bits 23:21 (9 keeps 1, 7 gives 0xE0xxxx), bit 16 is always
  // set, the function from address bits 14:12 goes to bits 11:8, the register's dword goes to bits
  // 7:0 (0x57 becomes 0x54), and a write adds bit 14 plus bit 12 for sequence 1, which a read
  // ignores.
  const CommandCase cases[] = {
      {0, 0x400030F0, false, 0, 0x000103F0},  // function 3, dword 0xF0
      {1, 0x400030F0, false, 1, 0x002103F0},  // the sequence bit is a write's only
      {1, 0x400030F0, true, 1, 0x002153F0},
      {0, 0x10001057, true, 0, 0x00014154},   // register bits 1:0 are the lane, not sent
      {7, 0x2000108A, false, 0, 0x00E10188},
      {9, 0x400070B8, false, 0, 0x002107B8},  // port 9 keeps bits 2:0 only
      {0, 0x40017048, false, 0, 0x00010748},  // function bits above 14:12 are not sent
  };
  for (const CommandCase& c : cases)
    EXPECT_EQ(InbandCommandWord(c.ddr, c.address, c.write, c.sequence), c.word) << std::hex << c.address;
}

// Inputs for the three write helpers and the enables, data and control words each must give.
struct WriteCase {
  u32 address;
  u8 smi;
  bool swapped;
  u32 value;
  u32 enables;
  u32 data;
  u32 control;
};

TEST(InbandWords, WriteControlAndDataFollowSizeLaneAndChannel) {
  // Address bits 31:28 give the size and bits 1:0 the byte lane; the data is the value shifted
  // left by eight times the lane, e.g. 0x1FF at lane 2 gives 0x01FF0000.
  const WriteCase cases[] = {
      // A 1-byte write to register 0x57: byte enable 0x8, value shifted by 24.
      {0x10001057, 0, false, 0x92, 0x8, 0x92000000, 0x0301CE30},
      {0x10001054, 1, false, 0x92, 0x1, 0x92, 0x0421CE30},
      {0x2000108A, 0, false, 0x8000, 0xC, 0x80000000, 0x0381CE30},
      {0x20001046, 1, false, 0x1FF, 0xC, 0x01FF0000, 0x0581CE30},
      // A 2-byte write on lane 3 keeps the enables inside the dword.
      {0x20001047, 0, false, 0x12, 0x8, 0x12000000, 0x0301CE30},
      {0x400030F0, 0, false, 99, 0xF, 99, 0x03E1CE30},
      // Swapped channels (platform value 0 on branch 0).
      {0x400030F0, 0, true, 1, 0xF, 1, 0x05E1CE30},
      {0x400030F0, 1, true, 1, 0xF, 1, 0x03E1CE30},
      // A size other than 1, 2, 4 enables no byte.
      {0x300030F0, 0, false, 1, 0x0, 1, 0x0201CE30},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(InbandByteEnables(c.address), c.enables) << std::hex << c.address;
    EXPECT_EQ(InbandWriteData(c.address, c.value), c.data) << std::hex << c.address;
    // In the expected control words bits 24:21 hold the byte enables and bit 25 or 26 marks
    // hardware channel 0 or 1: 0x03E1CE30 >> 21 is 0x1F, enables 0xF on channel 0, while the
    // swapped branch 0 gives 0x2F, channel 1.
    EXPECT_EQ(InbandWriteControl(c.smi, c.swapped, c.address), c.control) << std::hex << c.address << " " << int(c.smi);
  }
}

TEST(InbandWords, ChannelSwapOnlyForPlatformValueZeroOnBranchZero) {
  // Of the three pairs only (0, 0) reports a swap.
  EXPECT_TRUE(SmiChannelsSwapped(0, 0));
  EXPECT_FALSE(SmiChannelsSwapped(0, 1));
  EXPECT_FALSE(SmiChannelsSwapped(2, 0));
  // Swapping exchanges channels 0 and 1; without it the channel is passed through.
  EXPECT_EQ(HardwareSmiChannel(0, true), 1);
  EXPECT_EQ(HardwareSmiChannel(1, true), 0);
  EXPECT_EQ(HardwareSmiChannel(1, false), 1);
}

TEST(InbandWords, ReadValueTakesTheLaneAndSize) {
  struct Case {
    u32 address;
    u32 data;
    bool ok;
    u32 out;
  };
  // The result is the data shifted right by eight times the lane and cut to the size.
  const Case cases[] = {
      {0x2000108A, 0xABCD1234, true, 0xABCD},  // 2 bytes at lane 2: bits 31:16
      {0x10001057, 0x92345678, true, 0x92},
      {0x1000105C, 0x12345640, true, 0x40},
      {0x20001046, 0x01FF0000, true, 0x01FF},
      {0x400030F0, 0xDEADBEEF, true, 0xDEADBEEF},
      {0x300030F0, 0xDEADBEEF, false, 0x5A5A5A5A},  // unknown size: out unchanged
      {0x000030F0, 0xDEADBEEF, false, 0x5A5A5A5A},
  };
  for (const Case& c : cases) {
    // Seeded with a marker so the failing rows prove that out is left untouched.
    u32 out = 0x5A5A5A5A;
    EXPECT_EQ(InbandReadValue(c.address, c.data, &out), c.ok) << std::hex << c.address;
    EXPECT_EQ(out, c.out) << std::hex << c.address;
  }
}

TEST(PadScanWindow, FieldMaskRunsFromLoBit31Downwards) {
  struct Case {
    u32 width;
    u32 lo, hi;
  };
  // The width fills Lo from bit 31 down, then continues in Hi from its bit 31; 33 adds only Hi bit
  // 31, and widths past 64 saturate at all ones.
  const Case cases[] = {{0, 0, 0},
                        {1, 0x80000000, 0},
                        {7, 0xFE000000, 0},
                        {21, 0xFFFFF800, 0},
                        {31, 0xFFFFFFFE, 0},
                        {32, 0xFFFFFFFF, 0},
                        {33, 0xFFFFFFFF, 0x80000000},
                        {42, 0xFFFFFFFF, 0xFFC00000},
                        {64, 0xFFFFFFFF, 0xFFFFFFFF},
                        {70, 0xFFFFFFFF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    const ScanWindow m = PadScanFieldMask(c.width);
    EXPECT_EQ(m.Lo, c.lo) << c.width;
    EXPECT_EQ(m.Hi, c.hi) << c.width;
  }
  // PadScanMisc's values lie inside their fields (type 2 / type 1 widths).
  EXPECT_EQ(0x20000000u & ~PadScanFieldMask(12).Lo, 0u);
  // Each constant has no bit outside the mask of the field width it is written into.
  EXPECT_EQ(0x38000000u & ~PadScanFieldMask(10).Lo, 0u);
  EXPECT_EQ(0x0C000008u & ~PadScanFieldMask(42).Lo, 0u);
  EXPECT_EQ(0x18000000u & ~PadScanFieldMask(42).Hi, 0u);
}

TEST(PadScanWindow, CommandsCountFromTheChainEndOrFieldStart) {
  // A read counts back from the chain end with bit 31 set: 519 - 227 = 292 = 0x124, and 441 - 189
  // = 0xFC.
  EXPECT_EQ(PadScanReadCommand(519, 227), 0x80000124u);
  EXPECT_EQ(PadScanReadCommand(441, 189), 0x800000FCu);
  EXPECT_EQ(PadScanReadCommand(519, 0), 0x80000207u);
  // A write counts from the field start plus 64 with bit 30 set: 227 + 64 = 0x123, and 0 gives
  // 0x40.
  EXPECT_EQ(PadScanWriteCommand(227), 0x40000123u);
  EXPECT_EQ(PadScanWriteCommand(0), 0x40000040u);
  EXPECT_EQ(PadScanWriteCommand(463), 0x4000020Fu);
}

TEST(PadScanWindow, MiscFieldsOfBothSetsComeFromTheSharedMap) {
  struct Case {
    u8 field;
    u16 first2;
    u8 width2;
    u16 first1;
    u8 width1;
  };
  const Case cases[] = {{6, 39, 21, 48, 16}, {7, 60, 10, 64, 10}, {9, 73, 11, 78, 10},
                        {20, 227, 12, 189, 7}, {39, 463, 42, 385, 42}};
  for (const Case& c : cases) {
    // Set 0 and set 1 hold the same field number at different first bits and widths.
    const PadScanDescriptor mb2 = MiscPadScanField(0, c.field), mb1 = MiscPadScanField(1, c.field);
    EXPECT_EQ(mb2.FirstBit, c.first2) << int(c.field);
    EXPECT_EQ(mb2.Width, c.width2) << int(c.field);
    EXPECT_EQ(mb1.FirstBit, c.first1) << int(c.field);
    EXPECT_EQ(mb1.Width, c.width1) << int(c.field);
  }
  // Every field of each set lies inside its chain.
  for (u8 set = 0; set < 2; ++set)
    for (u8 f = 0; f < 42; ++f) {
      // Over all 42 fields of both sets, each width is above 2 and the field ends within its set's
      // chain length.
      const PadScanDescriptor d = MiscPadScanField(set, f);
      EXPECT_GT(d.Width, 2);
      EXPECT_LE(d.FirstBit + d.Width, kMiscChainLength[set]) << int(set) << " " << int(f);
    }
}

TEST(BufferRevision, FirstTypeCountsFromZeroOthersFrom0x40) {
  struct Case {
    u32 id;
    u8 revision;
    u32 asked;
    u8 minimum;
    bool result;
  };
  // Ids whose upper word is 0x0380 to 0x038F compare the revision as it is; any other id compares
  // revision + 0x40, so 0x01 meets 0x41 and 0x00 does not. A named id that differs from the
  // channel's fails whatever the revision.
  const Case cases[] = {
      {0x03808086, 0x40, kAnyBuffer, 0x41, false},
      {0x03808086, 0x41, kAnyBuffer, 0x41, true},
      {0x03818086, 0x20, kAnyBuffer, 0x20, true},   // stepping bits 19:16 ignored
      {0x038F8086, 0x1F, kAnyBuffer, 0x20, false},
      {0x08818086, 0x01, kAnyBuffer, 0x41, true},   // another buffer: revision + 64
      {0x08818086, 0x00, kAnyBuffer, 0x41, false},
      {0x12345678, 0x01, kAnyBuffer, 0x41, true},
      {0x08818086, 0x01, 0x08818086, 0x41, true},   // named and matching
      {0x08818086, 0x7F, 0x03808086, 0x00, false},  // named and different
  };
  for (const Case& c : cases) {
    // Value-initialised so every field not set below is zero.
    HostDdrChannel ch{};
    ch.BufferId = c.id;
    ch.BufferRevision = c.revision;
    EXPECT_EQ(BufferRevisionAtLeast(ch, c.asked, c.minimum), c.result)
        << std::hex << c.id << " rev " << int(c.revision) << " min " << int(c.minimum);
  }
}

TEST(LaiCheck, InterposerSitsOnTheChannelWithoutDimms) {
  struct Case {
    u8 status;
    bool d0, d1;
    u8 lai;
  };
  // Status bit 0x40 marks the interposer; without it the result is kLaiNone. It then lies on
  // channel 0 when DIMM 0 is absent, on 1 when only DIMM 1 is absent, and is a conflict when both
  // are present.
  const Case cases[] = {{0x00, true, true, kLaiNone}, {0xBF, false, true, kLaiNone}, {0x40, false, true, 0},
                        {0x40, false, false, 0},      {0x40, true, false, 1},       {0x40, true, true, kLaiConflict},
                        {0xFF, true, true, kLaiConflict}};
  for (const Case& c : cases)
    EXPECT_EQ(LaiDdrChannel(c.status, c.d0, c.d1), c.lai) << std::hex << int(c.status) << c.d0 << c.d1;
}

TEST(HealthTestWords, ControllerWordsByStepFrequencyAndClass) {
  struct Case {
    u8 stepping, frequency, ratioClass;
    u32 value;
  };
  // Stepping 0x10 and below gives 0xFF000056; 0x11 gives 0xFF001016; 0x12 and above gives
  // 0xFF001096 only with frequency 0 and class 7 or more, else 0xFF001016.
  const Case cases[] = {{0x10, 0, 7, 0xFF000056}, {0x11, 0, 7, 0xFF001016}, {0x12, 0, 7, 0xFF001096},
                        {0x12, 0, 8, 0xFF001096}, {0x12, 0, 6, 0xFF001016}, {0x12, 1, 7, 0xFF001016},
                        {0x20, 0, 8, 0xFF001096}, {0x00, 0, 8, 0xFF000056}};
  for (const Case& c : cases)
    EXPECT_EQ(HealthTest2CB8(c.stepping, c.frequency, c.ratioClass), c.value)
        << std::hex << int(c.stepping) << " " << int(c.frequency) << " " << int(c.ratioClass);
  // Disabled, the word is 0xFFA9 whatever the input.
  EXPECT_EQ(HealthTest2CF4(false, 0xFFFFFFFF), 0xFA9u);
  // Delays 0x7F (bits 27:21) and 0x41 (bits 11:5) halve to 0x3F and 0x20.
  EXPECT_EQ(HealthTest2CF4(true, (0x7Fu << 21) | (0x41u << 5)), 0xFA9u | 0x1000u | (0x3Fu << 13) | (0x20u << 20));
  // Enabled, bit 12 is added and the two delays are halved, rounding down, into bits 19:13 and
  // 26:20.
  EXPECT_EQ(HealthTest2CF4(true, 0), 0x1FA9u);
}

TEST(SmiEqualisation, CodeTableGivesBufferAndProcessorPairs) {
  struct Case {
    u8 index;
    bool ok;
    u32 buffer, processor;
  };
  // Indexes 0 to 17 are in the table; any larger index fails.
  const Case cases[] = {{0, true, 0x3000003F, 0x003F},  {1, true, 0x300023B8, 0x4738},
                        {7, true, 0x300027B0, 0x4F30},  {17, true, 0x30002CA6, 0x5926},
                        {18, false, 0xFFFFFFFF, 0},     {255, false, 0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    // Both outputs start at 1, so the failing rows show they are still written, as 0xFFFFFFFF and
    // 0.
    u32 buffer = 1, processor = 1;
    EXPECT_EQ(SmiEqCode(c.index, &buffer, &processor), c.ok) << int(c.index);
    EXPECT_EQ(buffer, c.buffer) << int(c.index);
    EXPECT_EQ(processor, c.processor) << int(c.index);
  }
}

}  // namespace
