// The burn sequence on the writer model: every outcome of the media checks,
// erasing, writing and closing, what the user is asked and told, the progress
// the dialog sees, and the drive's lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cd/BurnSequence.h"
#include "cd/tests/ModelHost.h"
#include "tests/mmc/MmcWriter.h"

using mmc::Medium;
using mmc::MmcWriter;

namespace {

// These texts are compared verbatim, prefixed with their box captions, by the scenarios below.
const char kInsert[] = "Please insert CD-R or CD-RW media in the drive then press OK to continue.";
const char kUnusable[] =
    "The disc inserted in the drive is not blank and cannot be erased. Insert another disc and "
    "click OK to try again.";
const char kSuccess[] = "The BIOS Update were successfully copied to the CD.";

// Deterministic pseudo-random bytes from a linear congruential step seeded with 12345, taking bits
// 16 to 23 of each state, so equal sizes give equal data and disc contents can be compared with
// the image.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  return data;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& data) {
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

// writer is declared before host, so the model exists when host registers drive E as pointing at
// it and outlives host, whose destructor restores the previous CD host.
struct Burn {
  MmcWriter writer;
  ModelHost host;
  BurnThreadParams params{};
  // Stays 2 until Run stores what BurnThread returned.
  unsigned result = 2;

  explicit Burn(mmc::WriterConfig config = {}) : writer(std::move(config)) {
    host.drives.push_back({'E', &writer});
  }
  unsigned Run(const std::string& imagePath) {
    // Owner 0xB0 is only a non-null value; ModelHost ignores owners. The device starts null, and
    // imagePath's buffer must outlive the call, which it does as the caller's string.
    params = {reinterpret_cast<void*>(0xB0), nullptr, 'E', imagePath.c_str()};
    result = BurnThread(&params);
    return result;
  }
  // Formats each box as "caption: text" to match the expectations in the scenarios.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const RecordedBox& b : host.boxes) out.push_back(b.caption + ": " + b.text);
    return out;
  }
  // Posts that only move the percentage are left out.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const RecordedPost& p : host.posts)
      if (!p.status.empty()) out.push_back(p.status);
    return out;
  }
};

// Checks that hold after any burn: BurnDone posted once and last, the drive
// unlocked when it was locked, and no command the drive had to refuse.
void CheckEnding(const Burn& b) {
  // Without any post the remaining checks would read past the end, so this one stops the helper.
  ASSERT_FALSE(b.host.posts.empty());
  EXPECT_EQ(b.host.posts.back().percent, -1) << "BurnDone comes last";
  int done = 0;
  for (const RecordedPost& p : b.host.posts) done += p.percent == -1;
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(b.writer.Locked());
  // Equal counts mean every PREVENT was matched by an ALLOW.
  EXPECT_EQ(b.writer.Stats().locks, b.writer.Stats().unlocks);
  EXPECT_EQ(b.writer.Stats().refused, 0u);
}

// One burn: setup prepares the medium, answer replies to boxes, and the rest is what the burn must
// return, show and lock.
struct Scenario {
  const char* name;
  std::function<void(MmcWriter&)> setup;
  // The user's answer to each question; may change the medium first.
  std::function<int(const RecordedBox&, MmcWriter&)> answer;
  unsigned result;
  std::vector<std::string> boxes;
  bool locked;  // the drive was locked during the burn
};

// Cancel ends the burn at its first question.
int Cancel(const RecordedBox&, MmcWriter&) { return kAnswerCancel; }

// Answers OK to a question after putting medium m in the drive.
std::function<int(const RecordedBox&, MmcWriter&)> InsertThenOk(Medium m,
                                                                uint32_t readyAfterMs = 0) {
  // Only boxes with OK/Cancel buttons are questions that get the new medium; other boxes are
  // answered OK as they are. With readyAfterMs the medium keeps reporting becoming ready for that
  // long.
  return [=](const RecordedBox& box, MmcWriter& w) {
    if (box.type & kBoxOkCancel) w.Insert(m, readyAfterMs);
    return kAnswerOk;
  };
}

