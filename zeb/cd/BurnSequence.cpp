/*
 * Runs a CD burn on a worker thread through a CdHost, which supplies the drive, the image file,
 * message boxes and the posts to the owner window. BurnThread prepares the drive with the medium
 * and blank checks and then locks it. BurnLocked sets speed and OPC, erases a used disc, then runs
 * kWriteStages in order and stops at the first failure. Once the drive is locked it is unlocked
 * again on every path, and BurnDone is posted on every path. p.device holds the opened drive for
 * the owner to close. EnumerateCdWriters is separate: it lists drives that can write CDs through a
 * callback.
 */
#include "BurnSequence.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "CdHost.h"
#include "io.h"

namespace {

constexpr uint32_t kDescriptorSize = 168;

const char kInsertMedia[] =
    "Please insert CD-R or CD-RW media in the drive then press OK to continue.";
const char kNotReady[] = "The CD drive is not ready; cannot continue.";
const char kNotErasable[] =
    "The disc inserted in the drive is not blank and cannot be erased. Insert another disc and "
    "click OK to try again.";

const char kStatusWaiting[] = " Waiting for the drive to become ready...";
const char kStatusBlankCheck[] = " Blank check...";
const char kStatusSpeed[] = " Setting CD write speed...";
const char kStatusOpc[] = " Sending OPC information...";
const char kStatusErasing[] = " Erasing the CD...";
const char kStatusWriteParameters[] = " Setting write parameters...";
const char kStatusCopying[] = " Copying files...";
const char kStatusSync[] = " Waiting to write all data to the media...";
const char kStatusClosing[] = " Closing the CD...";
const char kStatusVerifying[] = " Verifying...";

enum class Check { Passed, Ended };

// Step 3: waits for a CD-R or CD-RW, asking the user while the drive holds
// something else or nothing.
Check MediumCheck(CdHost& host, BurnThreadParams& p) {
  for (;;) {
    // Only bits 8 to 15 of WaitUnitReady's result are used. 0 goes on to the profile check, 0x30
    // and 0x3A ask for other media, and any other value ends with kNotReady; the loop repeats
    // until the profile is CD-R or CD-RW or Cancel is pressed.
    const uint8_t code = static_cast<uint8_t>(WaitUnitReady(p.device) >> 8);
    const char* caption = nullptr;
    if (code == 0) {
      const uint16_t profile = GetCurrentProfile(p.device);
      if (profile == kProfileCdr || profile == kProfileCdrw) return Check::Passed;
      caption = "Unsupported media";
    } else if (code == 0x30 || code == 0x3A) {
      caption = "Media Problem";
    } else {
      host.Box(p.owner, kNotReady, "Error", kBoxIconWarning);
      return Check::Ended;
    }
    if (host.Box(p.owner, kInsertMedia, caption, kBoxOkCancel | kBoxIconWarning) != kAnswerOk)
      return Check::Ended;
  }
}

// Step 4: a disc that holds data must at least be erasable.
Check BlankCheck(CdHost& host, BurnThreadParams& p) {
  for (;;) {
    if (IsDiscEmpty(p.device)) return Check::Passed;
    uint8_t info[4];
    // A disc whose information cannot be read is let through as well. BurnLocked then erases any
    // non-empty disc and stops if it stays non-empty.
    if (!ReadDiscInformation(p.device, info) || DiscErasable(info)) return Check::Passed;
    if (host.Box(p.owner, kNotErasable, "Media Unusable", kBoxOkCancel | kBoxIconWarning) !=
        kAnswerOk)
      return Check::Ended;
  }
}

// Step 12: the image's sectors from block 0 on, 16 KB per command.
bool WriteImage(CdHost& host, BurnThreadParams& p) {
  void* image = host.OpenImage(p.imagePath);
  if (!image) {
    host.ReportLastError(p.owner, "Opening the image file for reading", "Error");
    return false;
  }
  uint8_t* buffer = new (std::nothrow) uint8_t[kBurnBlockSize];
  if (!buffer) {
    host.CloseImage(image);
    host.ReportLastError(p.owner, "Copy buffer memory allocation", "Error");
    return false;
  }
  const uint64_t size = host.ImageSize(image);
  uint64_t remaining = size;
  bool ok = true;
  while (remaining > 0) {
    host.PostBurnStatus(p.owner, CopyProgress(size, remaining), nullptr);
    // The last block may be shorter: a 40,000-byte image with 16 KB blocks is written as 16384,
    // 16384 and 7232 bytes.
    const uint32_t block =
        static_cast<uint32_t>(remaining < kBurnBlockSize ? remaining : kBurnBlockSize);
    uint32_t read = 0;
    if (!host.ReadImage(image, buffer, block, &read) || read != block) {
      host.ReportLastError(p.owner, "A read of the image file", "Error");
      ok = false;
      break;
    }
    // The start address is the byte offset divided by kCdSectorSize, so each block follows the
    // previous one on the disc.
    const uint32_t lba = static_cast<uint32_t>((size - remaining) / kCdSectorSize);
    uint32_t written = 0;
    // A write failure returns false without a message; the copy stage's failure text in
    // kWriteStages reports it.
    if (!Write10(p.device, lba, buffer, block, &written) || written < block) {
      ok = false;
      break;
    }
    remaining -= block;
  }
  host.CloseImage(image);
  delete[] buffer;
  return ok;
}

// After closing: the track read back in the blocks it was written in and compared with the
// image. A difference names the first sector that differs; the failure is reported here.
bool VerifyImage(CdHost& host, BurnThreadParams& p) {
  void* image = host.OpenImage(p.imagePath);
  if (!image) {
    host.ReportLastError(p.owner, "Opening the image file for reading", "Error");
    return false;
  }
  uint8_t* expected = new (std::nothrow) uint8_t[kBurnBlockSize];
  uint8_t* actual = new (std::nothrow) uint8_t[kBurnBlockSize];
  if (!expected || !actual) {
    delete[] expected;
    delete[] actual;
    host.CloseImage(image);
    host.ReportLastError(p.owner, "Copy buffer memory allocation", "Error");
    return false;
  }
  const uint64_t size = host.ImageSize(image);
  uint64_t remaining = size;
  char failure[128] = "";
  while (remaining > 0 && failure[0] == '\0') {
    const uint32_t block =
        static_cast<uint32_t>(remaining < kBurnBlockSize ? remaining : kBurnBlockSize);
    const uint32_t lba = static_cast<uint32_t>((size - remaining) / kCdSectorSize);
    uint32_t got = 0;
    if (!host.ReadImage(image, expected, block, &got) || got != block) {
      std::snprintf(failure, sizeof failure, "Failed to verify the CD. A read of the image file failed.");
    } else if (!Read10(p.device, lba, actual, block, &got) || got < block) {
      std::snprintf(failure, sizeof failure,
                    "Failed to verify the CD. The disc could not be read at sector %lu.",
                    static_cast<unsigned long>(lba));
    } else if (std::memcmp(expected, actual, block) != 0) {
      uint32_t at = 0;
      while (expected[at] == actual[at]) ++at;
      std::snprintf(failure, sizeof failure,
                    "Failed to verify the CD. The data read back differs from the image at "
                    "sector %lu.",
                    static_cast<unsigned long>(lba + at / kCdSectorSize));
    }
    remaining -= block;
  }
  host.CloseImage(image);
  delete[] expected;
  delete[] actual;
  if (failure[0] == '\0') return true;
  // Verify reports its own failure here, which is why its kWriteStages entry has no failure text.
  host.Box(p.owner, failure, "Error", kBoxIconWarning);
  return false;
}

void WarnVerbose(CdHost& host, void* owner, const char* text) {
  if (host.Verbose()) host.Box(owner, text, "Error", kBoxIconWarning);
}

}  // namespace

