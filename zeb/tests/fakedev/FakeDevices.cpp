/*
 * Simulates Windows storage devices for tests: a scenario text describes removable disks,
 * diskettes, fixed disks, CD writers and CD readers, and the class answers open, close, read,
 * write, seek, device-control and drive-enumeration calls the way the system would. Disk sectors
 * live in image files. LoadText turns each scenario line into a Drive held in State. Open hands
 * out numeric handles mapped to OpenDevice entries, and every later call looks its handle up
 * there. Disk volumes carry lock and dismount state that Write checks, CD drives pass SCSI
 * commands to an mmc::MmcWriter, and a recursive mutex in State serializes all of it because
 * several threads share one instance.
 */
#include "tests/fakedev/FakeDevices.h"

#include <ntddscsi.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "tests/mmc/MmcWriter.h"

namespace {

// Disk sector size: reads and writes must be multiples of it, READ CAPACITY reports blocks of it
// and every geometry record uses it.
constexpr DWORD kDiskSector = 512;
// Handles are plain numbers counted from here in steps of 4; they are only keys into
// State::handles and are never passed to the system.
constexpr uintptr_t kHandleBase = 0x7A000000;

// Only CdWriter and CdRom count as CD drives (IsCd); a CdRom's writer is configured to write
// neither CD-R nor CD-RW.
enum class Kind { Removable, Diskette, Fixed, CdWriter, CdRom };

struct Drive;

// A volume of a disk: a drive letter over the byte range [offset, offset + size).
struct Volume {
  char letter = 0;
  ULONGLONG offset = 0;
  // Set by LoadText to the distance from this offset to the next volume's offset, or to the disk's
  // capacity for the last volume.
  ULONGLONG size = 0;
  uintptr_t lockedBy = 0;   // the handle that holds FSCTL_LOCK_VOLUME, 0 when unlocked
  bool dismounted = false;  // FSCTL_DISMOUNT_VOLUME until the volume's last handle closes
};

// One scenario line. The fields under Disks are used only when IsCd() is false, and the fields
// under CD drives only when it is true.
struct Drive {
  char letter = 0;
  Kind kind = Kind::Removable;
  std::string vendor = "FAKE";
  std::string product = "DEVICE";
  std::string label;
  std::string fileSystem;
  // For disks this is the N of PhysicalDriveN, numbered from 1 unless number= is given; CD drives
  // are numbered from 0 in load order.
  unsigned number = 0;
  // Disks
  std::string image;
  // In bytes. Taken from the image file's size when capacity= is absent; diskettes default to
  // 1474560.
  ULONGLONG capacity = 0;
  bool noMedium = false;
  // Zero-based index of the Write call that fails with failError; -1 never matches because the
  // call counter starts at 0.
  long failWriteAt = -1;
  DWORD failError = ERROR_NOT_READY;
  bool lockFails = false;
  unsigned openFails = 0;  // opens for writing still to refuse (the drive is busy)
  bool noVolume = false;  // a disk with no drive letter: reached only as PhysicalDriveN
  std::vector<MEDIA_TYPE> mediaTypes;  // a diskette drive's media types, in the drive's order
  std::vector<std::string> nextImages;  // the diskettes put in after the one in image=
  std::vector<Volume> volumes;  // in offset order; the first one has the line's letter
  // These two are only the parsed settings; LoadText turns them into volumes once the line is
  // read.
  ULONGLONG firstVolumeOffset = 0;
  std::vector<std::pair<char, ULONGLONG>> moreVolumes;
  long vanishAtWrite = -1;  // this write call finds the drive unplugged
  bool vanished = false;
  ULONGLONG readyAt = 0;  // tick count before which the disk answers "becoming ready"
  // Counts every Write that gets past the volume checks, including calls that then fail.
  unsigned writeCalls = 0;
  bool locked = false;  // FSCTL_LOCK_VOLUME through the disk's own handle
  // CD drives
  std::unique_ptr<mmc::MmcWriter> writer;
  // File that receives the writer's disc image once a CLOSE command leaves the disc finalized.
  std::string disc;
  DWORD writeDelayMs = 0;  // a slow writer: time per WRITE command
  // Tick of the last Advance, so the writer's clock moves by the milliseconds elapsed between
  // commands.
  ULONGLONG lastTick = 0;

  bool IsCd() const { return kind == Kind::CdWriter || kind == Kind::CdRom; }
};

struct OpenDevice {
  Drive* drive;
  bool physical;
  DWORD access;
  HANDLE file;  // the backing image of a disk
  // Byte offset relative to Base(). Seek may set it past Extent().
  LONGLONG position;
  // Set by a successful Write; Close uses it to swap in the next diskette image.
  bool wrote = false;
  int volume = -1;  // index into drive->volumes when opened through a drive letter of a disk
  DWORD share = 0;
  bool logged = false;  // its first write is in the log

