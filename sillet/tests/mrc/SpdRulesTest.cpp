// The pure rules of the SMBus and SPD layer: the SPD CRC and its range,
// the transfer class of each component, the processor engine's command
// word, the memory buffer's register byte sequences and the part-number
// rule of ReadSpdData.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "mrc/spd/SmbusTransfer.h"
#include "mrc/spd/SpdCrc.h"
#include "mrc/spd/SpdPartRule.h"

using namespace sillet;

namespace {

// SPD images of two registered DDR3 DIMMs; bytes not listed are 0.
std::array<u8, 256> SpdImage(const std::vector<std::pair<u32, std::vector<u8>>>& runs) {
  // Value-initialised, so every byte that no run covers stays 0.
  std::array<u8, 256> spd{};
  // Each run is copied to its offset with memcpy, which does no bounds check, so a run's offset
  // plus its length must stay within 256. Where runs overlap, a later run overwrites an earlier
  // one.
  for (const auto& [at, bytes] : runs) std::memcpy(&spd[at], bytes.data(), bytes.size());
  return spd;
}

// Built during static initialisation. The CRC tests compare SpdCrc16 over this image with the CRC
// the image stores in bytes 126 and 127.
const std::array<u8, 256> kDimmA = SpdImage({
    {0, {0x92, 0x10, 0x0B, 0x01, 0x02, 0x12, 0x00, 0x08, 0x0B, 0x52, 0x01, 0x08, 0x0C, 0x00, 0x3C, 0x00}},
    {16, {0x69, 0x78, 0x69, 0x30, 0x69, 0x11, 0x20, 0x89, 0x70, 0x03, 0x3C, 0x3C, 0x00, 0xF0, 0x83, 0x01}},
    {32, {0x80, 0x00}},
    {60, {0x0F, 0x11, 0x04, 0x09, 0x00, 0x80, 0x7A, 0x31, 0x00}},
    {112, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x4F, 0x01, 0x10, 0x24, 0x12, 0x34, 0x56, 0x78, 0xBF, 0x7C}},
    {128, {'M', 'D', 'A', '-', '4', 'G', '2', 'R', '4', '-', '1', '3', '3', '3', 'R', '-', 'A', ' '}},
    {146, {0x00, 0x01, 0x80, 0x4F}},
});

// Differs from kDimmA in byte 0. That byte selects a CRC range of 126 bytes here against 117 for
// kDimmA, so the two images exercise both ranges.
const std::array<u8, 256> kDimmB = SpdImage({
    {0, {0x11, 0x11, 0x0B, 0x01, 0x03, 0x1A, 0x02, 0x08, 0x0B, 0x52, 0x01, 0x08, 0x0F, 0x00, 0x1E, 0x00}},
    {16, {0x69, 0x78, 0x69, 0x3C, 0x69, 0x11, 0x2C, 0x95, 0x00, 0x05, 0x3C, 0x3C, 0x01, 0x2C, 0x83, 0x05}},
    {32, {0x80, 0x00}},
    {60, {0x0F, 0x11, 0x04, 0x09, 0x80, 0x80, 0x7A, 0x31, 0x00}},
    {112, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x4F, 0x01, 0x11, 0x08, 0x9A, 0xBC, 0xDE, 0xF0, 0x2A, 0x94}},
    {128, {'M', 'D', 'B', '-', '8', 'G', '2', 'R', '4', 'L', '-', '1', '0', '6', '6', 'R', '-', 'B'}},
    {146, {0x00, 0x01, 0x80, 0x4F}},
});

// Byte 126 is the low byte and byte 127 the high byte. The range test compares this value with a
// freshly computed CRC.
u16 StoredCrc(const std::array<u8, 256>& spd) { return static_cast<u16>(spd[126] | (spd[127] << 8)); }

}  // namespace

