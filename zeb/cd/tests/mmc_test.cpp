// The writer model on its own, driven with hand-made command blocks: what it
// refuses and how media behave. The layer's tests rely on these answers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "tests/mmc/MmcWriter.h"

using mmc::DataPhase;
using mmc::Medium;
using mmc::MmcWriter;
using mmc::Outcome;

namespace {

// A sense key with its additional sense code and qualifier. The defaulted comparison lets
// EXPECT_EQ compare whole triples.
struct Sense {
  uint8_t key, asc, ascq;
  bool operator==(const Sense&) const = default;
};

Sense Of(const Outcome& o) { return {o.SenseKey(), o.Asc(), o.Ascq()}; }
// All three fields zero is how a successful command reads.
constexpr Sense kGood{0, 0, 0};

Outcome Cmd(MmcWriter& w, std::vector<uint8_t> block, DataPhase phase = DataPhase::None,
            uint8_t* data = nullptr, uint32_t length = 0) {
  // The block's size is passed as the command length, so one opcode can be sent as 6, 10 or 12
  // bytes and the model judges the length.
  return w.Execute(block.data(), static_cast<unsigned>(block.size()), phase, data, length);
}

// MODE SELECT of a write parameters page with the given write type byte,
// track mode byte and data block type.
Outcome SelectPage5(MmcWriter& w, uint8_t writeType, uint8_t trackMode, uint8_t blockType) {
  uint8_t list[60] = {};
  // Bytes 0 to 7, the mode parameter header, stay zero, since the model refuses a nonzero mode
  // data length there. The page follows with code 0x05 and page length 0x32 (50), so the list is 8
  // + 2 + 50 = 60 bytes.
  list[8] = 0x05;
  list[9] = 0x32;
  list[10] = writeType;
  list[11] = trackMode;
  list[12] = blockType;
  // This is MODE SELECT (10) with the page format bit set and a parameter list length of 60 in
  // byte 8.
  return Cmd(w, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataPhase::Out, list, 60);
}

Outcome WriteBlocks(MmcWriter& w, uint32_t lba, uint16_t blocks, uint8_t fill) {
  // WRITE (10): the LBA goes big-endian into bytes 2 to 5 and the block count into bytes 7 and 8,
  // with 2048 bytes of fill per block.
  std::vector<uint8_t> data(size_t{blocks} * 2048, fill);
  return Cmd(w,
             {0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
              uint8_t(blocks >> 8), uint8_t(blocks), 0},
             DataPhase::Out, data.data(), static_cast<uint32_t>(data.size()));
}

const std::vector<uint8_t> kTur = {0, 0, 0, 0, 0, 0};
// CLOSE TRACK/SESSION with close function 2 in byte 2, which closes the session.
const std::vector<uint8_t> kCloseSession = {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0};

// Every malformed block is answered with CHECK CONDITION and sense key 5. The additional code is
// 0x20 for an unknown opcode and 0x24 for a wrong length, direction or transfer size. Each refusal
// adds exactly one to the refused count.
TEST(WriterModel, RefusesMalformedCommands) {
  MmcWriter w;
  w.Insert(Medium::BlankCdr);
  uint8_t buf[64];
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    DataPhase phase;
    uint32_t length;
    Sense sense;
  } cases[] = {
      {"unknown operation",
       {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       DataPhase::None,
       0,
       {5, 0x20, 0}},
      {"TUR as 10 bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataPhase::None, 0, {5, 0x24, 0}},
      {"BLANK as 10 bytes", {0xA1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, DataPhase::None, 0, {5, 0x24, 0}},
      {"READ CAPACITY as data out",
       {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       DataPhase::Out,
       8,
       {5, 0x24, 0}},
      {"TUR with data", {0, 0, 0, 0, 0, 0}, DataPhase::In, 8, {5, 0x24, 0}},
      {"MODE SENSE longer than the buffer",
       {0x5A, 8, 0x85, 0, 0, 0, 0, 0, 60, 0},
       DataPhase::In,
       12,
       {5, 0x24, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t refusedBefore = w.Stats().refused;
    const Outcome o =
        w.Execute(c.cdb.data(), static_cast<unsigned>(c.cdb.size()), c.phase, buf, c.length);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(Of(o), c.sense);
    EXPECT_EQ(w.Stats().refused, refusedBefore + 1);
  }
}

// With the medium set to become ready after 1500 ms, 1499 ms is still too early. Exactly 1500 ms
// gives the medium-changed report, once, and the next TEST UNIT READY succeeds.
TEST(WriterModel, ReadinessOfMedia) {
  MmcWriter w;
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{2, 0x3A, 0x01}));  // empty, tray closed
  ASSERT_TRUE(w.OpenTray());
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{2, 0x3A, 0x02}));  // tray open
  w.Insert(Medium::BlankCdr, 1500);
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{2, 0x04, 0x01}));
  w.Advance(1499);
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{2, 0x04, 0x01}));
  w.Advance(1);
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{6, 0x28, 0x00}));  // medium changed, once
  EXPECT_EQ(Of(Cmd(w, kTur)), kGood);
  w.SetNeverReady(true);
  // Never-ready overrides the clock: even an hour later the drive still reports that it is
  // becoming ready.
  w.Advance(3'600'000);
  EXPECT_EQ(Of(Cmd(w, kTur)), (Sense{2, 0x04, 0x01}));
}