  // A handle opened with neither read nor write access, for queries only, skips the admin, lock
  // and share checks in Open and gets no backing file.
  bool Data() const { return (access & (GENERIC_READ | GENERIC_WRITE)) != 0; }
  // Where offset 0 of this handle lies on the disk, and how much it reaches.
  ULONGLONG Base() const { return volume >= 0 ? drive->volumes[volume].offset : 0; }
};

constexpr DWORD kUnplugged = ERROR_DEVICE_NOT_CONNECTED;

// The diskette formats a drive may name in media-types=, with their geometry.
struct DisketteFormat {
  const char* name;
  MEDIA_TYPE type;
  LONGLONG cylinders;
  DWORD sectorsPerTrack;
};
// Cylinders times 2 heads times sectors per track times 512 gives the size: 1.44m is 80*2*18*512 =
// 1474560, the diskette default capacity.
constexpr DisketteFormat kDisketteFormats[] = {
    {"360k", F5_360_512, 40, 9},    {"1.2m", F5_1Pt2_512, 80, 15}, {"720k", F3_720_512, 80, 9},
    {"1.44m", F3_1Pt44_512, 80, 18}, {"2.88m", F3_2Pt88_512, 80, 36},
};

// Returns null for a type not in the table. mediaTypes is filled only from this table or with
// F3_1Pt44_512, so GET_MEDIA_TYPES always finds a match.
const DisketteFormat* FormatOf(MEDIA_TYPE type) {
  for (const DisketteFormat& f : kDisketteFormats)
    if (f.type == type) return &f;
  return nullptr;
}

// "a,b,c" -> {"a", "b", "c"}
std::vector<std::string> CommaList(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream in(value);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

// For an unknown name it returns false and leaves *m unchanged.
bool ParseMedium(const std::string& v, mmc::Medium* m) {
  static const std::pair<const char*, mmc::Medium> kNames[] = {
      {"none", mmc::Medium::None},
      {"blank-cdr", mmc::Medium::BlankCdr},
      {"finalized-cdr", mmc::Medium::FinalizedCdr},
      {"blank-cdrw", mmc::Medium::BlankCdrw},
      {"used-cdrw", mmc::Medium::UsedCdrw},
      {"pressed-cd", mmc::Medium::PressedCd},
      {"dvd", mmc::Medium::Dvd}};
  for (const auto& [name, medium] : kNames) {
    if (v == name) {
      *m = medium;
      return true;
    }
  }
  return false;
}

// Splits a line into words; "quoted words" keep their blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Truncates or pads with spaces to exactly width characters: "FAKE" at width 8 becomes "FAKE    ".
std::string Blanked(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

// All shared state behind FakeDevices; each public method locks mutex before touching any of it.
struct FakeDevices::State {
  std::vector<std::unique_ptr<Drive>> drives;
  std::map<uintptr_t, OpenDevice> handles;
  uintptr_t nextHandle = kHandleBase;
  bool administrator = true;
  std::vector<std::string> log;
  // The copy worker and the dialogs reach the devices from different threads.
  std::recursive_mutex mutex;

  // The drive named in the scenario by this letter (also a disk without a volume).
  Drive* ByLetter(char letter) {
    // Scenario letters are stored upper-case, so lookups accept either case.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Own letters first, then extra volume letters. Vanished drives and a no-volume disk's letter
    // are found too, which LoadText relies on to reject duplicate letters.
    for (auto& d : drives)
      if (d->letter == letter) return d.get();
    for (auto& d : drives)
      for (const Volume& v : d->volumes)
        if (v.letter == letter) return d.get();
    return nullptr;
  }
  // The drive behind a drive letter in use (none for a disk without volume or one unplugged),
  // with the volume's index (-1 for a CD drive).
  Drive* ByDriveLetter(char letter, int* volume) {
    // Unlike ByLetter, this skips vanished drives and finds a disk only through its volumes, so a
    // no-volume disk's letter resolves to nothing.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& d : drives) {
      if (d->vanished) continue;
      if (d->IsCd() && d->letter == letter) {
        *volume = -1;
        return d.get();
      }
      for (size_t i = 0; i < d->volumes.size(); ++i) {
        if (d->volumes[i].letter == letter) {
          *volume = static_cast<int>(i);
          return d.get();
        }
      }
    }
    return nullptr;
  }
  // Disks only: CD numbers start at 0 and can equal a disk's number.
  Drive* ByNumber(unsigned number) {
    for (auto& d : drives)
      if (!d->IsCd() && !d->vanished && d->number == number) return d.get();
    return nullptr;
  }
  // Returns null for an unknown letter and for a CD drive, which has no Volume.
  Volume* LockedVolume(char letter) {
    int index = -1;
    Drive* d = ByDriveLetter(letter, &index);
    return d && index >= 0 ? &d->volumes[index] : nullptr;
  }
  // A PhysicalDrive handle and a volume handle of the same disk are different objects here, so
  // share modes and volume locks do not cross between them.
  bool SameObject(const OpenDevice& a, const OpenDevice& b) const {
    return a.drive == b.drive && a.physical == b.physical && a.volume == b.volume;
  }
  // Used in log entries, for example "E:" or "PhysicalDrive1".
  std::string Name(const OpenDevice& open) const {
    if (open.volume >= 0) return std::string(1, open.drive->volumes[open.volume].letter) + ":";
    if (open.physical) return "PhysicalDrive" + std::to_string(open.drive->number);
    return std::string(1, open.drive->letter) + ":";
  }
  OpenDevice* ByHandle(HANDLE h) {
    auto it = handles.find(reinterpret_cast<uintptr_t>(h));
    return it == handles.end() ? nullptr : &it->second;
  }
};

FakeDevices::FakeDevices() : state_(std::make_unique<State>()) {}

// Only the backing image files are real system handles; the fake handle numbers need no release.
FakeDevices::~FakeDevices() {
  for (auto& [h, open] : state_->handles)
    if (open.file != INVALID_HANDLE_VALUE) ::CloseHandle(open.file);
}

// dir keeps its trailing separator so relative paths join by plain concatenation: "s\a.txt" gives
// the base "s\".
bool FakeDevices::Load(const char* scenarioPath, std::string* error) {
  std::ifstream in(scenarioPath);
  if (!in) {
    if (error) *error = std::string("cannot read ") + scenarioPath;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string dir(scenarioPath);
  const size_t slash = dir.find_last_of("\\/");
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return LoadText(text.str(), dir, error);
}

// Can be called again to plug in more drives. Drives from earlier lines stay added even if a later
// line fails, and a user: line changes the setting for the whole instance.
bool FakeDevices::LoadText(const std::string& text, const std::string& baseDir,
                           std::string* error) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // Disks are auto-numbered from 1 and CD drives from 0.
  unsigned nextNumber = 1, cdNumber = 0;
  for (auto& d : state_->drives) {  // drives plugged in later follow those already there
    if (d->IsCd())
      cdNumber = std::max(cdNumber, d->number + 1);
    else
      nextNumber = std::max(nextNumber, d->number + 1);
  }
  // lineNumber is 1-based and counts blank and comment lines too.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  auto path = [&](const std::string& v) {
    // "D:\x.img", "\x.img" and "/x.img" are taken as given; "x.img" becomes baseDir + "x.img".
    const bool absolute = v.size() > 1 && (v[1] == ':' || v[0] == '\\' || v[0] == '/');
    return absolute ? v : baseDir + v;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // '#' starts a comment anywhere on the line, even inside quotes, because it is cut before
    // Words runs.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (words[0] == "user:") {
      if (words.size() != 2 || (words[1] != "administrator" && words[1] != "standard"))
        return fail("expected 'user: administrator' or 'user: standard'");
      state_->administrator = words[1] == "administrator";
      continue;
    }
    // The first word must be a letter and a colon, such as e: or E:.
    if (words.size() < 2 || words[0].size() != 2 || words[0][1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(words[0][0])))
      return fail("expected '<letter>: <kind> ...'");
    auto drive = std::make_unique<Drive>();
    drive->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0][0])));
    // Checked against drives from earlier lines and earlier loads, including unplugged ones.
    if (state_->ByLetter(drive->letter)) return fail("drive letter used twice");
    const std::string& kind = words[1];
    if (kind == "removable")
      drive->kind = Kind::Removable;
    else if (kind == "diskette")
      drive->kind = Kind::Diskette;
    else if (kind == "fixed")
      drive->kind = Kind::Fixed;
    else if (kind == "cdwriter")
      drive->kind = Kind::CdWriter;
    else if (kind == "cdrom")
      drive->kind = Kind::CdRom;
    else
      return fail("unknown kind '" + kind + "'");

    // Vendor, product and capacity-blocks end up in config, which only a CD drive's writer uses.
    mmc::WriterConfig config;
    mmc::Medium medium = mmc::Medium::BlankCdr;
    // For a CD drive this goes to the writer's Insert; for a disk the same setting sets readyAt.
    uint32_t readyAfter = 0;
    bool neverReady = false, blankFails = false;
    bool numbered = false;
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& w = words[i];
      const size_t eq = w.find('=');
      const std::string key = w.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
      char* end = nullptr;
      // Base 0 accepts 0x hex and leading-0 octal. The value counts as numeric only when it is
      // consumed whole, so "512k" is not numeric.
      const unsigned long long n = std::strtoull(value.c_str(), &end, 0);
      const bool numeric = !value.empty() && *end == '\0';
      // Text and flag keys are matched first; flags ignore any value written after '='.
      if (key == "vendor")
        drive->vendor = config.vendor = value;
      else if (key == "product")
        drive->product = config.product = value;
      else if (key == "label")
        drive->label = value;
      else if (key == "fs")
        drive->fileSystem = value;
      else if (key == "image")
        drive->image = path(value);
      else if (key == "then") {
        for (const std::string& file : CommaList(value)) drive->nextImages.push_back(path(file));
      } else if (key == "media-types") {
        for (const std::string& name : CommaList(value)) {
          const DisketteFormat* format = nullptr;
          for (const DisketteFormat& f : kDisketteFormats)
            if (name == f.name) format = &f;
          if (!format) return fail("unknown media type '" + name + "'");
          drive->mediaTypes.push_back(format->type);
        }
      }
      else if (key == "disc")
        drive->disc = path(value);
      else if (key == "no-medium")
        drive->noMedium = true;
      else if (key == "lock-fails")
        drive->lockFails = true;
      else if (key == "no-volume")
        drive->noVolume = true;
      else if (key == "more-volumes") {
        // G:<offset>,H:<offset>: further volumes of the same disk
        for (const std::string& item : CommaList(value)) {
          // Each item looks like G:1048576, a letter, a colon and an offset in bytes.
          if (item.size() < 3 || item[1] != ':' || !std::isalpha(static_cast<unsigned char>(item[0])))
            return fail("more-volumes= takes <letter>:<offset>,...");
          drive->moreVolumes.emplace_back(
              static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))),
              std::strtoull(item.c_str() + 2, nullptr, 0));
        }
      }
      else if (key == "never-ready")
        neverReady = true;
      else if (key == "blank-fails")
        blankFails = true;
      else if (key == "medium") {
        if (!ParseMedium(value, &medium)) return fail("unknown medium '" + value + "'");
      } else if (!numeric) {
        return fail("unknown or malformed setting '" + w + "'");
      } else if (key == "capacity")
        drive->capacity = n;
      else if (key == "number")
        drive->number = static_cast<unsigned>(n), numbered = true;
      else if (key == "fail-write-at")
        drive->failWriteAt = static_cast<long>(n);
      else if (key == "vanish-at-write")
        drive->vanishAtWrite = static_cast<long>(n);
      else if (key == "volume-offset")
        drive->firstVolumeOffset = n;
      else if (key == "open-fails")
        drive->openFails = static_cast<unsigned>(n);
      else if (key == "fail-error")
        drive->failError = static_cast<DWORD>(n);
      else if (key == "ready-after-ms")
        readyAfter = static_cast<uint32_t>(n), drive->readyAt = ::GetTickCount64() + n;
      else if (key == "write-delay-ms")
        drive->writeDelayMs = static_cast<DWORD>(n);
      else if (key == "capacity-blocks")
        config.capacityBlocks = static_cast<uint32_t>(n);
      else
        return fail("unknown setting '" + key + "'");
    }
    if (drive->IsCd()) {
      // CD drives are numbered in load order; a number= setting is overwritten here.
      drive->number = cdNumber++;
      if (drive->kind == Kind::CdRom) config.writesCdr = config.writesCdrw = false;
      drive->writer = std::make_unique<mmc::MmcWriter>(config);
      drive->writer->Insert(medium, readyAfter);
      drive->writer->SetNeverReady(neverReady);
      drive->writer->SetBlankFails(blankFails);
      // Starts the writer's clock so the first command advances it by the time since loading.
      drive->lastTick = ::GetTickCount64();
    } else {
      if (drive->image.empty()) return fail("a disk needs image=<file>");
      if (drive->kind == Kind::Diskette && drive->capacity == 0) drive->capacity = 1474560;
      if (drive->kind == Kind::Diskette && drive->mediaTypes.empty())
        drive->mediaTypes.push_back(F3_1Pt44_512);
      if (drive->kind != Kind::Diskette && (!drive->mediaTypes.empty() || !drive->nextImages.empty()))
        return fail("media-types= and then= are for diskette drives");
      // Without capacity= the image file must already exist: a 1 MiB file gives 1048576 bytes.
      if (drive->capacity == 0) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExA(drive->image.c_str(), GetFileExInfoStandard, &data))
          return fail("no capacity and no image file to take it from");
        drive->capacity = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
      }
      if (!numbered) drive->number = nextNumber;
      // A disk with number=3 followed by an unnumbered one gives the second disk number 4.
      nextNumber = std::max(nextNumber, drive->number) + 1;
      if (drive->noVolume && !drive->moreVolumes.empty())
        return fail("no-volume and more-volumes= exclude each other");
      if (!drive->noVolume) {
        Volume first;
        first.letter = drive->letter;
        // Diskettes ignore volume-offset= and always have their volume at offset 0.
        first.offset = drive->kind == Kind::Diskette ? 0 : drive->firstVolumeOffset;
        drive->volumes.push_back(first);
        for (const auto& [letter, offset] : drive->moreVolumes) {
          if (state_->ByLetter(letter) || letter == drive->letter)
            return fail("drive letter used twice");
          Volume more;
          more.letter = letter;
          more.offset = offset;
          drive->volumes.push_back(more);
        }
        // Example: capacity 8388608, volume-offset=1048576 and more-volumes=G:4194304 sort to F at
        // 1048576 with size 3145728, then G at 4194304 with size 4194304.
        std::sort(drive->volumes.begin(), drive->volumes.end(),
                  [](const Volume& a, const Volume& b) { return a.offset < b.offset; });
        for (size_t i = 0; i < drive->volumes.size(); ++i) {
          const ULONGLONG end =
              i + 1 < drive->volumes.size() ? drive->volumes[i + 1].offset : drive->capacity;
          // Also rejects two volumes at the same offset and a volume starting at or past capacity.
          if (end <= drive->volumes[i].offset) return fail("volumes overlap or lie past the end");
          drive->volumes[i].size = end - drive->volumes[i].offset;
        }
      }
    }
    state_->drives.push_back(std::move(drive));
  }
  return true;
}

