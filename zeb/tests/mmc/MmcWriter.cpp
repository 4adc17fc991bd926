/*
 * Models a CD/DVD writer's side of the multimedia command set. Execute finds the operation code in
 * a table of known commands, refuses a wrong command block length or data direction, zeroes any
 * inbound buffer, and passes the command to one handler per command. The handlers share the disc
 * state that Insert sets (status_, nextWritable_, track_), the write parameters page that
 * ModeSelect stores, and the readiness gate MediumReady. Writing needs a MODE SELECT of page 5
 * first, and each WRITE must append at nextWritable_. CLOSE TRACK/SESSION and BLANK move the disc
 * between empty, incomplete and complete, and errors return as fixed-format sense built by Check.
 */
#include "MmcWriter.h"

#include <algorithm>
#include <cstring>

namespace mmc {

namespace {

// Every block is 2048 bytes, so track_ holds sector n at byte offset n * 2048.
constexpr uint32_t kSector = 2048;
// Insert fills a finalized or used disc with this many sectors of 0xEE, so READ CAPACITY on such a
// disc reports 299 as its last block.
constexpr uint32_t kUsedDiscSectors = 300;  // what a used disc already holds

// Sense keys.
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kUnitAttention = 0x06;

// Profiles.
constexpr uint16_t kProfileCdrom = 0x0008;
constexpr uint16_t kProfileCdr = 0x0009;
constexpr uint16_t kProfileCdrw = 0x000A;
constexpr uint16_t kProfileDvdRom = 0x0010;

// Reads n bytes most significant first, for example {0x01, 0x02} with n = 2 gives 258; n above 4
// shifts the early bytes out of the 32 bits.
uint32_t Be(const uint8_t* p, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Writes the low n bytes of v most significant first, filling from the last byte backwards; 258
// with n = 2 gives {0x01, 0x02}.
void PutBe(uint8_t* p, unsigned n, uint32_t v) {
  for (unsigned i = n; i-- > 0; v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Command block length by group code of the operation code.
unsigned CdbLengthOf(uint8_t op) {
  // The group code is the top three bits: 0x1E gives group 0 and 6 bytes, 0x28 gives 1 and 10,
  // 0x5A gives 2 and 10, and 0xA1 or 0xBB give 5 and 12.
  switch (op >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 5:
      return 12;
    default:
      return 0;
  }
}

struct Shape {
  uint8_t op;
  DataPhase phase;
};

// Commands the model knows and the direction of their data.
constexpr Shape kShapes[] = {
    {0x00, DataPhase::None}, {0x1E, DataPhase::None}, {0x25, DataPhase::In}, {0x28, DataPhase::In},
    {0x2A, DataPhase::Out},  {0x35, DataPhase::None}, {0x46, DataPhase::In},
    {0x51, DataPhase::In},   {0x54, DataPhase::None}, {0x55, DataPhase::Out},
    {0x5A, DataPhase::In},   {0x5B, DataPhase::None}, {0xA1, DataPhase::None},
    {0xBB, DataPhase::None},
};

}  // namespace

const char* MediumName(Medium medium) {
  switch (medium) {
    case Medium::None:
      return "no medium";
    case Medium::BlankCdr:
      return "blank CD-R";
    case Medium::FinalizedCdr:
      return "finalized CD-R";
    case Medium::BlankCdrw:
      return "blank CD-RW";
    case Medium::UsedCdrw:
      return "used CD-RW";
    case Medium::PressedCd:
      return "pressed CD";
    case Medium::Dvd:
      return "DVD";
  }
  return "?";
}

// page5_ starts as the defaults, but Write still refuses until a MODE SELECT has set
// page5Selected_.
MmcWriter::MmcWriter(WriterConfig config) : config_(std::move(config)) { FillPage5(page5_, true); }

// Resets all disc state and closes the tray, but keeps the lock and the selected write page;
// readiness is counted from the current now_.
void MmcWriter::Insert(Medium medium, uint32_t readyAfterMs) {
  medium_ = medium;
  trayOpen_ = false;
  readyAt_ = now_ + readyAfterMs;
  // Only a real medium raises the one-time unit attention, so emptying the drive does not.
  mediumChanged_ = medium != Medium::None;
  trackOpen_ = false;
  track_.clear();
  nextWritable_ = 0;
  erasable_ = medium == Medium::BlankCdrw || medium == Medium::UsedCdrw;
  switch (medium) {
    case Medium::BlankCdr:
    case Medium::BlankCdrw:
    case Medium::None:
      status_ = kEmpty;
      break;
    case Medium::FinalizedCdr:
    case Medium::UsedCdrw:
    case Medium::PressedCd:
    case Medium::Dvd:
      status_ = kComplete;
      // Discs that already hold data get 300 sectors of 0xEE and a write address past them; with
      // status kComplete, Write refuses them anyway.
      track_.assign(size_t{kUsedDiscSectors} * kSector, 0xEE);
      nextWritable_ = kUsedDiscSectors;
      break;
  }
}

// trayOpen_ is set after Insert, which clears it, so MediumReady then reports ASCQ 0x02 instead of
// 0x01.
bool MmcWriter::OpenTray() {
  if (locked_) return false;
  Insert(Medium::None);
  trayOpen_ = true;
  return true;
}

// Status 0x02 is CHECK CONDITION; 0x70 marks current fixed-format sense, and an additional length
// of 10 gives 18 bytes; nothing is transferred.
Outcome MmcWriter::Check(uint8_t key, uint8_t asc, uint8_t ascq) {
  Outcome out;
  out.status = 0x02;
  out.sense[0] = 0x70;
  out.sense[2] = key;
  out.sense[7] = 10;
  out.sense[12] = asc;
  out.sense[13] = ascq;
  return out;
}

// Checks run in a fixed order: no medium, then not yet ready, then the one-time medium change. The
// first command after readiness therefore fails once with 0x28, and the next one passes.
bool MmcWriter::MediumReady(Outcome& out) {
  if (medium_ == Medium::None) {
    out = Check(kNotReady, 0x3A, trayOpen_ ? 0x02 : 0x01);
    return false;
  }
  // For example, Insert at now_ 0 with 3000 ms stays "becoming ready" until Advance has added up
  // to 3000.
  if (neverReady_ || now_ < readyAt_) {
    out = Check(kNotReady, 0x04, 0x01);
    return false;
  }
  if (mediumChanged_) {
    mediumChanged_ = false;
    out = Check(kUnitAttention, 0x28, 0x00);
    return false;
  }
  return true;
}

// A finalized CD-R still counts as writable here when the config allows it; Write then turns it
// away by its status.
bool MmcWriter::Writable() const {
  switch (medium_) {
    case Medium::BlankCdr:
    case Medium::FinalizedCdr:
      return config_.writesCdr;
    case Medium::BlankCdrw:
    case Medium::UsedCdrw:
      return config_.writesCdrw;
    default:
      return false;
  }
}

uint16_t MmcWriter::CurrentProfile() const {
  // Returns 0 whenever MediumReady would fail on readiness, but without using up the medium change
  // attention.
  if (medium_ == Medium::None || neverReady_ || now_ < readyAt_) return 0;
  switch (medium_) {
    case Medium::BlankCdr:
    case Medium::FinalizedCdr:
      return kProfileCdr;
    case Medium::BlankCdrw:
    case Medium::UsedCdrw:
      return kProfileCdrw;
    case Medium::PressedCd:
      return kProfileCdrom;
    case Medium::Dvd:
      return kProfileDvdRom;
    default:
      return 0;
  }
}

// Write parameters page. The power-on defaults are this drive's own choice
// (packet writing, test write on, Mode 2, multi-session, XA): a burner that
// leaves a field as read gets a disc it did not ask for.
void MmcWriter::FillPage5(uint8_t* p, bool defaults) const {
  // The stored page was accepted with page[0] exactly 0x05, so the savable bit 0x80 is added back
  // for the answer.
  if (!defaults) {
    std::memcpy(p, page5_, sizeof page5_);
    p[0] = 0x85;  // parameters savable
    return;
  }
  // p must have room for 52 bytes.
  std::memset(p, 0, 52);
  p[0] = 0x85;                // PS | page 5
  p[1] = 0x32;                // page length
  p[2] = 0x40 | 0x10 | 0x00;  // underrun protection, test write, packet
  // Both bits of 0xC0 set are what CloseTrackSession reads as next session allowed.
  p[3] = 0xC0 | 0x05;         // next session allowed, track mode 5
  p[4] = 0x0A;                // Mode 2 Form 1
  p[8] = 0x20;                // CD-ROM XA
  // Packet size is big-endian across bytes 10 to 13.
  p[10] = 0x00, p[11] = 0x00, p[12] = 0x00, p[13] = 0x10;  // packet size 16
  p[15] = 150;                                             // audio pause length
}

Outcome MmcWriter::Execute(const uint8_t* cdb, unsigned cdbLength, DataPhase phase, uint8_t* data,
                           uint32_t dataLength) {
  // Every command is counted and logged, including ones refused below.
  ++stats_.commands;
  const uint8_t op = cdb[0];
  log_.push_back(op);

  const Shape* shape = nullptr;
  for (const Shape& s : kShapes)
    if (s.op == op) shape = &s;
  if (!shape) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x20, 0x00);  // invalid operation code
  }
  // A command block of the wrong length, or a data phase the command does
  // not have, is refused before anything happens.
  const bool phaseOk = shape->phase == DataPhase::None ? dataLength == 0
                                                       : (phase == shape->phase || dataLength == 0);
  // A command without data fails on any nonzero dataLength; a command with data fails only when
  // bytes flow in the wrong direction, and a zero length passes either way.
  if (cdbLength != CdbLengthOf(op) || !phaseOk) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);  // invalid field in CDB
  }
  // Zeroing first leaves every byte beyond out.transferred as 0, for example when a GET
  // CONFIGURATION answer is shorter than the buffer.
  if (shape->phase == DataPhase::In && data) std::memset(data, 0, dataLength);

