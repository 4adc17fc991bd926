/*
 * Acts as the SPD EEPROM of one DIMM slot on its SMBus segment. transact forwards reads to
 * read_byte and records every write attempt. A byte address pointer, a busy-until time and the
 * permanent write-protect flag persist between transactions. Fault settings from the DimmDesc can
 * make the device silent, NACK chosen reads, or stay busy after a write. reads_from_ can redirect
 * every read to another EEPROM's current contents.
 */
#include "SpdEeprom.h"

#include <limits>

namespace sim {

SpdEeprom::SpdEeprom(const SlotId& id, const DimmDesc& desc)
    : id_(id),
      desc_(desc),
      bytes_(desc.spd),
      pswp_(desc.faults.write_protect == WriteProtect::Protected),
      nacks_left_(desc.faults.nack_times) {}

bool SpdEeprom::read_byte(u8 offset, u8& value) {
  // A negative nack count NACKs forever, a positive count NACKs that many times, and zero never
  // NACKs. With a count of 2, the third read of that offset succeeds.
  if (desc_.faults.nack_byte == offset && nacks_left_ != 0) {
    if (nacks_left_ > 0) --nacks_left_;
    return false;
  }
  // Reads may come from another EEPROM, but writes always land in this device's own bytes_.
  value = (reads_from_ ? reads_from_->bytes_ : bytes_)[offset];
  return true;
}

bool SpdEeprom::transact(SmbusTransaction& t, Nanos now) {
  // A silent device, a stuck device or one still in its write cycle acknowledges nothing.
  if (desc_.faults.silent || stuck_ || now < busy_until_) return false;
  const bool alias = (t.address & 0xF0) == 0x60;
  if (alias) {
    // Permanent software write protect; acknowledged like a read.
    if (desc_.faults.write_protect != WriteProtect::IgnoresPswp) pswp_ = true;
    if (smbus_is_read(t.transfer)) {
      // Alias reads bypass read_byte, so nack faults do not apply, and the pointer is not moved.
      const u8 at = t.transfer == SmbusTransfer::ReceiveByte ? pointer_ : t.command;
      t.data[0] = (reads_from_ ? reads_from_->bytes_ : bytes_)[at];
      // The u8 cast wraps the second byte, so a word read at 255 returns bytes 255 and 0.
      t.data[1] = (reads_from_ ? reads_from_->bytes_ : bytes_)[static_cast<u8>(at + 1)];
    }
    return true;
  }
  auto write = [&](u8 offset, u8 value) {
    // Refused writes are still logged, with accepted set to false.
    const bool refused = pswp_ && offset < 128;
    writes_.push_back({now, offset, bytes_[offset], value, !refused});
    if (!refused) bytes_[offset] = value;
    return !refused;
  };
  switch (t.transfer) {
    case SmbusTransfer::ReadByte:
      if (!read_byte(t.command, t.data[0])) return false;
      pointer_ = static_cast<u8>(t.command + 1);
      return true;
    case SmbusTransfer::ReadWord:
      // Either byte's NACK fails the whole word and leaves the pointer unchanged.
      if (!read_byte(t.command, t.data[0]) || !read_byte(static_cast<u8>(t.command + 1), t.data[1])) return false;
      pointer_ = static_cast<u8>(t.command + 2);
      return true;
    case SmbusTransfer::ReceiveByte:
      if (!read_byte(pointer_, t.data[0])) return false;
      ++pointer_;
      return true;
    case SmbusTransfer::SendByte:
      pointer_ = t.command;
      return true;
    case SmbusTransfer::WriteByte:
    case SmbusTransfer::WriteWord: {
      bool ok = write(t.command, t.data[0]);
      if (ok && t.transfer == SmbusTransfer::WriteWord) ok = write(static_cast<u8>(t.command + 1), t.data[1]);
      if (!ok) return false;
      // Only an accepted write starts the 5 ms busy window, measured from now.
      busy_until_ = now + kWriteCycle;
      if (desc_.faults.stuck_busy_after_write) {
        stuck_ = true;
        busy_until_ = std::numeric_limits<Nanos>::max();
      }
      pointer_ = static_cast<u8>(t.command + (t.transfer == SmbusTransfer::WriteWord ? 2 : 1));
      return true;
    }
  }
  // Any transfer code not listed above is not acknowledged.
  return false;
}

}  // namespace sim