// Looks up through ByLetter, so it still answers after Unplug; a volume letter gives the whole
// disk's count.
unsigned FakeDevices::WriteCalls(char letter) const {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  Drive* d = state_->ByLetter(letter);
  return d ? d->writeCalls : 0;
}

// The disk's own letter also reports true when the disk was locked through a handle with no
// volume; other volume letters report only their volume lock.
bool FakeDevices::Locked(char letter) const {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  Drive* d = state_->ByLetter(letter);
  if (!d) return false;
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const Volume& v : d->volumes)
    if (v.letter == upper) return v.lockedBy != 0 || (upper == d->letter && d->locked);
  return d->locked;
}

bool FakeDevices::Dismounted(char letter) const {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  Drive* d = state_->ByLetter(letter);
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (d)
    for (const Volume& v : d->volumes)
      if (v.letter == upper) return v.dismounted;
  return false;
}

int FakeDevices::OpenHandles() const {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  return static_cast<int>(state_->handles.size());
}

std::vector<std::string> FakeDevices::Log() const {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  return state_->log;
}

// Open handles stay in the map, but Read, Write, Seek and Control on them fail with kUnplugged,
// and the drive drops out of the drive lists.
void FakeDevices::Unplug(char letter) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  if (Drive* d = state_->ByLetter(letter)) d->vanished = true;
}