  Outcome out;
  // Each operation code in kShapes has a case here, so out always comes from a handler.
  switch (op) {
    case 0x00:
      out = TestUnitReady();
      break;
    case 0x1E:
      out = PreventAllow(cdb);
      break;
    case 0x25:
      out = ReadCapacity(data, dataLength);
      break;
    case 0x28:
      out = Read(cdb, data, dataLength);
      break;
    case 0x2A:
      out = Write(cdb, data, dataLength);
      break;
    case 0x35:
      out = SynchronizeCache();
      break;
    case 0x46:
      out = GetConfiguration(cdb, data, dataLength);
      break;
    case 0x51:
      out = ReadDiscInformation(cdb, data, dataLength);
      break;
    case 0x54:
      out = SendOpc();
      break;
    case 0x55:
      out = ModeSelect(cdb, data, dataLength);
      break;
    case 0x5A:
      out = ModeSense(cdb, data, dataLength);
      break;
    case 0x5B:
      out = CloseTrackSession(cdb);
      break;
    case 0xA1:
      out = Blank(cdb);
      break;
    case 0xBB:
      out = SetCdSpeed();
      break;
  }
  // Byte totals follow the table's direction and count only out.transferred, which is 0 on any
  // refusal.
  if (shape->phase == DataPhase::In) stats_.bytesIn += out.transferred;
  if (shape->phase == DataPhase::Out) stats_.bytesOut += out.transferred;
  return out;
}