int CopyProgress(uint64_t size, uint64_t remaining) {
  // An empty image counts as the copy's start. With size 100 and remaining 25, this gives
  // kProgressCopyStart + 75 * kProgressCopySpan / 100. Multiplying before dividing keeps small
  // steps from being lost.
  if (size == 0) return kProgressCopyStart;
  return kProgressCopyStart + static_cast<int>((size - remaining) * kProgressCopySpan / size);
}

int EnumerateCdWriters(WriterCallback callback, void* context) {
  CdHost& host = CurrentCdHost();
  const uint32_t drives = host.LogicalDrives();
  int found = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Bit 0 of the logical-drive mask stands for A, so letter - 'A' selects each drive's bit.
    if (!(drives & (1u << (letter - 'A')))) continue;
    if (host.DriveType(letter) != kDriveTypeCdrom) continue;
    // Opened with true here and false in PrepareDrive. Each opened drive is closed before the next
    // letter, whether or not it can write.
    DevHandle device = host.OpenDrive(letter, true);
    if (!device) continue;
    uint8_t caps[12];
    if (ModeSense10(kPageCapabilities, device, caps, sizeof caps) && CapabilitiesCanWriteCd(caps)) {
      uint8_t descriptor[kDescriptorSize] = {};
      // When the storage descriptor cannot be read, FormatWriterEntry gets nullptr in its place.
      const bool described = host.QueryStorageDescriptor(device, descriptor, sizeof descriptor);
      char entry[64];
      FormatWriterEntry(letter, described ? descriptor : nullptr, sizeof descriptor, entry);
      // found counts writers even without a callback; BurnCD uses a count of zero to end its
      // dialog.
      ++found;
      if (callback) callback(context, entry);
    }
    host.CloseDrive(device);
  }
  return found;
}