TEST(SpdCrc, MatchesKnownValues) {
  const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  struct Case {
    const char* name;
    const u8* bytes;
    u32 count;
    u16 crc;
  };
  // Zero bytes return the initial value 0. The DIMM cases use each image's own coverage length,
  // 117 and 126.
  const Case cases[] = {
      {"check string", check, 9, 0x31C3},  // the CRC-16 (0x1021, initial 0) check value
      {"no bytes", check, 0, 0x0000},
      {"DIMM A, bytes 0-116", kDimmA.data(), 117, 0x7CBF},
      {"DIMM B, bytes 0-125", kDimmB.data(), 126, 0x942A},
  };
  for (const Case& c : cases) EXPECT_EQ(SpdCrc16(c.bytes, c.count), c.crc) << c.name;
}

// The coverage depends only on byte 0, which the edits below never touch, so the modified copies
// keep the original ranges.
TEST(SpdCrc, RangeFollowsByteZeroAndMatchesTheStoredCrc) {
  EXPECT_EQ(SpdCrcCoverage(kDimmA[0]), 117u);
  EXPECT_EQ(SpdCrcCoverage(kDimmB[0]), 126u);
  for (const auto* spd : {&kDimmA, &kDimmB}) {
    EXPECT_EQ(SpdCrc16(spd->data(), SpdCrcCoverage((*spd)[0])), StoredCrc(*spd));
  }
  // A changed byte inside the range changes the CRC; on DIMM A, bytes
  // 117-125 lie outside it.
  auto a = kDimmA;
  // Byte 120 lies past DIMM A's 117-byte range (bytes 0-116), so flipping all its bits still
  // leaves the CRC equal to the stored one.
  a[120] ^= 0xFF;
  EXPECT_EQ(SpdCrc16(a.data(), SpdCrcCoverage(a[0])), StoredCrc(kDimmA));
  // Byte 116 is the last covered byte, so a one-bit change there must change the CRC. The copy
  // still carries the change at byte 120, which has no effect.
  a[116] ^= 0x01;
  EXPECT_NE(SpdCrc16(a.data(), SpdCrcCoverage(a[0])), StoredCrc(kDimmA));
  auto b = kDimmB;
  // Byte 125 is the last of DIMM B's 126 covered bytes, so flipping one bit there must break the
  // match.
  b[125] ^= 0x01;
  EXPECT_NE(SpdCrc16(b.data(), SpdCrcCoverage(b[0])), StoredCrc(kDimmB));
}

TEST(SmbusRules, ComponentClasses) {
  struct Case {
    u8 component;
    u32 count;
    SmbusClass kind;
  };
  // The class depends on the count as well as the component: component 3 is Byte for a count of 1
  // and Block for a count of 4. Components 0, 1, 9, 18 and above are Invalid in these cases.
  const Case cases[] = {
      {0, 1, SmbusClass::Invalid},   {1, 1, SmbusClass::Invalid},     {2, 1, SmbusClass::Byte},
      {3, 1, SmbusClass::Byte},      {3, 4, SmbusClass::Block},       {4, 1, SmbusClass::Byte},
      {5, 1, SmbusClass::Byte},      {6, 1, SmbusClass::ByteHighBit}, {7, 1, SmbusClass::ByteHighBit},
      {8, 1, SmbusClass::Block},     {9, 1, SmbusClass::Invalid},     {10, 1, SmbusClass::Byte},
      {11, 1, SmbusClass::Byte},     {12, 2, SmbusClass::Word},       {13, 2, SmbusClass::Word},
      {14, 2, SmbusClass::Word},     {15, 1, SmbusClass::Byte},       {16, 1, SmbusClass::Byte},
      {17, 1, SmbusClass::Block},    {18, 1, SmbusClass::Invalid},    {98, 1, SmbusClass::Invalid},
      {99, 1, SmbusClass::Invalid},  {255, 1, SmbusClass::Invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySmbusComponent(c.component, c.count), c.kind) << int(c.component) << "/" << c.count;
  }
}