Outcome MmcWriter::TestUnitReady() {
  Outcome out;
  MediumReady(out);
  return out;
}

Outcome MmcWriter::PreventAllow(const uint8_t* cdb) {
  // Bit 0 of byte 4 chooses prevent; there is no medium check, and a repeated prevent is counted
  // again.
  const bool prevent = cdb[4] & 0x01;
  if (prevent)
    ++stats_.locks;
  else
    ++stats_.unlocks;
  locked_ = prevent;
  return {};
}

// Returns false (and refuses) when the allocation length asks for more than
// the host's buffer can take.
static bool FitsBuffer(uint32_t allocation, uint32_t dataLength) {
  // Handlers that use this compare the allocation length in the command block against the buffer
  // the host actually supplied.
  return allocation <= dataLength;
}

Outcome MmcWriter::ReadCapacity(uint8_t* data, uint32_t length) {
  Outcome out;
  if (!MediumReady(out)) return out;
  if (length < 8) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  // The last block address is recorded - 1, so 300 sectors give 299; an empty track also reports
  // 0, the same as one sector.
  const uint32_t recorded = static_cast<uint32_t>(track_.size() / kSector);
  PutBe(data, 4, recorded ? recorded - 1 : 0);
  PutBe(data + 4, 4, kSector);
  out.transferred = 8;
  return out;
}