bool FakeDevices::UserIsAdministrator() {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  return state_->administrator;
}

// Accepts exactly "\\.\X:" or "\\.\PhysicalDriveN". Checks run in this order: name, administrator,
// volume lock, share modes, injected busy failures, backing file.
HANDLE FakeDevices::Open(const char* name, DWORD access, DWORD share) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  Drive* drive = nullptr;
  bool physical = false;
  int volume = -1;
  const std::string n(name);
  if (n.size() == 6 && n.compare(0, 4, "\\\\.\\") == 0 && n[5] == ':') {
    drive = state_->ByDriveLetter(n[4], &volume);
  } else if (n.compare(0, 17, "\\\\.\\PhysicalDrive") == 0 && n.size() > 17) {
    // atoi turns a non-numeric suffix into 0, which matches only a disk given number=0.
    drive = state_->ByNumber(static_cast<unsigned>(std::atoi(n.c_str() + 17)));
    physical = true;
  }
  if (!drive) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  OpenDevice wanted{drive, physical, access, INVALID_HANDLE_VALUE, 0};
  wanted.volume = volume;
  wanted.share = share;
  if (wanted.Data()) {
    // Raw devices are for administrators only.
    if (!state_->administrator) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // A locked volume lets nobody else in.
    if (volume >= 0 && drive->volumes[volume].lockedBy != 0) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Share modes, both ways, among the handles of the same device or volume that move data.
    for (const auto& [h, other] : state_->handles) {
      if (!other.Data() || !state_->SameObject(other, wanted)) continue;
      // Example: a handle open for GENERIC_READ with share FILE_SHARE_READ blocks a new
      // GENERIC_WRITE open, because the older handle does not share writing.
      const bool clash = ((access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE)) ||
                         ((access & GENERIC_READ) && !(other.share & FILE_SHARE_READ)) ||
                         ((other.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
                         ((other.access & GENERIC_READ) && !(share & FILE_SHARE_READ));
      if (clash) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  // Each refused write open uses up one failure; later opens succeed.
  if ((access & GENERIC_WRITE) && drive->openFails > 0) {
    --drive->openFails;
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // CD drives, empty drives and query-only handles get no backing file. OPEN_ALWAYS creates a
  // missing image, and full sharing lets several fake handles hold the same file.
  if (!drive->IsCd() && !drive->noMedium && wanted.Data()) {
    const DWORD fileAccess = access & (GENERIC_READ | GENERIC_WRITE);
    wanted.file = ::CreateFileA(drive->image.c_str(), fileAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, 0, nullptr);
    // The last error set by CreateFileA is passed on.
    if (wanted.file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  }
  const uintptr_t handle = state_->nextHandle;
  state_->nextHandle += 4;
  // The SetLastError(0) that follows lets callers tell success apart from an error left over from
  // earlier.
  state_->handles[handle] = wanted;
  ::SetLastError(0);
  return reinterpret_cast<HANDLE>(handle);
}

// Works even on an unplugged drive, so its handles can still be released.
BOOL FakeDevices::Close(HANDLE device) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  auto it = state_->handles.find(reinterpret_cast<uintptr_t>(device));
  if (it == state_->handles.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.file != INVALID_HANDLE_VALUE) ::CloseHandle(it->second.file);
  Drive& d = *it->second.drive;
  // The written diskette comes out and the next one of the set goes in.
  if (it->second.wrote && !d.nextImages.empty()) {
    // Each close of a handle that wrote moves one image along the list; once the list is empty the
    // last image stays in.
    d.image = d.nextImages.front();
    d.nextImages.erase(d.nextImages.begin());
  }
  // Copied before the erase, which destroys the map entry it refers to.
  const OpenDevice closed = it->second;
  state_->handles.erase(it);
  // Closing a handle gives up its lock; the last handle of a volume lets it mount again.
  if (closed.volume >= 0) {
    Volume& v = d.volumes[closed.volume];
    if (v.lockedBy == reinterpret_cast<uintptr_t>(device)) v.lockedBy = 0;
    bool more = false;
    // Runs after the erase so the closing handle does not count; any remaining handle of the same
    // volume, data or query-only, keeps it dismounted.
    for (const auto& [h, other] : state_->handles) more = more || state_->SameObject(other, closed);
    if (!more) v.dismounted = false;
  }
  return TRUE;
}

namespace {

BOOL Fail(DWORD error) {
  ::SetLastError(error);
  return FALSE;
}

// How far a handle reaches: its volume, or the whole disk.
ULONGLONG Extent(const OpenDevice& open) {
  return open.volume >= 0 ? open.drive->volumes[open.volume].size : open.drive->capacity;
}

// A disk's answer to the few SCSI commands asked of it.
mmc::Outcome DiskCommand(const Drive& d, const UCHAR* cdb, void* data, ULONG length) {
  mmc::Outcome out;
  // Fills fixed-format sense: response code 0x70, sense key in byte 2, additional length 10, ASC
  // in byte 12 and ASCQ in byte 13, with status 2 meaning CHECK CONDITION.
  auto check = [&](uint8_t key, uint8_t asc) {
    out.status = 2;
    out.sense[0] = 0x70;
    out.sense[2] = key;
    out.sense[7] = 10;
    out.sense[12] = asc;
  };
  if (cdb[0] == 0x00 || cdb[0] == 0x25) {
    if (d.noMedium) {
      check(2, 0x3A);
    } else if (::GetTickCount64() < d.readyAt) {
      check(2, 0x04);  // becoming ready
      out.sense[13] = 0x01;
    } else if (cdb[0] == 0x25 && length >= 8) {
      // Example: capacity 1474560 gives 2880 blocks, so the last LBA 2879 is sent as 00 00 0B 3F
      // and the block length 512 as 00 00 02 00.
      const ULONGLONG last = d.capacity / kDiskSector - 1;
      // Capacities past a 32-bit LBA report 0xFFFFFFFF.
      const uint32_t lba = last > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(last);
      auto* p = static_cast<uint8_t*>(data);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
      p[4] = 0, p[5] = 0, p[6] = kDiskSector >> 8, p[7] = 0;
      out.transferred = 8;
    }
  } else {
    check(5, 0x20);
  }
  return out;
}

}  // namespace

// An unplugged drive fails every code before it is looked at; *returned is zeroed first so failed
// calls report 0 bytes.
BOOL FakeDevices::Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                          DWORD outSize, DWORD* returned) {
  std::unique_lock<std::recursive_mutex> guard(state_->mutex);
  OpenDevice* open = state_->ByHandle(device);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  Drive& d = *open->drive;
  if (d.vanished) return Fail(kUnplugged);
  DWORD ignored = 0;
  DWORD& got = returned ? *returned : ignored;
  got = 0;

  switch (code) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT: {
      // out must hold at least inSize bytes because the whole request structure is written back to
      // it.
      if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) || outSize < inSize)
        return Fail(ERROR_INVALID_PARAMETER);
      // Pass-through needs a handle opened for both reading and writing.
      if ((open->access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);
      SCSI_PASS_THROUGH_DIRECT spt;
      std::memcpy(&spt, in, sizeof spt);
      // Sense info must fit inside out, and a DataIn above 2 names no transfer direction.
      if (spt.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || spt.CdbLength > 16 || spt.DataIn > 2 ||
          spt.SenseInfoOffset + spt.SenseInfoLength > outSize ||
          (spt.DataTransferLength && !spt.DataBuffer))
        return Fail(ERROR_INVALID_PARAMETER);
      mmc::Outcome result;
      if (d.IsCd()) {
        // The mutex is released for the sleep so calls from other threads go on while this slow
        // WRITE(10) waits.
        if (spt.Cdb[0] == 0x2A && d.writeDelayMs) {
          guard.unlock();
          ::Sleep(d.writeDelayMs);
          guard.lock();
        }
        const ULONGLONG now = ::GetTickCount64();
        d.writer->Advance(now - d.lastTick);
        d.lastTick = now;
        result = d.writer->Execute(spt.Cdb, spt.CdbLength, static_cast<mmc::DataPhase>(spt.DataIn),
                                   static_cast<uint8_t*>(spt.DataBuffer), spt.DataTransferLength);
        // After a successful CLOSE TRACK/SESSION (0x5B) that leaves the disc finalized, the disc
        // image is saved to the disc= file.
        if (spt.Cdb[0] == 0x5B && result.status == 0 && d.writer->Finalized() && !d.disc.empty()) {
          const auto& disc = d.writer->DiscImage();
          std::ofstream(d.disc, std::ios::binary)
              .write(reinterpret_cast<const char*>(disc.data()),
                     static_cast<std::streamsize>(disc.size()));
        }
      } else {
        result = DiskCommand(d, spt.Cdb, spt.DataBuffer, spt.DataTransferLength);
      }
      // Data moves in place through DataBuffer; only the status and the transferred length go back
      // in the structure.
      spt.ScsiStatus = result.status;
      spt.DataTransferLength = result.transferred;
      std::memcpy(out, &spt, sizeof spt);
      const ULONG senseBytes = std::min<ULONG>(spt.SenseInfoLength, sizeof result.sense);
      // The whole sense area is cleared, then filled only on CHECK CONDITION and only up to the
      // size of result.sense.
      std::memset(static_cast<uint8_t*>(out) + spt.SenseInfoOffset, 0, spt.SenseInfoLength);
      if (result.status == 2)
        std::memcpy(static_cast<uint8_t*>(out) + spt.SenseInfoOffset, result.sense, senseBytes);
      got = inSize;
      return TRUE;
    }
    case IOCTL_STORAGE_QUERY_PROPERTY: {
      if (!in || inSize < sizeof(STORAGE_PROPERTY_QUERY)) return Fail(ERROR_INVALID_PARAMETER);
      const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
      if (query->PropertyId != StorageDeviceProperty || query->QueryType != PropertyStandardQuery)
        return Fail(ERROR_NOT_SUPPORTED);
      if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      const std::string vendor = Blanked(d.vendor, 8), product = Blanked(d.product, 16);
      // Layout: the descriptor, 4 spare bytes, the 8-character vendor plus NUL, the 16-character
      // product plus NUL, and 4 trailing bytes.
      std::vector<uint8_t> buffer(sizeof(STORAGE_DEVICE_DESCRIPTOR) + 8 + 9 + 17, 0);
      auto* desc = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
      desc->Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
      desc->Size = static_cast<DWORD>(buffer.size());
      // SCSI peripheral device type: 5 for CD/DVD, 0 for a direct-access disk.
      desc->DeviceType = d.IsCd() ? 0x05 : 0x00;
      desc->RemovableMedia = d.kind != Kind::Fixed;
      // CD drives report ATAPI, removable disks USB, and fixed disks and diskettes ATA.
      desc->BusType = d.IsCd() ? BusTypeAtapi : d.kind == Kind::Removable ? BusTypeUsb : BusTypeAta;
      const DWORD vendorAt = sizeof(STORAGE_DEVICE_DESCRIPTOR) + 4;
      const DWORD productAt = vendorAt + 9;
      desc->VendorIdOffset = vendorAt;
      desc->ProductIdOffset = productAt;
      std::memcpy(&buffer[vendorAt], vendor.c_str(), 9);
      std::memcpy(&buffer[productAt], product.c_str(), 17);
      // A short buffer gets a truncated copy; the header's Size still tells the caller the full
      // length.
      got = std::min<DWORD>(outSize, static_cast<DWORD>(buffer.size()));
      std::memcpy(out, buffer.data(), got);
      return TRUE;
    }
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      STORAGE_DEVICE_NUMBER number{};
      number.DeviceType = d.IsCd() ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
      number.DeviceNumber = d.number;
      // 0 for PhysicalDrive handles, CD drives and diskettes, and 1 for every other handle, even
      // one opened through a second volume.
      number.PartitionNumber = open->physical || d.IsCd() || d.kind == Kind::Diskette ? 0 : 1;
      std::memcpy(out, &number, sizeof number);
      got = sizeof number;
      return TRUE;
    }
    case IOCTL_DISK_GET_MEDIA_TYPES: {
      if (d.IsCd()) return Fail(ERROR_INVALID_FUNCTION);
      if (!out || outSize < sizeof(DISK_GEOMETRY)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      std::vector<DISK_GEOMETRY> types;
      if (d.kind == Kind::Diskette) {
        for (MEDIA_TYPE type : d.mediaTypes) {
          const DisketteFormat* f = FormatOf(type);
          DISK_GEOMETRY g{};
          g.BytesPerSector = kDiskSector;
          g.MediaType = type;
          g.Cylinders.QuadPart = f->cylinders;
          g.TracksPerCylinder = 2;
          g.SectorsPerTrack = f->sectorsPerTrack;
          types.push_back(g);
        }
      } else {
        DISK_GEOMETRY g{};
        g.BytesPerSector = kDiskSector;
        g.MediaType = d.kind == Kind::Fixed ? FixedMedia : RemovableMedia;
        g.TracksPerCylinder = 255;
        g.SectorsPerTrack = 63;
        // Example: 1073741824 bytes / (255*63*512 = 8225280) gives 130 cylinders, with the
        // remainder dropped.
        g.Cylinders.QuadPart = static_cast<LONGLONG>(d.capacity / (255ull * 63 * kDiskSector));
        types.push_back(g);
      }
      // As many records as fit; the caller learns when some were left out.
      const size_t fit = std::min<size_t>(types.size(), outSize / sizeof(DISK_GEOMETRY));
      std::memcpy(out, types.data(), fit * sizeof(DISK_GEOMETRY));
      got = static_cast<DWORD>(fit * sizeof(DISK_GEOMETRY));
      // The records that fit are still copied and counted in *returned before the ERROR_MORE_DATA
      // failure.
      return fit == types.size() ? TRUE : Fail(ERROR_MORE_DATA);
    }
    case IOCTL_DISK_UPDATE_PROPERTIES:
      if (d.IsCd()) return Fail(ERROR_INVALID_FUNCTION);
      return d.noMedium ? Fail(ERROR_NOT_READY) : TRUE;
    case FSCTL_LOCK_VOLUME: {
      if (d.lockFails) return Fail(ERROR_ACCESS_DENIED);
      if (open->volume < 0) {  // the disk's own handle: no volume to lock
        // This flag only feeds Locked(); Write's volume check does not look at it.
        d.locked = true;
        return TRUE;
      }
      // The system grants the lock only to the volume's one open handle that moves data.
      Volume& v = d.volumes[open->volume];
      // Example: with E: open twice for reading, locking through either handle fails until the
      // other one closes; query-only handles do not count.
      if (v.lockedBy != 0) return Fail(ERROR_ACCESS_DENIED);
      for (const auto& [h, other] : state_->handles)
        if (h != reinterpret_cast<uintptr_t>(device) && other.Data() && state_->SameObject(other, *open))
          return Fail(ERROR_ACCESS_DENIED);
      v.lockedBy = reinterpret_cast<uintptr_t>(device);
      state_->log.push_back("lock " + state_->Name(*open));
      return TRUE;
    }
    // Only the handle that took the lock can release it.
    case FSCTL_UNLOCK_VOLUME:
      if (open->volume < 0) {
        if (!d.locked) return Fail(ERROR_NOT_LOCKED);
        d.locked = false;
        return TRUE;
      }
      if (d.volumes[open->volume].lockedBy != reinterpret_cast<uintptr_t>(device))
        return Fail(ERROR_NOT_LOCKED);
      d.volumes[open->volume].lockedBy = 0;
      state_->log.push_back("unlock " + state_->Name(*open));
      return TRUE;
    case FSCTL_DISMOUNT_VOLUME:
      // Needs no lock and lasts until the volume's last handle closes.
      if (open->volume < 0) return Fail(ERROR_INVALID_PARAMETER);
      d.volumes[open->volume].dismounted = true;
      state_->log.push_back("dismount " + state_->Name(*open));
      return TRUE;
    default:
      return Fail(ERROR_INVALID_FUNCTION);
  }
}

// Reading at or past the handle's extent returns TRUE with 0 bytes. Example: extent 1474560,
// position 1474048 and size 1024 read 512 bytes.
BOOL FakeDevices::Read(HANDLE device, void* buffer, DWORD size, DWORD* read) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  OpenDevice* open = state_->ByHandle(device);
  if (read) *read = 0;
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  Drive& d = *open->drive;
  if (d.vanished) return Fail(kUnplugged);
  if (d.IsCd()) return Fail(ERROR_INVALID_FUNCTION);
  if (d.noMedium) return Fail(ERROR_NOT_READY);
  if (!(open->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  if (size % kDiskSector) return Fail(ERROR_INVALID_PARAMETER);
  const ULONGLONG end = Extent(*open);
  const ULONGLONG available =
      open->position >= static_cast<LONGLONG>(end) ? 0 : end - open->position;
  const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(size, available));
  // Zeroed first, so a short ReadFile past the end of the image file leaves zeros.
  std::memset(buffer, 0, want);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(open->Base()) + open->position;
  DWORD got = 0;
  if (want && (!::SetFilePointerEx(open->file, at, nullptr, FILE_BEGIN) ||
               !::ReadFile(open->file, buffer, want, &got, nullptr)))
    return FALSE;
  // Past the end of the backing file the disk reads as zeros.
  open->position += want;
  if (read) *read = want;
  return TRUE;
}

// Checks run in this order: handle, unplugged, CD, medium, access, volume locks, injected vanish
// and failure, alignment, range.
BOOL FakeDevices::Write(HANDLE device, const void* buffer, DWORD size, DWORD* written) {
  std::unique_lock<std::recursive_mutex> guard(state_->mutex);
  OpenDevice* open = state_->ByHandle(device);
  if (written) *written = 0;
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  Drive& d = *open->drive;
  if (d.vanished) return Fail(kUnplugged);
  if (d.IsCd()) return Fail(ERROR_INVALID_FUNCTION);
  if (d.noMedium) return Fail(ERROR_NOT_READY);
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // The system keeps a mounted file system's sectors for itself: a write through a volume needs
  // the volume locked or dismounted, and so does a write through the disk that reaches into it.
  const ULONGLONG from = open->Base() + static_cast<ULONGLONG>(open->position), to = from + size;
  for (size_t i = 0; i < d.volumes.size(); ++i) {
    const Volume& v = d.volumes[i];
    // A volume handle reaches only its own volume; a disk handle reaches each volume its byte
    // range overlaps.
    const bool reached = open->volume >= 0 ? static_cast<int>(i) == open->volume
                                           : from < v.offset + v.size && v.offset < to;
    if (reached && !v.dismounted && v.lockedBy == 0) return Fail(ERROR_ACCESS_DENIED);
  }
  // Counted before the injections, so vanish-at-write=0 hits the first write that passes the
  // volume checks.
  const long call = static_cast<long>(d.writeCalls++);
  if (call == d.vanishAtWrite) {
    d.vanished = true;
    return Fail(kUnplugged);
  }
  if (call == d.failWriteAt) return Fail(d.failError);
  // Checked after the injections, so a misaligned write still uses up a call number.
  if (size % kDiskSector) return Fail(ERROR_INVALID_PARAMETER);
  if (static_cast<ULONGLONG>(open->position) + size > Extent(*open))
    return Fail(ERROR_SECTOR_NOT_FOUND);
  // Only each handle's first successful write is logged.
  if (!open->logged) {
    open->logged = true;
    state_->log.push_back("write " + state_->Name(*open));
  }
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(from);
  DWORD put = 0;
  if (!::SetFilePointerEx(open->file, at, nullptr, FILE_BEGIN) ||
      !::WriteFile(open->file, buffer, size, &put, nullptr))
    return FALSE;
  open->position += put;
  open->wrote = true;
  if (written) *written = put;
  // The sleep runs without the lock, and since the guard no longer owns the mutex, its destructor
  // does not unlock it again.
  if (d.writeDelayMs) {
    guard.unlock();
    ::Sleep(d.writeDelayMs);
  }
  return TRUE;
}

// The position may be set past Extent; Read then returns 0 bytes and Write fails with
// ERROR_SECTOR_NOT_FOUND.
BOOL FakeDevices::Seek(HANDLE device, LONGLONG offset, DWORD method, LONGLONG* position) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  OpenDevice* open = state_->ByHandle(device);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  if (open->drive->vanished) return Fail(kUnplugged);
  LONGLONG base = 0;
  if (method == FILE_CURRENT)
    base = open->position;
  else if (method == FILE_END)
    base = static_cast<LONGLONG>(Extent(*open));
  else if (method != FILE_BEGIN)
    return Fail(ERROR_INVALID_PARAMETER);
  if (base + offset < 0) return Fail(ERROR_NEGATIVE_SEEK);
  open->position = base + offset;
  if (position) *position = open->position;
  return TRUE;
}