TEST(WriterModel, LockedTrayStaysShut) {
  MmcWriter w;
  w.Insert(Medium::BlankCdr);
  // PREVENT ALLOW MEDIUM REMOVAL with 1 in byte 4 locks the tray, and with 0 unlocks it.
  Cmd(w, {0x1E, 0, 0, 0, 1, 0});
  EXPECT_FALSE(w.OpenTray());
  Cmd(w, {0x1E, 0, 0, 0, 0, 0});
  EXPECT_TRUE(w.OpenTray());
}

TEST(WriterModel, WritingRules) {
  // A 100-block disc, so the end of the medium is reached within a few writes.
  MmcWriter w({.capacityBlocks = 100});
  w.Insert(Medium::BlankCdr);
  Cmd(w, kTur);  // takes the medium change
  EXPECT_EQ(Of(WriteBlocks(w, 0, 8, 1)), (Sense{5, 0x2C, 0})) << "write before mode select";
  EXPECT_EQ(Of(Cmd(w, kCloseSession)), (Sense{5, 0x2C, 0})) << "close without a track";
  EXPECT_EQ(Of(SelectPage5(w, 0x02, 0x04, 0x08)), kGood);
  EXPECT_EQ(Of(WriteBlocks(w, 0, 8, 1)), (Sense{5, 0x2C, 0}))
      << "session-at-once without cue sheet";
  EXPECT_EQ(Of(SelectPage5(w, 0x01, 0x04, 0x0A)), kGood);
  EXPECT_EQ(Of(WriteBlocks(w, 0, 8, 1)), (Sense{5, 0x64, 0})) << "Mode 2 blocks in a Mode 1 track";
  EXPECT_EQ(Of(SelectPage5(w, 0x01, 0x04, 0x08)), kGood);
  // On a blank disc the next writable address is 0, so a write starting at block 4 is refused.
  EXPECT_EQ(Of(WriteBlocks(w, 4, 8, 1)), (Sense{5, 0x21, 0x02}))
      << "not at the next writable address";
  EXPECT_EQ(Of(WriteBlocks(w, 0, 96, 1)), kGood);
  // Blocks 96 to 103 would run past block 99, the last of 100, while blocks 96 to 99 fit exactly
  // and fill the disc.
  EXPECT_EQ(Of(WriteBlocks(w, 96, 8, 2)), (Sense{5, 0x21, 0x00})) << "past the end";
  EXPECT_EQ(Of(WriteBlocks(w, 96, 4, 2)), kGood);
  EXPECT_EQ(Of(Cmd(w, kCloseSession)), kGood);
  EXPECT_TRUE(w.Finalized());
  EXPECT_EQ(w.DiscImage().size(), 100u * 2048);
  // The last write used fill 2, so the image's final byte shows that it landed at the end.
  EXPECT_EQ(w.DiscImage().back(), 2);
  // A finalized disc has no writable address left, so it gives the same answer as a misplaced
  // write.
  EXPECT_EQ(Of(WriteBlocks(w, 100, 1, 3)), (Sense{5, 0x21, 0x02})) << "finalized disc";
}

