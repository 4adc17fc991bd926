// Command blocks and decoders, checked against the multimedia command set's
// layouts byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../Cdb.h"

namespace {

// cdb holds only the leading bytes; every later byte of the block must be zero.
struct BlockCase {
  const char* name;
  std::function<void(ScsiRequest&, uint8_t*)> build;
  uint8_t cdbLength;
  ScsiDirection direction;
  uint32_t length;
  uint32_t timeout;
  std::vector<uint8_t> cdb;  // expected leading bytes of the command block
};

TEST(CommandBlocks, EveryCommandOfTheTable) {
  // Worked numbers: the write at 0x01020304 puts that address in bytes 2 to 5 and 16384 / 2048 = 8
  // blocks in bytes 7 and 8; 10000 bytes round up to 5 blocks; mode sense page 0x2A shows as 0xAA,
  // with 0x80 in the top bits.
  const BlockCase cases[] = {
      {"test unit ready",
       [](ScsiRequest& r, uint8_t*) { CdbTestUnitReady(r); },
       6,
       ScsiDirection::None,
       0,
       10,
       {0x00, 0, 0, 0, 0, 0}},
      {"prevent",
       [](ScsiRequest& r, uint8_t*) { CdbPreventAllowRemoval(r, true); },
       6,
       ScsiDirection::None,
       0,
       480,
       {0x1E, 0, 0, 0, 1, 0}},
      {"allow",
       [](ScsiRequest& r, uint8_t*) { CdbPreventAllowRemoval(r, false); },
       6,
       ScsiDirection::None,
       0,
       480,
       {0x1E, 0, 0, 0, 0, 0}},
      {"read capacity",
       [](ScsiRequest& r, uint8_t* d) { CdbReadCapacity(r, d); },
       10,
       ScsiDirection::FromDevice,
       8,
       2,
       {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"write 16 KB at 0x01020304",
       [](ScsiRequest& r, uint8_t* d) { CdbWrite10(r, 0x01020304, d, 16384); },
       10,
       ScsiDirection::ToDevice,
       16384,
       60,
       {0x2A, 0, 1, 2, 3, 4, 0, 0x00, 0x08, 0}},
      {"write 10,000 bytes",
       [](ScsiRequest& r, uint8_t* d) { CdbWrite10(r, 7, d, 10000); },
       10,
       ScsiDirection::ToDevice,
       10000,
       60,
       {0x2A, 0, 0, 0, 0, 7, 0, 0x00, 0x05, 0}},
      {"synchronize cache",
       [](ScsiRequest& r, uint8_t*) { CdbSynchronizeCache(r); },
       10,
       ScsiDirection::None,
       0,
       120,
       {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"get configuration",
       [](ScsiRequest& r, uint8_t* d) { CdbGetConfiguration(r, d, 8); },
       10,
       ScsiDirection::FromDevice,
       8,
       10,
       {0x46, 0x02, 0, 0, 0, 0, 0, 0x00, 0x08, 0}},
      {"read disc information",
       [](ScsiRequest& r, uint8_t* d) { CdbReadDiscInformation(r, d); },
       10,
       ScsiDirection::FromDevice,
       4,
       2,
       {0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0}},
      {"send OPC",
       [](ScsiRequest& r, uint8_t*) { CdbSendOpc(r); },
       10,
       ScsiDirection::None,
       0,
       60,
       {0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"mode select",
       [](ScsiRequest& r, uint8_t* d) { CdbModeSelect10(r, d); },
       10,
       ScsiDirection::ToDevice,
       60,
       10,
       {0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 60, 0}},
      {"mode sense 2A",
       [](ScsiRequest& r, uint8_t* d) { CdbModeSense10(r, 0x2A, d, 12); },
       10,
       ScsiDirection::FromDevice,
       12,
       10,
       {0x5A, 0x08, 0xAA, 0, 0, 0, 0, 0x00, 12, 0}},
      {"close session",
       [](ScsiRequest& r, uint8_t*) { CdbCloseSession(r); },
       10,
       ScsiDirection::None,
       0,
       480,
       {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
      {"blank",
       [](ScsiRequest& r, uint8_t*) { CdbBlankMinimal(r); },
       12,
       ScsiDirection::None,
       0,
       120,
       {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"set cd speed",
       [](ScsiRequest& r, uint8_t*) { CdbSetMaximumCdSpeed(r); },
       12,
       ScsiDirection::None,
       0,
       30,
       {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
  };
  // Large enough for the biggest transfer in the table, 16384 bytes.
  uint8_t buffer[16384];
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScsiRequest r;
    // Filling with 0xCC makes any field the builder leaves unset fail a check below.
    std::memset(&r, 0xCC, sizeof r);  // the builder must start from zeros
    c.build(r, buffer);
    EXPECT_EQ(r.cdbLength, c.cdbLength);
    EXPECT_EQ(r.direction, c.direction);
    EXPECT_EQ(r.transferLength, c.length);
    EXPECT_EQ(r.timeoutSeconds, c.timeout);
    // Commands that move no data must leave the data pointer null.
    EXPECT_EQ(r.data, c.length ? buffer : nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r.cdb, r.cdb + c.cdb.size()), c.cdb);
    for (size_t i = c.cdb.size(); i < sizeof r.cdb; ++i) EXPECT_EQ(r.cdb[i], 0) << "byte " << i;
    EXPECT_EQ(r.scsiStatus, 0);
    for (uint8_t s : r.sense) EXPECT_EQ(s, 0);
  }
}

TEST(Decoders, BigEndianValues) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(ReadBigEndian(bytes, 1), 0x12u);
  EXPECT_EQ(ReadBigEndian(bytes, 2), 0x1234u);
  EXPECT_EQ(ReadBigEndian(bytes, 3), 0x123456u);
  EXPECT_EQ(ReadBigEndian(bytes, 4), 0x12345678u);
  const uint8_t high[] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(ReadBigEndian(high, 4), 0xFFFFFFFEu);
}

// The last block 0xFFFFFFFE plus one gives 0xFFFFFFFF blocks of 0x1000 bytes; for the CD,
// 0x0005143F + 1 = 332864 blocks of 2048.
TEST(Decoders, CapacityIsComputedIn64Bits) {
  // 0xFFFFFFFE + 1 blocks of 4096 bytes overflows 32 bits.
  const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x10, 0x00};
  uint32_t last = 0;
  EXPECT_EQ(CapacityFromData(data, &last), 0xFFFFFFFFull * 4096);
  EXPECT_EQ(last, 0xFFFFFFFEu);
  const uint8_t cd[] = {0x00, 0x05, 0x14, 0x3F, 0x00, 0x00, 0x08, 0x00};
  EXPECT_EQ(CapacityFromData(cd, nullptr), 332864ull * 2048);
}

// Bytes 0 to 3 hold the data length and bytes 6 and 7 the profile. The second length is the data
// length plus 4, capped at 8: 0x18 gives 8, 2 gives 6, and 0xFFFFFFFF still gives 8.
TEST(Decoders, ConfigurationHeader) {
  const uint8_t header[] = {0x00, 0x00, 0x00, 0x18, 0, 0, 0x00, 0x09};
  EXPECT_EQ(ProfileFromHeader(header), 0x0009);
  EXPECT_EQ(SecondConfigurationLength(header), 8);
  const uint8_t shortHeader[] = {0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0};
  EXPECT_EQ(SecondConfigurationLength(shortHeader), 6);
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // no wrap-around
  EXPECT_EQ(SecondConfigurationLength(huge), 8);
}

// Byte 2 carries the disc status: 0x00 reads as empty, and 0x10 separates the erasable 0x1E from
// the finalized 0x0E.
TEST(Decoders, DiscInformationAndCapabilities) {
  const uint8_t blank[] = {0, 32, 0x00, 1};
  const uint8_t usedRw[] = {0, 32, 0x1E, 1};
  const uint8_t finalized[] = {0, 32, 0x0E, 1};
  EXPECT_TRUE(DiscStatusEmpty(blank));
  EXPECT_FALSE(DiscStatusEmpty(usedRw));
  EXPECT_TRUE(DiscErasable(usedRw));
  EXPECT_FALSE(DiscErasable(finalized));
  uint8_t caps[12] = {};
  EXPECT_FALSE(CapabilitiesCanWriteCd(caps));
  // Capability byte 11 makes a writer with bit 0x01 or 0x02.
  caps[11] = 0x01;
  EXPECT_TRUE(CapabilitiesCanWriteCd(caps));
  caps[11] = 0x02;
  EXPECT_TRUE(CapabilitiesCanWriteCd(caps));
  caps[11] = 0x04;  // other bits (test write) do not make a writer
  EXPECT_FALSE(CapabilitiesCanWriteCd(caps));
}

// The text names opcode 0x2A, the whole sense byte 2 and the ASC/ASCQ pair, and an unknown status
// is printed in decimal: 0x28 is 40.
TEST(Decoders, StatusResultsAndTheirTexts) {
  struct Case {
    uint8_t status;
    int result;
    const char* text;
  } cases[] = {
      {0x00, 0, ""},
      {0x02, -1,
       "Target error trying to execute a SCSI pass through command: Cmd: 0x2A, Check Condition "
       "(F5-2100)."},
      {0x08, -2, "Target error trying to execute a SCSI pass through command: Target is busy."},
      {0x18, -3,
       "Target error trying to execute a SCSI pass through command: Reservation conflict."},
      {0x28, -4, "Target error trying to execute a SCSI pass through command: Unknown error (40)."},
  };
  for (const Case& c : cases) {
    ScsiRequest r;
    // Building a WRITE(10) gives the block opcode 0x2A for the text.
    CdbWrite10(r, 0, nullptr, 0);
    r.scsiStatus = c.status;
    r.sense[2] = 0xF5;  // whole byte, not just the key
    r.sense[12] = 0x21;
    r.sense[13] = 0x00;
    char text[128];
    FormatTargetError(r, text);
    EXPECT_EQ(ResultOfStatus(c.status), c.result);
    EXPECT_STREQ(text, c.text);
  }
}

// Fills the list with distinct bytes so that any change outside the listed offsets shows up.
TEST(WriteParameters, PatchChangesOnlyTheListedBytes) {
  uint8_t list[60];
  for (int i = 0; i < 60; ++i) list[i] = static_cast<uint8_t>(0xA0 + i);
  list[8] = 0xC5;  // PS and SPF set on page 5
  uint8_t before[60];
  std::memcpy(before, list, sizeof list);
  PatchWriteParameters(list);
  const struct {
    int at;
    uint8_t value;
  } changed[] = {{0, 0},  {1, 0},  {8, 0x05}, {10, 0x01}, {11, 0x04}, {12, 0x08},
                 {13, 0}, {14, 0}, {15, 0},   {16, 0},    {17, 0}};
  // Every listed byte must hold its value, and every other byte must be unchanged.
  for (int i = 0; i < 60; ++i) {
    bool listed = false;
    for (auto c : changed) {
      if (c.at == i) {
        listed = true;
        EXPECT_EQ(list[i], c.value) << "byte " << i;
      }
    }
    if (!listed) {
      EXPECT_EQ(list[i], before[i]) << "byte " << i;
    }
  }
}

// Storage descriptor with the vendor and product strings at the given offsets.
std::vector<uint8_t> Descriptor(const char* vendor, const char* product) {
  // 168 zero bytes, the vendor at 40 and the product right after the vendor's terminator; an
  // absent string leaves its offset field at 0.
  std::vector<uint8_t> d(168, 0);
  uint32_t at = 40;
  auto put = [&](size_t where, uint32_t v) {
    std::memcpy(&d[where], &v, 4);
  };  // little-endian host
  if (vendor) {
    put(12, at);
    std::memcpy(&d[at], vendor, std::strlen(vendor));
    at += static_cast<uint32_t>(std::strlen(vendor)) + 1;
  }
  if (product) {
    put(16, at);
    std::memcpy(&d[at], product, std::strlen(product));
  }
  return d;
}

// Trailing blanks are trimmed and long names are cut to 8 and 16 characters: "LONGVENDORNAME"
// becomes "LONGVEND" and the product becomes "A PRODUCT NAME T". All-blank or absent strings leave
// just the letter.
TEST(WriterEntry, VendorAndProductTrimmed) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* entry;
  } cases[] = {
      {"ACME    ", "DiscWriter 52X  ", "(E:) ACME DiscWriter 52X"},
      {"LONGVENDORNAME", "A PRODUCT NAME THAT IS LONG", "(E:) LONGVEND A PRODUCT NAME T"},
      {nullptr, "ONLY PRODUCT    ", "(E:) ONLY PRODUCT"},
      {"VENDOR  ", nullptr, "(E:) VENDOR"},
      {"        ", "                ", "(E:)"},
      {nullptr, nullptr, "(E:)"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> d = Descriptor(c.vendor, c.product);
    char entry[64];
    FormatWriterEntry('E', d.data(), d.size(), entry);
    EXPECT_STREQ(entry, c.entry);
  }
  char entry[64];
  // With no descriptor at all, the entry is only the drive letter.
  FormatWriterEntry('F', nullptr, 0, entry);
  EXPECT_STREQ(entry, "(F:)");
}

}  // namespace