// C: is always set even with no drive behind it. Example: C: plus a CD drive at E: gives 0x14.
DWORD FakeDevices::LogicalDrives() {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  DWORD mask = 1u << ('C' - 'A');
  for (auto& d : state_->drives) {
    if (d->vanished) continue;
    if (d->IsCd()) mask |= 1u << (d->letter - 'A');
    for (const Volume& v : d->volumes) mask |= 1u << (v.letter - 'A');
  }
  return mask;
}

// C: is fixed unless the scenario puts a drive there; any other unused letter has no root
// directory.
UINT FakeDevices::DriveType(const char* root) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  if (!root || !root[0]) return DRIVE_UNKNOWN;
  int volume = -1;
  Drive* d = state_->ByDriveLetter(root[0], &volume);
  if (!d)
    return std::toupper(static_cast<unsigned char>(root[0])) == 'C' ? DRIVE_FIXED
                                                                    : DRIVE_NO_ROOT_DIR;
  switch (d->kind) {
    case Kind::Removable:
    case Kind::Diskette:
      return DRIVE_REMOVABLE;
    case Kind::Fixed:
      return DRIVE_FIXED;
    default:
      return DRIVE_CDROM;
  }
}

// With a null name the result is a list of NUL-terminated names ended by an extra NUL, for example
// "C:\0E:\0PhysicalDrive1\0\0".
DWORD FakeDevices::QueryDosDevice(const char* name, char* target, DWORD size) {
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  if (!name) {  // all names: the drive letters, then the physical disks
    std::string all = "C:";
    all += '\0';
    for (auto& d : state_->drives) {
      if (d->vanished) continue;
      if (d->IsCd()) all += std::string(1, d->letter) + ":" + '\0';
      for (const Volume& v : d->volumes) all += std::string(1, v.letter) + ":" + '\0';
    }
    for (auto& d : state_->drives) {
      if (!d->IsCd() && !d->vanished) all += "PhysicalDrive" + std::to_string(d->number) + '\0';
    }
    all += '\0';
    if (all.size() > size) {
      ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(target, all.data(), all.size());
    return static_cast<DWORD>(all.size());
  }
  int volume = -1;
  Drive* d = name && name[0] && name[1] == ':' ? state_->ByDriveLetter(name[0], &volume) : nullptr;
  if (!d) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::string device;
  switch (d->kind) {
    case Kind::Diskette:
      // Diskettes are auto-numbered from 1, so number 1 gives \Device\Floppy0.
      device = "\\Device\\Floppy" + std::to_string(d->number - 1);
      break;
    case Kind::CdWriter:
    case Kind::CdRom:
      device = "\\Device\\CdRom" + std::to_string(d->number);
      break;
    default:
      // Example: the second volume of disk 1 gives \Device\Harddisk1\DP(2)0-0+1.
      device = "\\Device\\Harddisk" + std::to_string(d->number) + "\\DP(" +
               std::to_string(volume + 1) + ")0-0+1";
      break;
  }
  // Two extra bytes hold the string's NUL and the NUL that ends the list.
  if (device.size() + 2 > size) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, device.c_str(), device.size() + 1);
  target[device.size() + 1] = '\0';
  return static_cast<DWORD>(device.size() + 2);
}

