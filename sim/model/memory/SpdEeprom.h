// The SPD EEPROM of one DIMM slot, a slave on its branch's SMBus segment at
// 0xA0 | slot << 3 | ddr << 2 | smi << 1, and at its permanent write-protect
// alias 0x60 | (that address & 0xF).
//
// Behaviour (the model's rules, see sim/README.md):
// - read byte (command = offset) returns the byte and moves the address
//   pointer past it; read word returns the byte and the next one; receive
//   byte reads at the pointer; send byte sets the pointer.
// - write byte stores the byte unless permanent write protect is set and
//   the offset is below 128 (then NACK, nothing stored). An accepted write
//   starts a 5 ms write cycle (from the end of the transaction) during
//   which the device acknowledges nothing. Write word writes two bytes.
// - any transaction at the 0x6x alias sets permanent write protect (unless
//   the part ignores it) and is acknowledged like a read at the main
//   address (it returns the byte, it does not start a write cycle).
// - the contents and the write-protect state are non-volatile: they survive
//   every reset.
#pragma once

#include <vector>

#include "MemoryDesc.h"
#include "Smbus.h"

namespace sim {

class SpdEeprom : public SmbusSlave {
 public:
  static constexpr Nanos kWriteCycle = 5 * kMillisecond;

  struct Write {
    Nanos time;
    u8 offset;
    u8 old_value;
    u8 value;
    bool accepted;  // false: refused (write protect), nothing stored
  };

  // `other` gives the EEPROM a slot's faults may read from (reads_from).
  SpdEeprom(const SlotId& id, const DimmDesc& desc);
  void set_alias_source(const SpdEeprom* other) { reads_from_ = other; }

  const char* kind() const override { return "SPD EEPROM"; }
  bool transact(SmbusTransaction& t, Nanos now) override;

  // The model's view, for checks.
  const SlotId& id() const { return id_; }
  const DimmDesc& desc() const { return desc_; }
  const SpdBytes& bytes() const { return bytes_; }             // now
  const SpdBytes& power_on_bytes() const { return desc_.spd; }  // at power-on
  bool pswp() const { return pswp_; }
  bool pswp_at_power_on() const { return desc_.faults.write_protect == WriteProtect::Protected; }
  const std::vector<Write>& writes() const { return writes_; }  // every write addressed to it
  Nanos busy_until() const { return busy_until_; }

 private:
  bool read_byte(u8 offset, u8& value);

  SlotId id_;
  DimmDesc desc_;
  SpdBytes bytes_;
  bool pswp_;
  Nanos busy_until_ = 0;
  bool stuck_ = false;
  u8 pointer_ = 0;
  int nacks_left_;
  const SpdEeprom* reads_from_ = nullptr;
  std::vector<Write> writes_;
};

}  // namespace sim
