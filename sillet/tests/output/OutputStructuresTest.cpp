// OEM_EXTENDED_MEMORY_TEST_INFO and OEM_DDR_MARGIN_INFO_UNION composed from
// discovery lists written by hand, read back by their byte offsets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mrc/output/Output.h"

namespace sillet {
namespace {

using List = MhubDiscoveryList;

// Every byte is zeroed, so each count, Valid flag and request starts at zero and only what a test
// sets counts.
std::unique_ptr<List> EmptyList() {
  auto list = std::make_unique<List>();
  __builtin_memset(list.get(), 0, sizeof(List));
  return list;
}

// Little-endian reads byte by byte, so the checks do not depend on host byte order or alignment.
u32 Dword(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u16 Word(const u8* p) { return u16(p[0] | p[1] << 8); }
// Byte sum modulo 256: a structure with a correct checksum byte sums to 0.
u8 Sum(const u8* p, u32 n) {
  u32 s = 0;
  for (u32 i = 0; i < n; ++i) s += p[i];
  return u8(s);
}

// ------------------------------------------------------------ checksum
struct ChecksumCase {
  std::vector<u8> bytes;
  u32 at;
  u8 expected;
};

// The case {0xFF, 0xFF, 0x00} at 2 sums to 0x1FE, whose low byte 0xFE needs 0x02 to reach 0x100.
TEST(OutputChecksum, MakesTheSumZeroWithTheChecksumByteCountedAsZero) {
  const ChecksumCase cases[] = {
      {{0, 0, 0}, 1, 0x00},
      {{1, 0xAA, 2}, 1, 0xFD},           // 1 + 2 = 3, the old 0xAA ignored
      {{0xFF, 0xFF, 0x00}, 2, 0x02},     // 0x1FE
      {{0x80, 0x80, 0x00, 0x01}, 2, 0xFF},
  };
  for (const ChecksumCase& c : cases) {
    std::vector<u8> b = c.bytes;
    EXPECT_EQ(OutputChecksum(b.data(), u32(b.size()), c.at), c.expected);
    // Storing the returned byte at its offset must bring the whole buffer's sum to zero.
    b[c.at] = c.expected;
    EXPECT_EQ(Sum(b.data(), u32(b.size())), 0);
  }
}

// ------------------------------------------------------------ margins
void SetMargin(List& list, u32 h, u32 b, u32 i, s8 rxLow, s8 rxHigh, s8 txLow, s8 txHigh, s8 rdLow, s8 rdHigh,
               s8 wrLow, s8 wrHigh) {
  // Both SMI channel entries are filled, with channel 1's RxDqLow one higher, so the two records'
  // Rx widths differ by one.
  RankMarginRecord& m = list.Hub[h].Branch[b].RankMargin[i];
  m.Valid = 1;
  for (u32 c = 0; c < 2; ++c) {
    m.RxDqLow[c] = s8(rxLow + c);
    m.RxDqHigh[c] = rxHigh;
    m.TxDqLow[c] = txLow;
    m.TxDqHigh[c] = txHigh;
    m.RdVrefLow[c] = rdLow;
    m.RdVrefHigh[c] = rdHigh;
    m.WrVrefLow[c] = wrLow;
    m.WrVrefHigh[c] = wrHigh;
  }
}

// Header only: an 11-byte signature, a version byte of 1, the total length as a dword at 12, and
// one more byte, 17 in all.
TEST(ComposeDdrMarginInfo, NoRecordedRankGivesTheBareHeader) {
  auto list = EmptyList();
  u8 out[kOutputStructureRoom];
  const ComposeResult r = ComposeDdrMarginInfo(*list, out, sizeof(out));
  EXPECT_EQ(r.Length, 17u);
  EXPECT_EQ(r.Records, 0u);
  const u8 signature[11] = {0x4E, 0x49, 0x47, 0x52, 0x41, 0x4D, 0x33, 0x52, 0x44, 0x44, 0x24};
  EXPECT_EQ(0, __builtin_memcmp(out, signature, 11));
  EXPECT_EQ(out[11], 1);
  EXPECT_EQ(Dword(out + 12), 17u);
  EXPECT_EQ(Sum(out, 17), 0);
}

// Each width is high minus low: Rx 10 - (-12) = 22 (channel 1: 21), Tx 6 - (-5) = 11, read Vref 9
// - (-7) = 16, write Vref 4 - (-3) = 7.
TEST(ComposeDdrMarginInfo, OneRankGivesARecordPerSmiChannelWithItsEyes) {
  auto list = EmptyList();
  // Hub 1, branch 1, DDR channel 1, slot 0, rank 2: record 4 (2 + 0) + 2 = 10.
  // Rx edges -12 / 10 (channel 1: -11 / 10), read Vref found 7 below and 9 above.
  SetMargin(*list, 1, 1, 10, -12, 10, -5, 6, -7, 9, -3, 4);
  // A rank with Valid 0 yields no record.
  list->Hub[1].Branch[1].RankMargin[11].Valid = 0;  // not recorded: left out
  u8 out[kOutputStructureRoom];
  const ComposeResult r = ComposeDdrMarginInfo(*list, out, sizeof(out));
  ASSERT_EQ(r.Records, 2u);
  EXPECT_EQ(r.Length, 17u + 18u);
  EXPECT_EQ(Dword(out + 12), 35u);
  EXPECT_EQ(Sum(out, 35), 0);
  struct Expect {
    u8 location, rx;
  } expect[2] = {{0x1A, 22}, {0x1B, 21}};  // hub 1 << 4 | branch 1 << 3 | slot 0 | ddr 1 << 1 | c
  for (u32 i = 0; i < 2; ++i) {
    const u8* p = out + 17 + 9 * i;
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(Word(p + 1), 9);
    EXPECT_EQ(p[3], expect[i].location);
    EXPECT_EQ(p[4], 2);
    EXPECT_EQ(p[5], expect[i].rx);
    EXPECT_EQ(p[6], 11);
    EXPECT_EQ(p[7], 16);
    EXPECT_EQ(p[8], 7);
  }
}

// There are 4 hubs × 2 branches × 16 ranks × 2 channels = 256 records of 9 bytes, and 17 + 9 × 256
// fills kOutputStructureRoom exactly.
TEST(ComposeDdrMarginInfo, EveryRankOfEveryBranchFillsTheRoomExactly) {
  auto list = EmptyList();
  for (u32 h = 0; h < 4; ++h)
    for (u32 b = 0; b < 2; ++b)
      for (u32 i = 0; i < 16; ++i) SetMargin(*list, h, b, i, -100, 100, 0, 0, 0, 0, 0, 0);
  u8 out[kOutputStructureRoom];
  const ComposeResult r = ComposeDdrMarginInfo(*list, out, sizeof(out));
  EXPECT_EQ(r.Records, 256u);
  EXPECT_EQ(r.Dropped, 0u);
  EXPECT_EQ(r.Length, kOutputStructureRoom);
  EXPECT_EQ(Sum(out, r.Length), 0);
  // Channel 1 starts from RxDqLow -99, so its width is 100 - (-99) = 199.
  EXPECT_EQ(out[17 + 5], 200);  // 100 - (-100), kept to 8 bits
  EXPECT_EQ(out[17 + 9 * 16 + 5], 199);  // SMI channel 1 follows the 16 ranks of channel 0
}

// ------------------------------------------------------------ self test
const TestInfoStamp kStamp = {1, {0x12, 0x34, 0x56, 0x07, 0x08, 0x09}};

// Bank, row, column and lane are fixed, so tests vary only DIMM, rank and address.
MemBistErrorRecord Error(u16 dimm, u8 rank, u32 address) {
  MemBistErrorRecord e;
  e.DimmNumber = dimm;
  e.RankNumber = rank;
  e.Bank = 3;
  e.Row = 0x1234;
  e.Column = 0x56;
  e.ByteLane = 7;
  e.Timeout = 0;
  e.ErrorAddress = address;
  return e;
}

// With no error anywhere, a 17-byte marker record follows the 25-byte fixed part: type 0, length
// 17 and fourteen 0xFF bytes.
TEST(ComposeExtendedTestInfo, NoErrorAnywhereGivesTheEmptyMarker) {
  auto list = EmptyList();
  list->Hub[2].Branch[1].ExtendedMemBistRequest = 12;
  list->Hub[3].Branch[0].ExtendedMemBistRequest = 11;  // not the first: ignored
  u8 out[kOutputStructureRoom];
  const ComposeResult r = ComposeExtendedTestInfo(*list, kStamp, out, sizeof(out));
  ASSERT_EQ(r.Length, 42u);
  const u8 signature[11] = {0x54, 0x53, 0x45, 0x54, 0x4D, 0x45, 0x4D, 0x54, 0x58, 0x45, 0x24};
  EXPECT_EQ(0, __builtin_memcmp(out, signature, 11));
  EXPECT_EQ(out[11], 1);
  EXPECT_EQ(Dword(out + 12), 42u);
  EXPECT_EQ(out[16], 2);  // test number: 12 - 10
  EXPECT_EQ(out[17], 1);
  EXPECT_EQ(0, __builtin_memcmp(out + 18, kStamp.Time, 6));
  EXPECT_EQ(Sum(out, 42), 0);
  EXPECT_EQ(out[25], 0);
  EXPECT_EQ(Word(out + 26), 17);
  for (u32 i = 28; i < 42; ++i) EXPECT_EQ(out[i], 0xFF) << i;
}

// Requests that select no step table (setup values 4 to 7) ran no test:
// nothing is composed, whatever the logs hold.
TEST(ComposeExtendedTestInfo, ARequestWithoutAStepTableComposesNothing) {
  for (u32 request : {0u, 10u, 14u, 15u, 16u, 17u}) {
    auto list = EmptyList();
    list->Hub[0].Branch[0].ExtendedMemBistRequest = request;
    // An error is logged to show that the logs do not make these requests compose anything.
    list->Hub[0].Branch[0].MemBistLog[0][0][0].Count = 1;
    list->Hub[0].Branch[0].MemBistLog[0][0][0].Record[0] = Error(1, 0, 0x100);
    u8 out[kOutputStructureRoom];
    EXPECT_EQ(ComposeExtendedTestInfo(*list, kStamp, out, sizeof(out)).Length, 0u) << request;
  }
}

// MemBistLog is indexed [channel][ddr][slot], so [0][1][0] sorts before [1][0][1].
TEST(ComposeExtendedTestInfo, ErrorRecordsInHubBranchChannelDdrSlotOrder) {
  auto list = EmptyList();
  list->Hub[0].Branch[0].ExtendedMemBistRequest = 13;
  list->Hub[0].Branch[1].MemBistLog[1][0][1].Count = 1;
  list->Hub[0].Branch[1].MemBistLog[1][0][1].Record[0] = Error(0x1D, 1, 0xBBBB);
  list->Hub[0].Branch[1].MemBistLog[0][1][0].Count = 2;
  list->Hub[0].Branch[1].MemBistLog[0][1][0].Record[0] = Error(0x1A, 0, 0xAAAA);
  list->Hub[0].Branch[1].MemBistLog[0][1][0].Record[1] = Error(0x1A, 3, 0xAAAB);
  list->Hub[0].Branch[1].MemBistLog[0][1][0].Record[2] = Error(0xFF, 3, 0xDEAD);  // beyond the count
  u8 out[kOutputStructureRoom];
  const ComposeResult r = ComposeExtendedTestInfo(*list, TestInfoStamp{2, {}}, out, sizeof(out));
  ASSERT_EQ(r.Records, 3u);
  // A 25-byte fixed part is followed by 3 error records of 17 bytes each.
  EXPECT_EQ(r.Length, 25u + 51u);
  EXPECT_EQ(out[16], 3);
  EXPECT_EQ(out[17], 2);
  EXPECT_EQ(Sum(out, r.Length), 0);
  const u32 addresses[3] = {0xAAAA, 0xAAAB, 0xBBBB};
  for (u32 i = 0; i < 3; ++i) {
    // Record layout: type 1, a length word of 17, bank at 6, row word at 7, column word at 9, byte
    // lane at 11 and the address dword at 13.
    const u8* p = out + 25 + 17 * i;
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(Word(p + 1), 17);
    EXPECT_EQ(p[6], 3);
    EXPECT_EQ(Word(p + 7), 0x1234);
    EXPECT_EQ(Word(p + 9), 0x56);
    EXPECT_EQ(p[11], 7);
    EXPECT_EQ(Dword(p + 13), addresses[i]);
  }
}

// The logs can hold 256 records; the room 135. The structure stops at the
// room and never reaches the margin structure after it.
TEST(ComposeExtendedTestInfo, RecordsBeyondTheRoomAreLeftOut) {
  auto list = EmptyList();
  list->Hub[0].Branch[0].ExtendedMemBistRequest = 11;
  u32 n = 0;
  // There are 4 × 2 × 2 × 2 × 2 = 64 logs of 4 records, 256 in all, and each record's address is
  // its running index n.
  for (u32 h = 0; h < 4; ++h)
    for (u32 b = 0; b < 2; ++b)
      for (u32 c = 0; c < 2; ++c)
        for (u32 d = 0; d < 2; ++d)
          for (u32 s = 0; s < 2; ++s) {
            MemBistErrorLog& log = list->Hub[h].Branch[b].MemBistLog[c][d][s];
            log.Count = 4;
            for (u32 i = 0; i < 4; ++i) log.Record[i] = Error(u16(n), u8(i), n), ++n;
          }
  // The extra 64 bytes of 0xEE past the room passed as the length reveal any write beyond it.
  std::vector<u8> out(kOutputStructureRoom + 64, 0xEE);
  const ComposeResult r = ComposeExtendedTestInfo(*list, kStamp, out.data(), kOutputStructureRoom);
  EXPECT_EQ(r.Records, kTestInfoMaxRecords);
  EXPECT_EQ(r.Records, 135u);
  EXPECT_EQ(r.Dropped, 256u - 135u);
  // 25 + 17 × 135 = 2320, one byte under the room, so a 136th record would not fit.
  EXPECT_EQ(r.Length, 25u + 17u * 135u);
  EXPECT_LE(r.Length, kOutputStructureRoom);
  EXPECT_EQ(Dword(out.data() + 12), r.Length);
  EXPECT_EQ(Sum(out.data(), r.Length), 0);
  EXPECT_EQ(Dword(out.data() + 25 + 17 * 134 + 13), 134u);  // the last kept is the 135th found
  for (u32 i = r.Length; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
}

}  // namespace
}  // namespace sillet