Outcome MmcWriter::Write(const uint8_t* cdb, const uint8_t* data, uint32_t length) {
  Outcome out;
  if (!MediumReady(out)) return out;
  const uint32_t lba = Be(cdb + 2, 4);
  const uint32_t blocks = Be(cdb + 7, 2);
  // blocks is at most 65535, so blocks * 2048 stays well inside 32 bits.
  if (length != blocks * kSector) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);  // data phase disagrees with the block count
  }
  if (!Writable()) return Check(kIllegalRequest, 0x30, 0x05);      // cannot write this medium
  if (!page5Selected_) return Check(kIllegalRequest, 0x2C, 0x00);  // command sequence error
  // Fields come from the last selected page, never the defaults, because of the check above.
  const uint8_t writeType = page5_[2] & 0x0F;
  const uint8_t trackMode = page5_[3] & 0x0F;
  const uint8_t blockType = page5_[4] & 0x0F;
  // The defaults carry write type 0 and block type 0x0A, so a page written back unchanged fails
  // here and on the next line; a write needs write type 1, a track mode with bit 0x04 and block
  // type 8.
  if (writeType != 0x01) return Check(kIllegalRequest, 0x2C, 0x00);  // only TAO without a cue sheet
  if ((trackMode & 0x04) == 0 || blockType != 0x08) return Check(kIllegalRequest, 0x64, 0x00);
  // Writes only append: after 16 blocks at address 0, the next write must start at 16.
  if (status_ == kComplete || lba != nextWritable_) return Check(kIllegalRequest, 0x21, 0x02);
  // The sum is taken in 64 bits so an address near 2^32 cannot wrap below the capacity.
  if (static_cast<uint64_t>(lba) + blocks > config_.capacityBlocks)
    return Check(kIllegalRequest, 0x21, 0x00);  // past the end of the disc
  ++stats_.writeCommands;
  stats_.largestWrite = std::max(stats_.largestWrite, length);
  out.transferred = length;
  // A test write reports the full transfer but keeps nothing and does not move the write address,
  // so the same address can be written again.
  if (page5_[2] & 0x10) return out;  // test write: the laser stays off
  track_.insert(track_.end(), data, data + length);
  // first is where this write began in the track. For example, with corruptByte 5000, a 2-block
  // write covers 0 to 4095 and leaves it alone, and the next covers 4096 to 8191 and flips byte
  // 5000. The default of -1 never matches.
  const long long first = static_cast<long long>(track_.size()) - length;
  if (config_.corruptByte >= first && config_.corruptByte < static_cast<long long>(track_.size()))
    track_[config_.corruptByte] ^= 0x5A;
  nextWritable_ += blocks;
  trackOpen_ = true;
  status_ = kIncomplete;
  return out;
}

// READ (10) of the data track written so far.
Outcome MmcWriter::Read(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  Outcome out;
  if (!MediumReady(out)) return out;
  // Held in 64 bits so (lba + blocks) * kSector cannot overflow when compared with the track size.
  const uint64_t lba = Be(cdb + 2, 4);
  const uint32_t blocks = Be(cdb + 7, 2);
  if (length != blocks * kSector) return Check(kIllegalRequest, 0x24, 0x00);
  // Only sectors already recorded can be read; unlike other length errors, these refusals are not
  // counted.
  if ((lba + blocks) * kSector > track_.size()) return Check(kIllegalRequest, 0x21, 0x00);
  std::copy(track_.begin() + static_cast<std::ptrdiff_t>(lba * kSector),
            track_.begin() + static_cast<std::ptrdiff_t>((lba + blocks) * kSector), data);
  out.transferred = length;
  return out;
}

Outcome MmcWriter::SynchronizeCache() {
  Outcome out;
  MediumReady(out);
  return out;
}