// Each scenario runs on a fresh writer model and host against the same image, then CheckEnding
// applies to all of them.
TEST(BurnSequence, EdgeCases) {
  const std::string ok = "Success!: " + std::string(kSuccess);
  const std::string notReady = "Error: The CD drive is not ready; cannot continue.";
  const Scenario scenarios[] = {
      {"blank CD-R", [](MmcWriter& w) { w.Insert(Medium::BlankCdr); }, nullptr, 1, {ok}, true},
      {"blank CD-RW", [](MmcWriter& w) { w.Insert(Medium::BlankCdrw); }, nullptr, 1, {ok}, true},
      {"DVD, then a CD-R",
       [](MmcWriter& w) { w.Insert(Medium::Dvd); },
       InsertThenOk(Medium::BlankCdr),
       1,
       {std::string("Unsupported media: ") + kInsert, ok},
       true},
      {"pressed CD, cancelled",
       [](MmcWriter& w) { w.Insert(Medium::PressedCd); },
       Cancel,
       0,
       {std::string("Unsupported media: ") + kInsert},
       false},
      {"open tray, then a CD-R that takes 4 s",
       [](MmcWriter& w) { w.OpenTray(); },
       InsertThenOk(Medium::BlankCdr, 4000),
       1,
       {std::string("Media Problem: ") + kInsert, ok},
       true},
      {"empty drive, cancelled",
       [](MmcWriter& w) { w.Insert(Medium::None); },
       Cancel,
       0,
       {std::string("Media Problem: ") + kInsert},
       false},
      {"finalized CD-R, cancelled",
       [](MmcWriter& w) { w.Insert(Medium::FinalizedCdr); },
       Cancel,
       0,
       {std::string("Media Unusable: ") + kUnusable},
       false},
      {"finalized CD-R, then a blank one",
       [](MmcWriter& w) { w.Insert(Medium::FinalizedCdr); },
       InsertThenOk(Medium::BlankCdr),
       1,
       {std::string("Media Unusable: ") + kUnusable, ok},
       true},
      {"used CD-RW is erased",
       [](MmcWriter& w) { w.Insert(Medium::UsedCdrw); },
       nullptr,
       1,
       {ok},
       true},
      {"used CD-RW that will not erase",
       [](MmcWriter& w) {
         w.Insert(Medium::UsedCdrw);
         // Erasing fails after the drive was locked, so locked is true although the burn fails.
         w.SetBlankFails(true);
       },
       nullptr,
       0,
       {"Error: Failed to erase the CD."},
       true},
      {"never ready",
       [](MmcWriter& w) {
         w.Insert(Medium::BlankCdr);
         // The drive never turns ready, so the burn stops before locking and shows only the
         // not-ready error.
         w.SetNeverReady(true);
       },
       nullptr,
       0,
       {notReady},
       false},
      {"becoming ready for 10 s",
       [](MmcWriter& w) { w.Insert(Medium::BlankCdr, 10000); },
       nullptr,
       1,
       {ok},
       true},
      {"close waits for a busy drive",
       [](MmcWriter& w) {
         w.Insert(Medium::BlankCdr);
         // Four refusals stay well within CloseSession's 21 attempts, so the burn still succeeds.
         w.SetCloseBusyCount(4);
       },
       nullptr,
       1,
       {ok},
       true},
      {"disc too small for the image",
       [](MmcWriter& w) { w.Insert(Medium::BlankCdr); },
       nullptr,
       0,
       {"Error: Failed to copy the BIOS Update to the CD."},
       true},
  };
  // 100 * 2048 + 6144 = 210944 bytes, or 103 sectors of 2048; the too-small disc has 64 blocks.
  const std::vector<uint8_t> image = Pattern(100 * 2048 + 6144);
  const std::string path = WriteFile("burn-edge.iso", image);
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    mmc::WriterConfig config;
    // Only this scenario changes the writer configuration, and it is picked by its exact name.
    if (std::string(s.name) == "disc too small for the image") config.capacityBlocks = 64;
    Burn b(config);
    s.setup(b.writer);
    if (s.answer) {
      // The lambda holds s and b by reference; both live until the run ends.
      b.host.answer = [&](const RecordedBox& box) { return s.answer(box, b.writer); };
    }
    EXPECT_EQ(b.Run(path), s.result);
    EXPECT_EQ(b.Boxes(), s.boxes);
    EXPECT_EQ(b.writer.Stats().locks > 0, s.locked);
    CheckEnding(b);
    // Success means the disc equals the image, is finalized and the dialog window was hidden; on
    // failure the window stays shown.
    if (s.result == 1) {
      EXPECT_EQ(b.writer.DiscImage(), image);
      EXPECT_TRUE(b.writer.Finalized());
      EXPECT_TRUE(b.host.hidden);
    } else {
      EXPECT_FALSE(b.host.hidden);
    }
  }
}

