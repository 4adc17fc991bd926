// The legacy I/O hub as the processors see it on bus 0 (and the video
// device behind its bridge on bus 1): configuration space of the hub's own
// devices (13, 16, 17, 20), the chipset's LPC bridge (31) and video bridge
// (30), and the video device (bus 1, device 3).
//
// Device 20 function 1 holds the checkpoint word (0x90), scratch bits
// (0x94), the memory platform register (0xB8) and the election latch
// (0xDC): the first write after power-on is kept, later writes are
// ignored, reads return the kept value.
//
// Device 20 function 1 also holds the two platform semaphores: acquire
// registers 0x11C (read-modify-write of shared GPIO) and 0x120 (board
// index/data pair), release registers 0xB8 and 0xBC. A write to an acquire
// register takes effect only while it reads 0 (free); reads return the
// owner's token ((1 << (socket + 1)) | 1 for the firmware); any write to the
// release register frees it (and is stored, 0xB8 doubles as the memory
// platform register). A release written while another agent holds the
// semaphore is a violation (it frees it all the same, unless the holder is
// the foreign agent); a write while it is free is the platform register's.
//
// Function 31:3 is the chipset SMBus host controller's configuration space
// (its I/O window belongs to the memory model).
//
// Everything here keeps its value over a reset that keeps power and is
// cleared at power-on. A function that does not exist reads all ones, as
// on a real bus.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "../Device.h"
#include "../RegisterFile.h"

namespace sim {

class LegacyIoh : public Device, public ConfigDevice {
 public:
  static constexpr u16 kVendorId = 0x1E5A;        // this model's own id
  static constexpr u16 kElectionRegister = 0xDC;  // bus 0, device 20, function 1
  static constexpr u16 kCheckpointRegister = 0x90;
  static constexpr u8 kVideoBus = 1;
  static constexpr u16 kRmwSemaphore = 0x11C;        // acquire; release 0xB8
  static constexpr u16 kIndexDataSemaphore = 0x120;  // acquire; release 0xBC
  static constexpr u32 semaphore_token(int socket) { return (1u << (socket + 1)) | 1u; }

  LegacyIoh();
  const char* name() const override { return "legacy IOH"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) override;
  bool cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) override;

  // The model's view, for checks.
  std::optional<u32> election() const { return election_; }
  u32 peek(u8 bus, u8 dev, u8 fn, u16 reg) const;
  void poke(u8 bus, u8 dev, u8 fn, u16 reg, u32 value);
  // A function's registers (for devices that add behaviour), or null.
  RegisterFile* registers(u8 bus, u8 dev, u8 fn) { return function(bus, dev, fn); }
  // Token of the current holder of a semaphore (kRmwSemaphore or
  // kIndexDataSemaphore), 0 when free.
  u32 semaphore_owner(u16 acquire_register) const { return peek(0, 20, 1, acquire_register); }
  // Fault: another agent (token kForeignToken) holds the semaphore from
  // power-on; release writes do not free it.
  static constexpr u32 kForeignToken = 0x81;
  void hold_semaphore_forever(u16 acquire_register);
  // Fault: after `after_acquires` firmware acquisitions of the semaphore
  // have completed, the next one is stolen: once its owner has read its
  // token back, the next read finds the foreign token, which then holds the
  // semaphore for good.
  void steal_semaphore(u16 acquire_register, int after_acquires);
  // Release-register writes by a processor whose socket did not hold the
  // semaphore (each is also a violation).
  size_t foreign_releases() const { return foreign_releases_; }
  // Base address registers of the video device as the firmware placed them.
  u32 video_bar(int index) const;

 private:
  using Key = std::tuple<u8, u8, u8>;
  RegisterFile& add_function(u8 bus, u8 dev, u8 fn, u16 device_id, u8 header_type);
  void add_bar(RegisterFile& regs, u16 offset, u32 mask);
  RegisterFile* function(u8 bus, u8 dev, u8 fn) const;

  struct Steal {
    int after = -1;       // acquisitions left before the stolen one (-1: no fault)
    bool armed = false;   // the current hold is the one to steal
    bool read_back = false;
  };

  std::map<Key, std::unique_ptr<RegisterFile>> functions_;
  std::optional<u32> election_;
  Machine* machine_ = nullptr;
  std::map<u16, Steal> steal_;
  size_t foreign_releases_ = 0;
};

}  // namespace sim