// Each block uses a fresh writer, so a page selected in one cannot carry over into the next.
TEST(WriterModel, SelectedParametersDecideTheDisc) {
  {
    MmcWriter w;
    w.Insert(Medium::BlankCdr);
    Cmd(w, kTur);
    SelectPage5(w, 0x11, 0x04, 0x08);  // test write
    EXPECT_EQ(Of(WriteBlocks(w, 0, 8, 1)), kGood);
    // A test write is accepted but stores nothing, so afterwards there is no track to close.
    EXPECT_TRUE(w.DiscImage().empty());
    EXPECT_EQ(Of(Cmd(w, kCloseSession)), (Sense{5, 0x2C, 0}));
  }
  {
    MmcWriter w;
    w.Insert(Medium::BlankCdr);
    Cmd(w, kTur);
    SelectPage5(w, 0x01, 0xC4, 0x08);  // next session allowed
    WriteBlocks(w, 0, 8, 1);
    EXPECT_EQ(Of(Cmd(w, kCloseSession)), kGood);
    // With the next session allowed, the close succeeds but leaves the disc open.
    EXPECT_FALSE(w.Finalized());
  }
  {
    // No medium is inserted, yet the answer is an invalid parameter list. So the model checks the
    // list before it looks at the medium.
    MmcWriter w;
    uint8_t list[60] = {};
    list[8] = 0x85;  // PS bit is reserved in MODE SELECT
    list[9] = 0x32;
    EXPECT_EQ(Of(Cmd(w, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataPhase::Out, list, 60)),
              (Sense{5, 0x26, 0}));
    list[8] = 0x05;
    list[1] = 58;  // mode data length is reserved too
    EXPECT_EQ(Of(Cmd(w, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataPhase::Out, list, 60)),
              (Sense{5, 0x26, 0}));
  }
}

// Byte 2 of the disc information differs per medium. Blanking succeeds only on the two CD-RW media
// and is refused with 5/30/05 on CD-R and DVD.
TEST(WriterModel, DiscInformationAndBlanking) {
  struct Case {
    Medium medium;
    uint8_t discByte2;  // erasable, last session, disc status
    Sense blank;
  } cases[] = {
      {Medium::BlankCdr, 0x00, {5, 0x30, 0x05}}, {Medium::FinalizedCdr, 0x0E, {5, 0x30, 0x05}},
      {Medium::BlankCdrw, 0x10, {0, 0, 0}},      {Medium::UsedCdrw, 0x1E, {0, 0, 0}},
      {Medium::Dvd, 0x0E, {5, 0x30, 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mmc::MediumName(c.medium));
    MmcWriter w;
    w.Insert(c.medium);
    Cmd(w, kTur);
    // Only the first 4 bytes of disc information are asked for, which is enough to reach byte 2.
    uint8_t info[4];
    EXPECT_EQ(Of(Cmd(w, {0x51, 0, 0, 0, 0, 0, 0, 0, 4, 0}, DataPhase::In, info, 4)), kGood);
    EXPECT_EQ(info[2], c.discByte2);
    EXPECT_EQ(Of(Cmd(w, {0xA1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), c.blank);
  }
  MmcWriter w;
  w.Insert(Medium::UsedCdrw);
  w.SetBlankFails(true);
  Cmd(w, kTur);
  // A blank forced to fail on erasable media reports sense key 3, not the key 5 used for refusals.
  EXPECT_EQ(Of(Cmd(w, {0xA1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), (Sense{3, 0x51, 0}));
}

TEST(WriterModel, ProfilesFollowTheMedium) {
  struct Case {
    Medium medium;
    uint16_t profile;
  } cases[] = {{Medium::None, 0},
               {Medium::BlankCdr, 9},
               {Medium::UsedCdrw, 10},
               {Medium::PressedCd, 8},
               {Medium::Dvd, 0x10}};
  for (const Case& c : cases) {
    MmcWriter w;
    w.Insert(c.medium);
    uint8_t data[8];
    // GET CONFIGURATION with 2 in byte 1 and 8 bytes allocated. The current profile sits
    // big-endian in bytes 6 and 7, and with no medium the command still succeeds with profile 0.
    EXPECT_EQ(Of(Cmd(w, {0x46, 2, 0, 0, 0, 0, 0, 0, 8, 0}, DataPhase::In, data, 8)), kGood);
    EXPECT_EQ(data[6] << 8 | data[7], c.profile) << mmc::MediumName(c.medium);
    // The data length in bytes 0 to 3 counts the bytes after it. A value above 4 covers more than
    // the rest of the header, so the profile list is included.
    EXPECT_GT(data[3], 4) << "the header counts the profile list";
  }
}

}  // namespace