TEST(SmbusRules, ProcessorCommandWords) {
  struct Case {
    u8 slave, command;
    bool write, word;
    u32 word32;
  };
  // In each expected word the command byte sits in bits 23-16: 0x0B in 0xAA0B0000 for command
  // 0x0B, and 0x00 for the two rows without a command byte.
  const Case cases[] = {
      {0xA4, 0x0B, false, false, 0xAA0B0000},  // SPD read byte
      {0xAE, 0x3B, true, false, 0xAF3B0001},   // SPD write byte
      {0x6E, 0x3B, false, false, 0x6F3B0000},  // write-protect alias
      {0x30, 0x05, false, true, 0x38050006},   // sensor read word
      {0x32, 0x04, true, true, 0x39040007},    // sensor write word
      {0xC2, 0xFF, false, false, 0xC9000002},  // receive byte: no command byte
      {0xC0, 0xFF, true, false, 0xC8000003},   // send byte
  };
  for (const Case& c : cases) {
    const u8 transfer = CpuSmbusTransferCode(c.write, c.word, c.command);
    // For a byte transfer whose command is kSmbusNoCommand, the command byte passed on is 0, while
    // CpuSmbusTransferCode above still sees the original value. Word transfers pass their command
    // unchanged.
    const u8 command = (c.command == kSmbusNoCommand && !c.word) ? 0 : c.command;
    EXPECT_EQ(CpuSmbusCommandWord(c.slave, command, transfer), c.word32) << std::hex << int(c.slave);
  }
}

TEST(SmbusRules, BufferRegisterReadSequence) {
  AmbSmbStep steps[kAmbReadSteps];
  // Function 1, register 0x6A (bits 1-0 dropped), DDR channel 1.
  ASSERT_EQ(BuildAmbReadSteps(0x4000106A, 1, steps), MRC_SUCCESS);
  // The first command has 0x80 set and the last has 0x40 set, in both the write half and the read
  // half. The middle commands are 0x00.
  const AmbSmbStep expected[kAmbReadSteps] = {
      {1, 0x80, 0x00}, {1, 0x00, 0x09}, {1, 0x00, 0x00}, {1, 0x40, 0x68}, {0, 0x80, 0},
      {0, 0x00, 0},    {0, 0x00, 0},    {0, 0x00, 0},    {0, 0x40, 0},
  };
  for (u32 i = 0; i < kAmbReadSteps; ++i) {
    EXPECT_EQ(steps[i].write, expected[i].write) << i;
    EXPECT_EQ(steps[i].command, expected[i].command) << i;
    // Read steps only receive, so their data is not compared.
    if (expected[i].write) EXPECT_EQ(steps[i].data, expected[i].data) << i;
  }
  // The value: the data bytes arrive 3, 2, 1, 0; the access takes its
  // size at the register's byte offset.
  struct Value {
    u32 address, dword, value;
  };
  // The result is the dword shifted right by 8 times the address's low two bits, then cut to the
  // access size. For example, 0x10001057 is size 1 at offset 3, giving 0x11, and 0x2000108A is
  // size 2 at offset 2, giving 0x1122.
  for (const Value& v : {Value{0x40001068, 0x11223344, 0x11223344}, Value{0x10001057, 0x11223344, 0x11},
                         Value{0x10001054, 0x11223344, 0x44}, Value{0x2000108A, 0x11223344, 0x1122},
                         Value{0x20001088, 0x11223344, 0x3344}}) {
    EXPECT_EQ(AmbReadValue(v.address, v.dword), v.value) << std::hex << v.address;
  }
}

TEST(SmbusRules, BufferRegisterWriteSequences) {
  struct Case {
    u32 address;
    u8 channel;
    u32 value;
    std::vector<std::array<u8, 2>> steps;  // command, data
  };
  // After four header steps, writes send the value most significant byte first, so sizes 4, 2 and
  // 1 give 8, 6 and 5 steps. Unlike the read, the register byte keeps its low bits (0x46, 0x57).
  // The command carries 0x0C, 0x08 or 0x04 for the size, with 0x80 added on the first step and
  // 0x40 on the last.
  const Case cases[] = {
      {0x4000104C, 0, 0xA1B2C3D4, {{0x8C, 0}, {0x0C, 0x01}, {0x0C, 0}, {0x0C, 0x4C}, {0x0C, 0xA1}, {0x0C, 0xB2},
                                   {0x0C, 0xC3}, {0x4C, 0xD4}}},
      {0x20001046, 1, 0xBEEF, {{0x88, 0}, {0x08, 0x09}, {0x08, 0}, {0x08, 0x46}, {0x08, 0xBE}, {0x48, 0xEF}}},
      {0x10007057, 0, 0x85, {{0x84, 0}, {0x04, 0x07}, {0x04, 0}, {0x04, 0x57}, {0x44, 0x85}}},
  };
  for (const Case& c : cases) {
    AmbSmbStep steps[kAmbWriteStepsMax];
    u32 count = 0;
    ASSERT_EQ(BuildAmbWriteSteps(c.address, c.channel, c.value, steps, &count), MRC_SUCCESS);
    ASSERT_EQ(count, c.steps.size()) << std::hex << c.address;
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(steps[i].write, 1);
      EXPECT_EQ(steps[i].command, c.steps[i][0]) << std::hex << c.address << " step " << i;
      EXPECT_EQ(steps[i].data, c.steps[i][1]) << std::hex << c.address << " step " << i;
    }
  }
}