// A used CD-RW makes the erase step appear in the status list.
TEST(BurnSequence, StepsAndProgressOfASuccessfulBurn) {
  Burn b;
  b.writer.Insert(Medium::UsedCdrw);
  // 40 * 16384 + 3 * 2048 = 661504 bytes: 40 full 16 KB writes and one of 6 KB, hence 41 copy
  // posts.
  const std::vector<uint8_t> image = Pattern(40 * 16384 + 3 * 2048);
  ASSERT_EQ(b.Run(WriteFile("burn-steps.iso", image)), 1u);
  EXPECT_EQ(b.Statuses(),
            (std::vector<std::string>{
                " Waiting for the drive to become ready...", " Blank check...",
                " Waiting for the drive to become ready...", " Setting CD write speed...",
                " Sending OPC information...", " Erasing the CD...", " Setting write parameters...",
                " Copying files...", " Waiting to write all data to the media...",
                " Closing the CD...", " Verifying..."}));
  const std::vector<int> p = b.host.Percentages();
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 4), (std::vector<int>{5, 10, 30, 35}));
  EXPECT_EQ(p.back(), 100);
  // One post per 16 KB block: 35 for the first, rising to 84 for the last.
  const std::vector<int> copy(p.begin() + 4, p.end() - 1);
  ASSERT_EQ(copy.size(), 41u);
  EXPECT_EQ(copy.front(), 35);
  EXPECT_EQ(copy.back(), 84);
  for (size_t i = 1; i < copy.size(); ++i) EXPECT_GE(copy[i], copy[i - 1]);
  EXPECT_EQ(b.writer.Stats().blanks, 1u);
  EXPECT_EQ(b.writer.DiscImage(), image);
}

// The closed disc is read back in the blocks it was written in; a disc that did not keep what
// was written fails with the first differing sector, and no success is reported.
TEST(BurnSequence, TheDiscIsReadBackAndADifferenceNamesItsSector) {
  mmc::WriterConfig config;
  // 5 * 16384 + 3 * 2048 + 7 = 88071, and 88071 / 2048 = 43 with remainder 7, so byte 7 of sector
  // 43.
  config.corruptByte = 5 * 16384 + 3 * 2048 + 7;  // in sector 43
  Burn b(config);
  b.writer.Insert(Medium::BlankCdr);
  EXPECT_EQ(b.Run(WriteFile("burn-verify.iso", Pattern(40 * 16384))), 0u);
  EXPECT_EQ(b.Boxes(), (std::vector<std::string>{
                           "Error: Failed to verify the CD. The data read back differs from the "
                           "image at sector 43."}));
  // Reading back comes after closing, so the disc is finalized even though the burn fails.
  EXPECT_TRUE(b.writer.Finalized());
  EXPECT_FALSE(b.host.hidden);
  CheckEnding(b);
}

TEST(BurnSequence, FiguresPerBurn) {
  Burn b;
  b.writer.Insert(Medium::BlankCdr);
  // 3 MiB = 3145728 bytes, which is 192 writes of 16384.
  const uint64_t size = 3u << 20;  // a 3 MiB image
  ASSERT_EQ(b.Run(WriteFile("burn-figures.iso", Pattern(size))), 1u);
  const mmc::Counters& c = b.writer.Stats();
  EXPECT_EQ(c.largestWrite, 16384u);
  EXPECT_EQ(c.writeCommands, size / 16384);
  EXPECT_EQ(c.bytesOut, size + 60) << "the image and one write parameters page";
  ::testing::Test::RecordProperty("scsi_commands", static_cast<int>(c.commands));
  ::testing::Test::RecordProperty("bytes_to_drive", std::to_string(c.bytesOut));
  ::testing::Test::RecordProperty("bytes_from_drive", std::to_string(c.bytesIn));
  std::printf(
      "burn of %llu bytes: %llu SCSI commands (%llu writes of at most %u bytes), "
      "%llu bytes to the drive, %llu bytes from it\n",
      static_cast<unsigned long long>(size), static_cast<unsigned long long>(c.commands),
      static_cast<unsigned long long>(c.writeCommands), c.largestWrite,
      static_cast<unsigned long long>(c.bytesOut), static_cast<unsigned long long>(c.bytesIn));
}

// Opening the drive fails before any box or lock, and the device stays null; a missing image fails
// only after the drive was locked.
TEST(BurnSequence, FailuresBeforeTheDriveIsLocked) {
  {
    Burn b;
    b.host.drives[0].openFails = true;
    EXPECT_EQ(b.Run(WriteFile("burn-x.iso", Pattern(2048))), 0u);
    EXPECT_EQ(b.host.reportedErrors, (std::vector<std::string>{"Opening the CD ROM drive"}));
    EXPECT_TRUE(b.host.boxes.empty());
    EXPECT_EQ(b.params.device, nullptr);
    CheckEnding(b);
  }
  {
    Burn b;
    b.writer.Insert(Medium::BlankCdr);
    EXPECT_EQ(b.Run(::testing::TempDir() + "no-such-image.iso"), 0u);
    EXPECT_EQ(b.host.reportedErrors,
              (std::vector<std::string>{"Opening the image file for reading"}));
    EXPECT_EQ(b.Boxes(),
              (std::vector<std::string>{"Error: Failed to copy the BIOS Update to the CD."}));
    EXPECT_GT(b.writer.Stats().locks, 0u);
    CheckEnding(b);
  }
}