namespace {

bool StageWriteParameters(CdHost&, BurnThreadParams& p) { return SetWriteParameters(p.device); }
bool StageCopy(CdHost& host, BurnThreadParams& p) { return WriteImage(host, p); }
bool StageSynchronize(CdHost&, BurnThreadParams& p) { return SynchronizeCache(p.device); }
bool StageClose(CdHost&, BurnThreadParams& p) { return CloseSession(p.device); }
bool StageVerify(CdHost& host, BurnThreadParams& p) { return VerifyImage(host, p); }

// Steps 11 to 14: each posts its progress (0: unchanged) and status, runs,
// and on failure ends the burn with its text.
struct WriteStage {
  int percent;
  const char* status;
  bool (*run)(CdHost&, BurnThreadParams&);
  const char* failure;  // null: the stage reports its own failure
};

// Order matters: parameters before data, the cache synchronized before the session is closed, and
// verify last on the closed disc. A percent of 0 leaves the bar where the copy left it.
constexpr WriteStage kWriteStages[] = {
    {kProgressWriteParameters, kStatusWriteParameters, StageWriteParameters,
     "Cannot create the CD. Failed to set the write parameters."},
    {kProgressCopyStart, kStatusCopying, StageCopy, "Failed to copy the BIOS Update to the CD."},
    {0, kStatusSync, StageSynchronize,
     "Cannot create the CD. Failed to write all data to the media."},
    {0, kStatusClosing, StageClose, "Cannot create the CD. Failed to close the CD."},
    {0, kStatusVerifying, StageVerify, nullptr},
};

// Steps 1 to 5: the drive opened, holding a usable disc, ready.
bool PrepareDrive(CdHost& host, BurnThreadParams& p) {
  p.device = host.OpenDrive(p.driveLetter, false);
  if (!p.device) {
    host.ReportLastError(p.owner, "Opening the CD ROM drive", "Error");
    return false;
  }
  host.PostBurnStatus(p.owner, 0, kStatusWaiting);
  if (MediumCheck(host, p) == Check::Ended) return false;
  host.PostBurnStatus(p.owner, 0, kStatusBlankCheck);
  if (BlankCheck(host, p) == Check::Ended) return false;
  host.PostBurnStatus(p.owner, 0, kStatusWaiting);
  // Asked again after the checks, since the disc may have been changed while a box was up.
  if ((WaitUnitReady(p.device) >> 8) != 0) {
    host.Box(p.owner, kNotReady, "Error", kBoxIconWarning);
    return false;
  }
  return true;
}

// Steps 6 to 15 on a locked drive: 1 when the disc was written and closed.
unsigned BurnLocked(CdHost& host, BurnThreadParams& p) {
  host.PostBurnStatus(p.owner, 0, kStatusSpeed);
  // Speed and OPC failures only warn in verbose mode, and the burn goes on.
  if (!SetMaximumCdSpeed(p.device))
    WarnVerbose(host, p.owner, "Could not set the optimal speed settings.");
  host.PostBurnStatus(p.owner, kProgressSpeed, kStatusOpc);
  if (!SendOpc(p.device)) WarnVerbose(host, p.owner, "Could not set the OPC information.");
  host.PostBurnStatus(p.owner, kProgressErase, nullptr);

  if (!IsDiscEmpty(p.device)) {
    host.PostBurnStatus(p.owner, 0, kStatusErasing);
    if (!BlankMinimal(p.device))
      host.Box(p.owner, "Failed to erase the CD.", "Error", kBoxIconWarning);
  }
  // Checked again after erasing, so a failed erase stops here instead of writing onto a used disc.
  if (!IsDiscEmpty(p.device)) return 0;  // the erase failure has been reported

  for (const WriteStage& stage : kWriteStages) {
    host.PostBurnStatus(p.owner, stage.percent, stage.status);
    if (!stage.run(host, p)) {
      if (stage.failure) host.Box(p.owner, stage.failure, "Error", kBoxIconWarning);
      return 0;
    }
  }
  host.HideWindow(p.owner);
  host.Box(p.owner, "The BIOS Update were successfully copied to the CD.", "Success!",
           kBoxIconInformation);
  return 1;
}

}  // namespace

unsigned BurnThread(BurnThreadParams* params) {
  CdHost& host = CurrentCdHost();
  BurnThreadParams& p = *params;
  // A failure here still posts BurnDone so the dialog can end. p.device may already be open and is
  // left for the owner to close.
  if (!PrepareDrive(host, p)) {
    host.PostBurnDone(p.owner);
    return 0;
  }
  // The drive stays locked against removal until the end, whatever happens.
  if (!PreventRemoval(p.device, true)) WarnVerbose(host, p.owner, "Could not lock the drive.");
  const unsigned result = BurnLocked(host, p);
  // kProgressEnd is posted after any outcome, then the drive is unlocked, then BurnDone is posted,
  // on which the dialog frees the parameters. p must not be used after that post.
  host.PostBurnStatus(p.owner, kProgressEnd, nullptr);
  if (!PreventRemoval(p.device, false)) WarnVerbose(host, p.owner, "Could not unlock the drive.");
  host.PostBurnDone(p.owner);
  return result;
}
