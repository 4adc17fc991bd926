// The pass-through routines against the writer model: what each returns for
// each drive state, how long the waiting loops wait, and what the user sees.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cd/io.h"
#include "cd/tests/ModelHost.h"
#include "tests/mmc/MmcWriter.h"

using mmc::Medium;
using mmc::MmcWriter;

namespace {

// Each test gets a fresh model writer registered as drive E with the model host, and a handle
// opened on it. The host records every request, sleep and message, and the tests inspect those
// records.
class Layer : public ::testing::Test {
 protected:
  Layer() {
    host.drives.push_back({'E', &writer});
    device = host.OpenDrive('E', true);
  }
  // The medium, inserted and past its medium-change report.
  void Ready(Medium m) {
    // The test unit ready goes straight to the model, not through the host. This consumes the
    // one-time medium-changed report without adding to host.requests or host.sleptMs.
    writer.Insert(m);
    uint8_t cdb[6] = {};
    writer.Execute(cdb, 6, mmc::DataPhase::None, nullptr, 0);
  }
  int TestUnitReadyCount() const {
    int n = 0;
    // The comparison adds 1 or 0, so this counts only the TEST UNIT READY requests among
    // everything the host recorded.
    for (const ScsiRequest& r : host.requests) n += r.OperationCode() == kOpTestUnitReady;
    return n;
  }