TEST(BurnSequence, EmptyImageClosesNothing) {
  // Nothing to write: the copy succeeds at once and closing a session with no
  // track is refused by the drive.
  Burn b;
  b.writer.Insert(Medium::BlankCdr);
  // An empty image writes nothing, and closing fails because the session has no track.
  EXPECT_EQ(b.Run(WriteFile("burn-empty.iso", {})), 0u);
  EXPECT_EQ(b.Boxes(),
            (std::vector<std::string>{"Error: Cannot create the CD. Failed to close the CD."}));
  CheckEnding(b);
}

TEST(BurnSequence, VerboseOnlyWarnings) {
  // The drive's medium-change report and the profile notice show only in
  // verbose mode, and neither stops the burn.
  for (bool verbose : {false, true}) {
    Burn b;
    b.writer.Insert(Medium::BlankCdr);
    b.host.verbose = verbose;
    b.Run(WriteFile("burn-v.iso", Pattern(4096)));
    bool sawTargetError = false;
    for (const RecordedBox& box : b.host.boxes)
      sawTargetError |= box.text.rfind("Target error", 0) == 0;
    // The medium change on the first TEST UNIT READY is a target error.
    EXPECT_EQ(sawTargetError, verbose);
    // The text comes from GetCurrentProfile's "Current profile: 0x%04X" format.
    EXPECT_EQ(b.host.SawBox("Current profile: 0x0009"), verbose);
    EXPECT_EQ(b.result, 1u);
  }
}

// D is a writer, F lacks both CD write capabilities, G cannot be opened and H has no writer model,
// so only D is listed.
TEST(EnumerateCdWriters, ListsWritersOnly) {
  MmcWriter writer;
  MmcWriter reader({.vendor = "READER", .writesCdr = false, .writesCdrw = false});
  MmcWriter unopenable;
  ModelHost host;
  host.drives.push_back({'D', &writer});
  host.drives.push_back({'F', &reader});
  host.drives.push_back({'G', &unopenable, kDriveTypeCdrom, /*openFails=*/true});
  host.drives.push_back({'H', nullptr, 2});  // removable disk
  std::vector<std::string> entries;
  auto collect = [](void* context, const char* entry) {
    static_cast<std::vector<std::string>*>(context)->push_back(entry);
  };
  EXPECT_EQ(EnumerateCdWriters(collect, &entries), 1);
  // The vendor and product come from the default writer configuration through
  // QueryStorageDescriptor.
  EXPECT_EQ(entries, (std::vector<std::string>{"(D:) ACME DiscWriter 52X"}));
  // Without a callback the writers are still counted.
  EXPECT_EQ(EnumerateCdWriters(), 1);
  EXPECT_EQ(host.openDrives, 0) << "every drive opened is closed";
}

// A real ISO 9660 image burned and read back from the disc image.
TEST(BurnSequence, IsoBurnsByteForByte) {
  const std::string dir = ::testing::TempDir() + "burn-iso/";
  const std::string iso = ::testing::TempDir() + "burn-real.iso";
  const std::string disc = ::testing::TempDir() + "burn-disc.img";
  // Recreates the source directory so files from an earlier run do not end up in the image.
  std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
  WriteFile("burn-iso/FLASH.BIN", Pattern(300000));
  WriteFile("burn-iso/README.TXT", {'h', 'i', '\n'});
  if (std::system(("xorriso -as mkisofs -quiet -V UPDATE -o " + iso + " " + dir + " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "xorriso is not available";
  std::ifstream in(iso, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  // A whole number of 2048-byte sectors lets the image be written without padding.
  ASSERT_EQ(image.size() % 2048, 0u);

  Burn b;
  b.writer.Insert(Medium::BlankCdr);
  ASSERT_EQ(b.Run(iso), 1u);
  ASSERT_EQ(b.writer.DiscImage(), image);
  // Written to the disc path used by isoinfo below.
  WriteFile("burn-disc.img", b.writer.DiscImage());
  const std::string listing = ::testing::TempDir() + "burn-disc.txt";
  ASSERT_EQ(std::system(("isoinfo -f -i " + disc + " > " + listing).c_str()), 0);
  std::ifstream list(listing);
  const std::string files((std::istreambuf_iterator<char>(list)), {});
  EXPECT_NE(files.find("FLASH.BIN"), std::string::npos) << files;
  EXPECT_NE(files.find("README.TXT"), std::string::npos) << files;
}

}  // namespace
