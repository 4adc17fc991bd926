// A model of an optical disc writer as the multimedia command set describes
// it: it answers the commands a burning program sends, refuses what a drive
// refuses, and records written sectors into a disc image. Time moves only
// when the test says so (Advance), so a drive that takes seconds to become
// ready costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mmc {

enum class Medium {
  None,  // empty drive, tray closed
  BlankCdr,
  FinalizedCdr,  // closed for good, not erasable
  BlankCdrw,
  UsedCdrw,   // finalized, erasable
  PressedCd,  // read-only disc
  Dvd,
};

// Direction of the data phase, as the host adapter was told.
enum class DataPhase : uint8_t { Out = 0, In = 1, None = 2 };

struct WriterConfig {
  std::string vendor = "ACME";
  std::string product = "DiscWriter 52X";
  bool writesCdr = true;
  bool writesCdrw = true;
  uint32_t capacityBlocks = 333000;  // 74 minutes of 2048-byte sectors
  long long corruptByte = -1;  // a byte of the track that the disc does not keep as written
};

struct Outcome {
  uint8_t status = 0;        // SCSI status
  uint8_t sense[18] = {};    // fixed-format sense for CHECK CONDITION
  uint32_t transferred = 0;  // bytes moved
  uint8_t SenseKey() const { return sense[2]; }
  uint8_t Asc() const { return sense[12]; }
  uint8_t Ascq() const { return sense[13]; }
};

struct Counters {
  uint64_t commands = 0;
  uint64_t bytesIn = 0;   // drive to host
  uint64_t bytesOut = 0;  // host to drive
  uint64_t writeCommands = 0;
  uint32_t largestWrite = 0;
  uint64_t refused = 0;  // malformed command blocks or data phases
  uint64_t locks = 0;
  uint64_t unlocks = 0;
  uint64_t blanks = 0;
};

class MmcWriter {
 public:
  explicit MmcWriter(WriterConfig config = {});

  // Medium handling. Insert closes the tray; the medium is ready after
  // readyAfterMs and then reports a medium change once. OpenTray fails
  // while removal is prevented.
  void Insert(Medium medium, uint32_t readyAfterMs = 0);
  bool OpenTray();
  void SetNeverReady(bool never) { neverReady_ = never; }
  void SetBlankFails(bool fails) { blankFails_ = fails; }
  void SetCloseBusyCount(unsigned count) { closeBusy_ = count; }
  void Advance(uint64_t ms) { now_ += ms; }

  Outcome Execute(const uint8_t* cdb, unsigned cdbLength, DataPhase phase, uint8_t* data,
                  uint32_t dataLength);

  // What the disc holds: the data track's sectors as written.
  const std::vector<uint8_t>& DiscImage() const { return track_; }
  bool Finalized() const { return status_ == kComplete; }
  bool Locked() const { return locked_; }
  Medium CurrentMedium() const { return medium_; }
  const Counters& Stats() const { return stats_; }
  const std::vector<uint8_t>& OperationLog() const { return log_; }
  const WriterConfig& Config() const { return config_; }

 private:
  enum DiscStatus : uint8_t { kEmpty = 0, kIncomplete = 1, kComplete = 2 };

  Outcome Check(uint8_t key, uint8_t asc, uint8_t ascq);
  bool MediumReady(Outcome& out);
  bool Writable() const;
  uint16_t CurrentProfile() const;
  void FillPage5(uint8_t* page, bool defaults) const;

  Outcome TestUnitReady();
  Outcome PreventAllow(const uint8_t* cdb);
  Outcome ReadCapacity(uint8_t* data, uint32_t length);
  Outcome Write(const uint8_t* cdb, const uint8_t* data, uint32_t length);
  Outcome Read(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Outcome SynchronizeCache();
  Outcome GetConfiguration(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Outcome ReadDiscInformation(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Outcome SendOpc();
  Outcome ModeSelect(const uint8_t* cdb, const uint8_t* data, uint32_t length);
  Outcome ModeSense(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Outcome CloseTrackSession(const uint8_t* cdb);
  Outcome Blank(const uint8_t* cdb);
  Outcome SetCdSpeed();

  WriterConfig config_;
  uint64_t now_ = 0;
  Medium medium_ = Medium::None;
  bool trayOpen_ = false;
  uint64_t readyAt_ = 0;
  bool neverReady_ = false;
  bool mediumChanged_ = false;
  bool blankFails_ = false;
  unsigned closeBusy_ = 0;
  bool locked_ = false;

  // Write parameters page (52 bytes) as last selected, and whether any
  // MODE SELECT of it has happened since power-on.
  uint8_t page5_[52] = {};
  bool page5Selected_ = false;

  DiscStatus status_ = kEmpty;
  bool erasable_ = false;
  bool trackOpen_ = false;
  uint32_t nextWritable_ = 0;
  std::vector<uint8_t> track_;

  Counters stats_;
  std::vector<uint8_t> log_;
};

const char* MediumName(Medium medium);

}  // namespace mmc