BOOL FakeDevices::VolumeInformation(const char* root, char* name, DWORD nameSize, DWORD* serial,
                                    DWORD* maxComponent, DWORD* flags, char* fileSystem,
                                    DWORD fileSystemSize) {
  // "X:\" or the device form "\\.\X:\".
  std::lock_guard<std::recursive_mutex> guard(state_->mutex);
  // The strncmp lets the device form reach the same letter lookup as "X:\".
  if (root && std::strncmp(root, "\\\\.\\", 4) == 0) root += 4;
  int volume = -1;
  Drive* d = root && root[0] ? state_->ByDriveLetter(root[0], &volume) : nullptr;
  if (!d) return Fail(ERROR_PATH_NOT_FOUND);
  // A drive with no medium is not ready; one without fs= has no recognized file system.
  if (d->noMedium || d->fileSystem.empty())
    return Fail(d->noMedium ? ERROR_NOT_READY : ERROR_UNRECOGNIZED_VOLUME);
  // Copies at most size-1 characters and always terminates the string; a null or zero-size buffer
  // is skipped.
  auto copy = [](char* to, DWORD size, const std::string& from) {
    if (!to || size == 0) return;
    const size_t n = std::min<size_t>(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
  };
  copy(name, nameSize, d->label);
  copy(fileSystem, fileSystemSize, d->fileSystem);
  // The serial depends only on the letter, so it stays the same across runs.
  if (serial) *serial = 0x1234ABCD + static_cast<DWORD>(d->letter);
  if (maxComponent) *maxComponent = 255;
  if (flags) *flags = 0;
  return TRUE;
}

// The function-local static keeps the instance alive for the whole program. Returns false when
// ZEB_FAKE_DEVICES is unset or empty, or when the scenario fails to load, after showing the error
// in a message box.
bool InstallFakeDevicesFromEnvironment() {
  const char* scenario = std::getenv("ZEB_FAKE_DEVICES");
  if (!scenario || !*scenario) return false;
  static FakeDevices fake;
  std::string error;
  if (!fake.Load(scenario, &error)) {
    ::MessageBoxA(nullptr, error.c_str(), "Fake devices", MB_OK | MB_ICONERROR);
    return false;
  }
  SetDevices(&fake);
  return true;
}
