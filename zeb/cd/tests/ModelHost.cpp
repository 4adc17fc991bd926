/*
 * Implements the CD layers' host for tests, serving each CdHost call from the fixture's drives and
 * recording boxes, posts and errors in public vectors. The constructor installs the object with
 * SetCdHost and the destructor restores the host it replaced, so ModelHosts must end in reverse
 * order of creation, as scoped locals do. Device handles are 1-based indexes into drives cast to
 * pointers. PassThrough records each request and runs its command block on that drive's writer
 * model, copying status, sense and transferred length back. Sleep advances every writer model's
 * clock instead of waiting, so retry loops finish at once.
 */
#include "ModelHost.h"

#include <cstdlib>
#include <cstring>

// Native builds have no system host: every test installs its own.
CdHost& DefaultCdHost() {
  // Reached only when CD code runs with no ModelHost in scope.
  std::fprintf(stderr, "no CD host installed\n");
  std::abort();
}

ModelHost::ModelHost() : previous_(SetCdHost(this)) {}
ModelHost::~ModelHost() { SetCdHost(previous_); }

bool ModelHost::SawBox(const std::string& text) const {
  for (const RecordedBox& b : boxes)
    if (b.text == text) return true;
  return false;
}

// Skips posts whose percent is 0 or below, including the -1 of PostBurnDone, so only progress
// values remain.
std::vector<int> ModelHost::Percentages() const {
  std::vector<int> out;
  for (const RecordedPost& p : posts)
    if (p.percent > 0) out.push_back(p.percent);
  return out;
}

ModelDrive* ModelHost::DriveOf(DevHandle device) {
  // Handle 0 (null) and anything past the end give null; handle 2 maps to drives[1].
  const size_t index = reinterpret_cast<uintptr_t>(device);
  return index >= 1 && index <= drives.size() ? &drives[index - 1] : nullptr;
}

unsigned ModelHost::PassThrough(DevHandle device, ScsiRequest& r) {
  // Recorded before any check, so failed calls also appear in requests.
  requests.push_back(r);
  ModelDrive* drive = DriveOf(device);
  // A drive with no writer model fails the same way as an unknown handle.
  if (!drive || !drive->writer) return 6;  // invalid handle
  if (drive->transportError) return drive->transportError;
  const mmc::Outcome out =
      drive->writer->Execute(r.cdb, r.cdbLength, static_cast<mmc::DataPhase>(r.direction),
                             static_cast<uint8_t*>(r.data), r.transferLength);
  r.scsiStatus = out.status;
  std::memcpy(r.sense, out.sense, sizeof out.sense);
  // Overwritten with the count the model actually moved, which Read10 and Write10 report back.
  r.transferLength = out.transferred;
  return 0;
}

int ModelHost::Box(void*, const char* text, const char* caption, unsigned type) {
  boxes.push_back({text, caption, type});
  // answer sees the box just recorded; without one every box is answered OK.
  return answer ? answer(boxes.back()) : kAnswerOk;
}

void ModelHost::ShowSystemError(void*, unsigned code, const char* what, const char* caption) {
  // Stored as what/caption/code, for example "DeviceIoControl/SCSI pass-through command failed/6".
  reportedErrors.push_back(std::string(what) + "/" + caption + "/" + std::to_string(code));
}

void ModelHost::ReportLastError(void*, const char* what, const char*) {
  // Only the what-text is kept; the caption is dropped.
  reportedErrors.push_back(what);
}

void ModelHost::Sleep(unsigned milliseconds) {
  sleptMs += milliseconds;
  // sleptMs totals all requested sleeps.
  for (ModelDrive& d : drives)
    if (d.writer) d.writer->Advance(milliseconds);
}

uint32_t ModelHost::LogicalDrives() {
  uint32_t mask = 1u << 2;  // C: is always there
  // Each drive sets the bit of its letter: 'E' sets bit 4, beside C:'s bit 2.
  for (const ModelDrive& d : drives) mask |= 1u << (d.letter - 'A');
  return mask;
}

unsigned ModelHost::DriveType(char letter) {
  for (const ModelDrive& d : drives)
    if (d.letter == letter) return d.type;
  // Letters without a drive report type 3.
  return 3;  // fixed disk
}

DevHandle ModelHost::OpenDrive(char letter, bool) {
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].letter != letter) continue;
    // A failing open neither counts nor returns a handle.
    if (drives[i].openFails) return nullptr;
    ++openDrives;
    // index + 1 keeps every valid handle non-null; openDrives lets tests check that each open was
    // closed.
    return reinterpret_cast<DevHandle>(i + 1);
  }
  return nullptr;
}

bool ModelHost::QueryStorageDescriptor(DevHandle device, uint8_t* buffer, uint32_t size) {
  ModelDrive* drive = DriveOf(device);
  // The strings start at offset 40, so smaller buffers are refused.
  if (!drive || !drive->writer || size < 40) return false;
  std::memset(buffer, 0, size);
  const std::string vendor = drive->writer->Config().vendor;
  const std::string product = drive->writer->Config().product;
  // Descriptor strings as drives report them: blank-padded to 8 and 16.
  const std::string v = (vendor + std::string(8, ' ')).substr(0, 8);
  const std::string p = (product + std::string(16, ' ')).substr(0, 16);
  const uint32_t vendorAt = 40, productAt = vendorAt + 9;
  if (productAt + 17 > size) return false;
  // Nine and seventeen bytes copy the terminator too, so the product starts at 49 and ends at 66.
  std::memcpy(buffer + vendorAt, v.c_str(), 9);
  std::memcpy(buffer + productAt, p.c_str(), 17);
  // Stores value as four little-endian bytes at offset at.
  auto put = [&](uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  // Offset 4 gets the end of the product string (66); 12 and 16 get the vendor and product
  // offsets, where FormatWriterEntry reads them.
  put(4, productAt + 17);
  put(12, vendorAt);
  put(16, productAt);
  return true;
}

void ModelHost::CloseDrive(DevHandle) { --openDrives; }

void* ModelHost::OpenImage(const char* path) { return std::fopen(path, "rb"); }

uint64_t ModelHost::ImageSize(void* image) {
  FILE* f = static_cast<FILE*>(image);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return static_cast<uint64_t>(size);
}

bool ModelHost::ReadImage(void* image, void* buffer, uint32_t size, uint32_t* read) {
  *read = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(image)));
  return true;
}

void ModelHost::CloseImage(void* image) { std::fclose(static_cast<FILE*>(image)); }

void ModelHost::PostBurnStatus(void*, int percent, const char* text) {
  // A null text is stored as empty, which the tests treat as no status change.
  posts.push_back({percent, text ? text : ""});
}

// Percent -1 marks the single BurnDone post that CheckEnding looks for.
void ModelHost::PostBurnDone(void*) { posts.push_back({-1, ""}); }