Outcome MmcWriter::GetConfiguration(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  // This command skips MediumReady, so it answers while the medium is not ready and does not use
  // up the medium change attention.
  const uint32_t allocation = Be(cdb + 7, 2);
  if (!FitsBuffer(allocation, length)) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  const uint8_t rt = cdb[1] & 0x03;
  const uint16_t start = static_cast<uint16_t>(Be(cdb + 2, 2));
  // A request type of 3 is refused; types 0 to 2 are answered the same way.
  if (rt == 3) return Check(kIllegalRequest, 0x24, 0x00);

  const uint16_t current = CurrentProfile();
  std::vector<uint16_t> profiles;
  if (config_.writesCdrw) profiles.push_back(kProfileCdrw);
  if (config_.writesCdr) profiles.push_back(kProfileCdr);
  profiles.push_back(kProfileCdrom);
  profiles.push_back(kProfileDvdRom);

  std::vector<uint8_t> answer(8, 0);
  // Only a starting feature of 0 adds the profile list; any other start gets the 8-byte header
  // alone.
  if (start == 0) {  // profile list feature
    // Feature code 0, byte 0x03, and 4 bytes per profile: with both write types enabled, four
    // profiles give 16.
    answer.insert(answer.end(), {0x00, 0x00, 0x03, static_cast<uint8_t>(4 * profiles.size())});
    for (uint16_t p : profiles)
      answer.insert(answer.end(), {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                   static_cast<uint8_t>(p == current ? 1 : 0), 0});
  }
  // The length excludes its own 4 bytes: 8 + 4 + 16 = 28 bytes gives 24.
  PutBe(answer.data(), 4, static_cast<uint32_t>(answer.size() - 4));
  PutBe(answer.data() + 6, 2, current);
  Outcome out;
  // The answer is cut to the allocation length, which may be shorter than the whole answer.
  out.transferred = std::min<uint32_t>(allocation, static_cast<uint32_t>(answer.size()));
  std::memcpy(data, answer.data(), out.transferred);
  return out;
}

Outcome MmcWriter::ReadDiscInformation(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  const uint32_t allocation = Be(cdb + 7, 2);
  if (!FitsBuffer(allocation, length)) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  Outcome out;
  if (!MediumReady(out)) return out;
  uint8_t info[34] = {};
  // 32 is the 34-byte block minus its own 2-byte length field.
  PutBe(info, 2, 32);
  // Byte 2 packs the erasable bit 0x10, the last session state in bits 2 and 3, and the disc
  // status in the low bits. A used CD-RW gives 0x10 | 0x0C | 0x02 = 0x1E.
  const uint8_t lastSession = status_ == kEmpty ? 0 : status_ == kIncomplete ? 1 : 3;
  info[2] = static_cast<uint8_t>((erasable_ ? 0x10 : 0) | lastSession << 2 | status_);
  info[3] = 1;  // first track
  info[4] = 1;  // sessions
  info[5] = 1;
  info[6] = 1;
  out.transferred = std::min<uint32_t>(allocation, sizeof info);
  std::memcpy(data, info, out.transferred);
  return out;
}

Outcome MmcWriter::SendOpc() {
  Outcome out;
  if (!MediumReady(out)) return out;
  if (!Writable()) return Check(kIllegalRequest, 0x30, 0x05);
  return out;
}

Outcome MmcWriter::ModeSelect(const uint8_t* cdb, const uint8_t* data, uint32_t length) {
  const uint32_t listLength = Be(cdb + 7, 2);
  // The PF bit 0x10 must be set, and the parameter list length must equal the data phase length.
  if ((cdb[1] & 0x10) == 0 || listLength != length) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  const Outcome badList = Check(kIllegalRequest, 0x26, 0x00);  // invalid field in parameter list
  // The list needs an 8-byte header plus the 52-byte page; any bytes past that are ignored.
  if (length < 8 + 52) return badList;
  if (Be(data, 2) != 0 || Be(data + 6, 2) != 0)
    return badList;  // reserved length, no block descriptors
  const uint8_t* page = data + 8;
  // page[0] must be exactly 0x05, so a page sent back with the savable bit still set is refused.
  if (page[0] != 0x05 || page[1] != 0x32) return badList;  // PS set, another page or length
  const uint8_t writeType = page[2] & 0x0F;
  const uint8_t blockType = page[4] & 0x0F;
  const uint8_t sessionFormat = page[8];
  if (writeType > 3) return badList;
  if (!(blockType <= 3 || (blockType >= 8 && blockType <= 13))) return badList;
  if (sessionFormat != 0x00 && sessionFormat != 0x10 && sessionFormat != 0x20) return badList;
  // The page is stored as received, including fields not checked here such as track mode and the
  // multi-session bits.
  std::memcpy(page5_, page, 52);
  page5Selected_ = true;
  Outcome out;
  out.transferred = length;
  return out;
}

