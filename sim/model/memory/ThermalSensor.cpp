/*
 * Models one DIMM thermal sensor as eight 16-bit registers. The constructor fills the read-only
 * ones from the thermal truth. transact serves word reads and writes, stores writes to the
 * writable registers and logs every write word.
 */
#include "ThermalSensor.h"

namespace sim {

namespace {

constexpr u16 kMakerId = 0x1AB4;   // a fixed maker and device word: nobody reads them
constexpr u16 kDeviceId = 0x0E00;
// Besides clearing bits 1:0, the mask drops bits 15:13 of a written limit.
constexpr u16 kLimitMask = 0x1FFC;  // sign bit 12, 1/4 degree steps

}  // namespace

int sensor_limit_16ths(u16 value) {
  const int v = value & 0x1FFF;
  // This is a 13-bit two's-complement value: 0x1FF0 gives 0x1FF0 - 0x2000 = -16, that is -1
  // degree.
  return (v & 0x1000) ? v - 0x2000 : v;
}

ThermalSensor::ThermalSensor(const SlotId& id, const ThermalTruth& truth) : id_(id) {
  regs_[kCapability] = truth.sensor_capability;
  // Masked to 13 bits, so a negative truth is stored with bit 12 set, the form sensor_limit_16ths
  // decodes.
  regs_[kTemperature] = static_cast<u16>(truth.sensor_16ths() & 0x1FFF);
  regs_[kMaker] = kMakerId;
  regs_[kDevice] = kDeviceId;
}

bool ThermalSensor::transact(SmbusTransaction& t, Nanos now) {
  // Registers 8 and up are refused before the transfer type is looked at.
  if (t.command >= 8) return false;
  switch (t.transfer) {
    case SmbusTransfer::ReadWord:
      t.data[0] = static_cast<u8>(regs_[t.command] >> 8);
      t.data[1] = static_cast<u8>(regs_[t.command]);
      return true;
    case SmbusTransfer::WriteWord: {
      // The first data byte is the high half of the word.
      const u16 value = static_cast<u16>(t.data[0] << 8 | t.data[1]);
      bool stored = false;
      switch (t.command) {
        case kConfig:
          regs_[kConfig] = value;
          config_written_ = stored = true;
          break;
        case kHighLimit:
        case kLowLimit:
        case kCritical:
          regs_[t.command] = value & kLimitMask;
          stored = true;
          critical_written_ = critical_written_ || t.command == kCritical;
          break;
        default:
          break;
      }
      // Every write word is logged, including those to read-only registers (stored false).
      writes_.push_back({now, t.command, value, stored});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sim