TEST(SmbusRules, BufferAccessSizesOtherThanOneTwoFourAreRefused) {
  // Sizes 0, 3, 5, 8 and 15 are placed in bits 31-28, the field that holds 1, 2 or 4 in accepted
  // addresses.
  for (u32 size : {0u, 3u, 5u, 8u, 15u}) {
    AmbSmbStep read[kAmbReadSteps];
    AmbSmbStep write[kAmbWriteStepsMax];
    u32 count = 99;
    EXPECT_EQ(BuildAmbReadSteps((size << 28) | 0x1068, 0, read), MRC_INVALID) << size;
    EXPECT_EQ(BuildAmbWriteSteps((size << 28) | 0x1068, 0, 0, write, &count), MRC_INVALID) << size;
    // A refused write sets the count to 0, replacing the 99 placed there, so a loop up to the
    // count does nothing.
    EXPECT_EQ(count, 0u);
  }
}

TEST(SpdPartRule, ManufacturerAndPartNumberCharacters) {
  struct Case {
    u8 continuation, manufacturer;
    char at131, at136, at137;
    bool clears;
  };
  // Bit 7 of byte 117 is ignored (0x80 and 0x00 behave alike), but any other bit, as in 0x01,
  // stops 0xAD from matching, and 0xCE and 0x4F never clear. For 0xAD, the answer depends on all
  // three characters together: with '3' at 131, 'M','X' clears but 'B','X' and 'M','M' do not.
  const Case cases[] = {
      {0x80, 0xAD, '3', 'M', 'X', true},   // continuation bit 7 is parity only
      {0x00, 0xAD, '3', 'M', 'X', true},
      {0x00, 0xAD, '3', 'B', 'X', false},
      {0x00, 0xAD, '3', 'A', 'X', true},
      {0x00, 0xAD, '3', 'B', 'M', true},
      {0x00, 0xAD, '3', 'T', 'M', true},
      {0x00, 0xAD, '3', 'M', 'M', false},
      {0x00, 0xAD, '1', 'A', 'X', true},
      {0x00, 0xAD, '1', 'T', 'M', true},
      {0x00, 0xAD, '1', 'M', 'X', false},
      {0x00, 0xAD, '4', 'A', 'M', true},
      {0x00, 0xAD, '4', 'M', 'M', true},
      {0x00, 0xAD, '4', 'A', 'X', false},
      {0x00, 0xAD, '2', 'A', 'M', false},
      {0x01, 0xAD, '3', 'M', 'X', false},  // another bank's 0xAD
      {0x00, 0xCE, '3', 'M', 'X', false},
      {0x80, 0x4F, '3', 'M', 'X', false},
  };
  for (const Case& c : cases) {
    // 152 bytes reach past the highest byte set, 137. Every byte besides the five set below stays
    // 0.
    u8 spd[152] = {};
    spd[117] = c.continuation;
    spd[118] = c.manufacturer;
    spd[131] = static_cast<u8>(c.at131);
    spd[136] = static_cast<u8>(c.at136);
    spd[137] = static_cast<u8>(c.at137);
    EXPECT_EQ(SpdPartNeedsWriteVrefOff(spd), c.clears)
        << std::hex << int(c.continuation) << "/" << int(c.manufacturer) << " " << c.at131 << c.at136 << c.at137;
  }
}