Outcome MmcWriter::ModeSense(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  const uint32_t allocation = Be(cdb + 7, 2);
  if (!FitsBuffer(allocation, length)) {
    ++stats_.refused;
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  // Page control 0 means current, 1 changeable, 2 default, and 3 saved.
  const uint8_t control = cdb[2] >> 6;
  const uint8_t pageCode = cdb[2] & 0x3F;
  if (control == 3) return Check(kIllegalRequest, 0x39, 0x00);  // saving not supported

  std::vector<uint8_t> answer(8, 0);
  if (pageCode == 0x05) {
    uint8_t page[52];
    // The defaults are returned when they are asked for, or when nothing has been selected yet.
    FillPage5(page, control == 2 || !page5Selected_);
    if (control == 1) {  // changeable: every field but the header
      // All-ones marks every field past the code and length as changeable.
      std::memset(page + 2, 0xFF, 50);
    }
    answer.insert(answer.end(), page, page + 52);
  } else if (pageCode == 0x2A) {
    uint8_t page[22] = {};
    page[0] = 0x2A;
    page[1] = 20;
    page[2] = 0x03 | 0x08;  // reads CD-R, CD-RW, DVD-ROM
    page[3] =
        static_cast<uint8_t>((config_.writesCdr ? 0x01 : 0) | (config_.writesCdrw ? 0x02 : 0));
    page[6] = 0x29;  // lock supported, tray loader
    // An all-zero mask reports nothing on this page as changeable.
    if (control == 1) std::memset(page + 2, 0, 20);
    answer.insert(answer.end(), page, page + 22);
  } else {
    return Check(kIllegalRequest, 0x24, 0x00);
  }
  // The mode data length excludes its own 2 bytes: 8 + 52 = 60 bytes gives 58; the block
  // descriptor length stays 0.
  PutBe(answer.data(), 2, static_cast<uint32_t>(answer.size() - 2));
  Outcome out;
  out.transferred = std::min<uint32_t>(allocation, static_cast<uint32_t>(answer.size()));
  std::memcpy(data, answer.data(), out.transferred);
  return out;
}

Outcome MmcWriter::CloseTrackSession(const uint8_t* cdb) {
  Outcome out;
  if (!MediumReady(out)) return out;
  // Each busy call uses up one count, so a count of 2 makes the third call proceed.
  if (closeBusy_ > 0) {
    --closeBusy_;
    return Check(kNotReady, 0x04, 0x08);  // long write in progress
  }
  const uint8_t function = cdb[2] & 0x07;
  // Function 1 closes the track and function 2 closes the session.
  if (function != 1 && function != 2) return Check(kIllegalRequest, 0x24, 0x00);
  if (status_ != kIncomplete) return Check(kIllegalRequest, 0x2C, 0x00);  // nothing to close
  trackOpen_ = false;
  if (function == 2) {
    // With both multi-session bits set, the session stays incomplete and writing resumes 11400
    // blocks further on; otherwise the disc becomes complete and Finalized() turns true.
    const bool nextSessionAllowed = (page5_[3] & 0xC0) == 0xC0;
    status_ = nextSessionAllowed ? kIncomplete : kComplete;
    if (nextSessionAllowed) nextWritable_ += 11400;  // lead-out and next lead-in
  }
  return out;
}

Outcome MmcWriter::Blank(const uint8_t* cdb) {
  Outcome out;
  if (!MediumReady(out)) return out;
  const uint8_t type = cdb[1] & 0x07;
  // Types 0 and 1 behave the same here.
  if (type > 1) return Check(kIllegalRequest, 0x24, 0x00);
  if (!erasable_ || !Writable()) return Check(kIllegalRequest, 0x30, 0x05);
  // The blank is counted before the failure check, so failed erases are counted too and leave the
  // disc as it was.
  ++stats_.blanks;
  if (blankFails_) return Check(kMediumError, 0x51, 0x00);  // erase failure
  status_ = kEmpty;
  trackOpen_ = false;
  nextWritable_ = 0;
  track_.clear();
  return out;
}

// Any speed is accepted, without a readiness check.
Outcome MmcWriter::SetCdSpeed() { return {}; }

}  // namespace mmc
