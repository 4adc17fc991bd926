// The thermal sensor of one DIMM (a TSE2002-style temperature sensor), a
// slave on its branch's SMBus segment at 0x30 | (the DIMM's SPD address &
// 0xF). It exists only on DIMMs that carry one (SPD byte 32 bit 7 unless
// the description overrides it); on other slots the address NACKs.
//
// Behaviour (the model's rules, see sim/README.md):
// - word transfers only, most significant byte first; a read word returns
//   the register named by the command byte, a write word stores it when
//   the register is writable (1 configuration, 2 high limit, 3 low limit,
//   4 critical limit; bits 1:0 of the limits read as 0). Writes to the
//   read-only registers (0 capability, 5 temperature, 6 maker, 7 device)
//   are acknowledged and change nothing. Registers 8 and up, byte
//   transfers, send and receive byte are not acknowledged.
// - register 5 holds the temperature the description gives the DIMM; the
//   firmware never reads it (the management controller does).
// - the registers keep their values over every reset (the firmware writes
//   them again on every boot).
#pragma once

#include <vector>

#include "MemoryDesc.h"
#include "Smbus.h"

namespace sim {

class ThermalSensor : public SmbusSlave {
 public:
  static constexpr u8 kCapability = 0, kConfig = 1, kHighLimit = 2, kLowLimit = 3, kCritical = 4,
                      kTemperature = 5, kMaker = 6, kDevice = 7;

  struct Write {
    Nanos time;
    u8 reg;
    u16 value;     // as sent
    bool stored;   // false: a read-only register, nothing changed
  };

  ThermalSensor(const SlotId& id, const ThermalTruth& truth);
  static u8 address_of(const SlotId& id) { return static_cast<u8>(0x30 | (id.spd_address() & 0x0F)); }

  const char* kind() const override { return "thermal sensor"; }
  bool transact(SmbusTransaction& t, Nanos now) override;

  // The model's view, for checks and the runner.
  const SlotId& id() const { return id_; }
  u16 reg(u8 index) const { return index < 8 ? regs_[index] : 0; }
  u16 capability() const { return regs_[kCapability]; }
  u16 config() const { return regs_[kConfig]; }
  u16 critical() const { return regs_[kCritical]; }
  u16 temperature() const { return regs_[kTemperature]; }
  bool config_written() const { return config_written_; }
  bool critical_written() const { return critical_written_; }
  const std::vector<Write>& writes() const { return writes_; }

 private:
  SlotId id_;
  u16 regs_[8] = {};
  bool config_written_ = false;
  bool critical_written_ = false;
  std::vector<Write> writes_;
};

// A limit register as a temperature in 1/16 degree C (bit 12 the sign).
int sensor_limit_16ths(u16 value);

}  // namespace sim