  MmcWriter writer;
  ModelHost host;
  DevHandle device;
};

// The expected numbers show one 500 ms sleep between attempts. Ready takes 2 attempts and 500 ms,
// because the first attempt only reports the medium change. Becoming ready after 3000 ms takes 8
// attempts with 7 sleeps, 3500 ms. Never ready gives up after 81 attempts, 80 × 500 = 40000 ms. No
// medium returns its code at once, without sleeping.
TEST_F(Layer, WaitUnitReadyOutcomes) {
  struct Case {
    const char* name;
    Medium medium;
    uint32_t readyAfterMs;
    bool neverReady;
    uint16_t result;
    uint64_t sleptMs;
    int attempts;
  } cases[] = {
      {"ready", Medium::BlankCdr, 0, false, 0, 500, 2},  // the medium change costs one wait
      {"becoming ready for 3 s", Medium::BlankCdr, 3000, false, 0, 3500, 8},
      {"no medium", Medium::None, 0, false, 0x3A01, 0, 1},
      {"never ready", Medium::BlankCdr, 0, true, 0x0401, 40000, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one writer and host, so the counters are reset here and each case inserts
    // its own medium.
    host.requests.clear();
    host.sleptMs = 0;
    writer.Insert(c.medium, c.readyAfterMs);
    writer.SetNeverReady(c.neverReady);
    EXPECT_EQ(WaitUnitReady(device), c.result);
    EXPECT_EQ(host.sleptMs, c.sleptMs);
    EXPECT_EQ(TestUnitReadyCount(), c.attempts);
  }
}

TEST_F(Layer, FailedCallIsNeverReady) {
  Ready(Medium::BlankCdr);
  // A transport failure is not retried: the call returns kAscNotReadyNoCause without any sleep.
  host.drives[0].transportError = 1117;  // I/O device error
  EXPECT_EQ(WaitUnitReady(device), kAscNotReadyNoCause);
  EXPECT_EQ(host.sleptMs, 0u);
}

TEST_F(Layer, ProfilesAndEmptiness) {
  struct Case {
    Medium medium;
    uint16_t profile;
    bool empty;
  } cases[] = {
      {Medium::BlankCdr, 0x0009, true},  {Medium::FinalizedCdr, 0x0009, false},
      {Medium::BlankCdrw, 0x000A, true}, {Medium::UsedCdrw, 0x000A, false},
      {Medium::Dvd, 0x0010, false},      {Medium::PressedCd, 0x0008, false},
      {Medium::None, 0x0000, true},  // READ DISC INFORMATION fails: taken as empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mmc::MediumName(c.medium));
    Ready(c.medium);
    EXPECT_EQ(GetCurrentProfile(device), c.profile);
    EXPECT_EQ(IsDiscEmpty(device), c.empty);
  }
  // When the pass-through itself fails, the profile falls back to 0x000A and the disc counts as
  // empty.
  host.drives[0].transportError = 31;
  EXPECT_EQ(GetCurrentProfile(device), 0x000A) << "a failed GET CONFIGURATION means CD-RW";
  EXPECT_TRUE(IsDiscEmpty(device));
}

TEST_F(Layer, ReadCapacity) {
  Ready(Medium::UsedCdrw);
  uint32_t last = 12345;
  // The model's used CD-RW holds 300 blocks. The last block address is 299, and the result is the
  // byte size, (299 + 1) × 2048.
  EXPECT_EQ(ReadCapacity(device, &last), 300u * 2048);
  EXPECT_EQ(last, 299u);
  writer.Insert(Medium::None);
  last = 12345;
  EXPECT_EQ(ReadCapacity(device, &last), 0u);
  EXPECT_EQ(last, 12345u) << "kept on failure";
}

TEST_F(Layer, WriteParametersMakeAClosedMode1Track) {
  Ready(Medium::BlankCdr);
  std::vector<uint8_t> data(5 * 2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The model refuses WRITE until a write parameters page has been selected. This shows that
  // SetWriteParameters is what enables writing.
  EXPECT_FALSE(Write10(device, 0, data.data(), 2048)) << "refused before the write parameters";
  ASSERT_TRUE(SetWriteParameters(device));
  uint32_t moved = 0;
  ASSERT_TRUE(Write10(device, 0, data.data(), static_cast<uint32_t>(data.size()), &moved));
  EXPECT_EQ(moved, data.size());
  ASSERT_TRUE(SynchronizeCache(device));
  ASSERT_TRUE(CloseSession(device));
  EXPECT_TRUE(writer.Finalized()) << "no next session";
  EXPECT_EQ(writer.DiscImage(), data) << "real write, not a test write";
  // Even the WRITE refused above for the drive's state leaves this count at zero. So zero means
  // every command block the layer built was well formed.
  EXPECT_EQ(writer.Stats().refused, 0u);
}

TEST_F(Layer, WriteOfAPartialSectorAsksForWholeBlocks) {
  Ready(Medium::BlankCdr);
  ASSERT_TRUE(SetWriteParameters(device));
  std::vector<uint8_t> data(10000, 0x5A);
  host.requests.clear();
  // 10000 bytes round up to 5 blocks of 2048 in the command block, while the transfer length stays
  // at the caller's 10000 bytes. The LBA, 3, goes big-endian into bytes 2 to 5.
  Write10(device, 3, data.data(), 10000);
  ASSERT_EQ(host.requests.size(), 1u);
  const ScsiRequest& r = host.requests[0];
  EXPECT_EQ(ReadBigEndian(&r.cdb[7], 2), 5u);
  EXPECT_EQ(ReadBigEndian(&r.cdb[2], 4), 3u);
  EXPECT_EQ(r.transferLength, 10000u);
}

TEST_F(Layer, CloseSessionWaitsOutANotReadyDrive) {
  Ready(Medium::BlankCdr);
  ASSERT_TRUE(SetWriteParameters(device));
  std::vector<uint8_t> data(2048);
  ASSERT_TRUE(Write10(device, 0, data.data(), 2048));
  writer.SetCloseBusyCount(3);
  host.sleptMs = 0;
  EXPECT_TRUE(CloseSession(device));
  // Each close attempt costs one 1000 ms sleep: three busy answers plus the successful attempt
  // make 4 attempts, 4000 ms.
  EXPECT_EQ(host.sleptMs, 4000u);

  Ready(Medium::BlankCdr);  // nothing written: refused at once, no retry
  host.sleptMs = 0;
  EXPECT_FALSE(CloseSession(device));
  // A refusal ends the loop after its first attempt, so only one 1000 ms sleep is charged.
  EXPECT_EQ(host.sleptMs, 1000u);

  Ready(Medium::BlankCdr);
  ASSERT_TRUE(SetWriteParameters(device));
  ASSERT_TRUE(Write10(device, 0, data.data(), 2048));
  writer.SetCloseBusyCount(100);  // busy for good: 21 attempts
  host.sleptMs = 0;
  EXPECT_FALSE(CloseSession(device));
  // With the drive busy past the retry limit, the loop stops at 21 attempts, 21000 ms, and reports
  // failure.
  EXPECT_EQ(host.sleptMs, 21000u);
}

TEST_F(Layer, SmallCommandsAndCapabilities) {
  Ready(Medium::BlankCdrw);
  EXPECT_TRUE(SetMaximumCdSpeed(device));
  EXPECT_TRUE(SendOpc(device));
  EXPECT_TRUE(PreventRemoval(device, true));
  EXPECT_TRUE(writer.Locked());
  EXPECT_TRUE(PreventRemoval(device, false));
  EXPECT_FALSE(writer.Locked());
  EXPECT_TRUE(BlankMinimal(device));
  uint8_t caps[12];
  EXPECT_TRUE(ModeSense10(kPageCapabilities, device, caps, sizeof caps));
  EXPECT_TRUE(CapabilitiesCanWriteCd(caps));
  Ready(Medium::FinalizedCdr);
  EXPECT_FALSE(BlankMinimal(device)) << "a CD-R cannot be erased";
  // The failed erase on the CD-R was a state refusal, not a malformed command, so the refused
  // count stays zero.
  EXPECT_EQ(writer.Stats().refused, 0u);
}

TEST_F(Layer, MessagesOnlyInVerboseMode) {
  writer.Insert(Medium::None);
  host.verbose = false;
  EXPECT_EQ(WaitUnitReady(device), 0x3A01);
  host.drives[0].transportError = 5;
  ScsiRequest r;
  CdbTestUnitReady(r);
  EXPECT_EQ(SendScsiCommand(r, device), 5);
  // Without verbose mode, neither the no-medium result nor the transport failure reaches the user.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(host.reportedErrors.empty());

  host.verbose = true;
  EXPECT_EQ(SendScsiCommand(r, device), 5);
  ASSERT_EQ(host.reportedErrors.size(), 1u);
  // SendScsiCommand returns the transport's own error code, and the report names the call and the
  // code.
  EXPECT_EQ(host.reportedErrors[0], "DeviceIoControl/SCSI pass-through command failed/5");
  host.drives[0].transportError = 0;
  // Here the transport succeeds but the drive answers CHECK CONDITION. The result is -1 and a
  // warning box that shows the opcode, the status, and the sense key with its additional code and
  // qualifier.
  EXPECT_EQ(SendScsiCommand(r, device), -1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Target error trying to execute a SCSI pass through command: Cmd: 0x00, Check "
            "Condition (02-3A01).");
  EXPECT_EQ(host.boxes[0].caption, "Error");
  EXPECT_EQ(host.boxes[0].type, kBoxIconWarning);

  Ready(Medium::BlankCdr);
  GetCurrentProfile(device);
  // Verbose mode also shows informational messages, such as the profile that GetCurrentProfile
  // just read.
  EXPECT_EQ(host.boxes.back().text, "Current profile: 0x0009");
  EXPECT_EQ(host.boxes.back().caption, "Verbose message");
}

TEST_F(Layer, DataFromTheDeviceStartsFromZeros) {
  Ready(Medium::BlankCdr);
  uint8_t buffer[60];
  std::memset(buffer, 0xEE, sizeof buffer);
  ScsiRequest r;
  CdbModeSense10(r, kPageCapabilities, buffer, 40);
  host.drives[0].transportError = 5;  // nothing comes back at all
  // The layer clears the data buffer before sending, so the caller sees zeros even when nothing
  // comes back. The clearing covers only the 40 bytes the command asked for, so byte 40 keeps its
  // 0xEE.
  SendScsiCommand(r, device);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[40], 0xEE);
}

}  // namespace
