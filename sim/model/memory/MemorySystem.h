// The memory hardware of the server as the firmware's DIMM discovery sees
// it: per socket the processor's SMBus engine (uncore 0x280 command, 0x284
// status, 0x288 data), per socket and branch an SMBus segment with the SPD
// EEPROMs of the installed DIMMs, the chipset SMBus host controller (bus 0
// device 31 function 3, I/O base 0x900), the chipset root complex window,
// the segment routing through the chipset GPIO register (GPIO base + 0x38,
// bit socket + 2 = branch), board register 8 (SPD bus owner) and the
// processor's clock-ratio truth (R(0,0x50), R(2,0x64) of each branch).
//
// Register contract and conventions: sim/README.md, "Memory: DIMMs, SPD
// and SMBus". Read-only accessors below are for the checks and the runner.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "../Device.h"
#include "LinkBufferEnd.h"
#include "MemoryBuffer.h"
#include "MemoryDesc.h"
#include "SmiLink.h"
#include "Smbus.h"
#include "SpdDecode.h"
#include "SpdEeprom.h"
#include "ThermalSensor.h"

namespace sim {

class Chipset;
class LegacyIoh;

class MemorySystem : public Device, public PortDevice, public MemoryDevice {
 public:
  // Processor engine (uncore offsets: device 0 function 2).
  static constexpr u16 kEngineCommand = 0x280;
  static constexpr u16 kEngineStatus = 0x284;
  static constexpr u16 kEngineData = 0x288;
  static constexpr u32 kStatusBusy = 1u << 12;
  static constexpr u32 kStatusError = 1u << 13;
  static constexpr u32 kStatusWriteDone = 1u << 14;
  static constexpr u32 kStatusReadValid = 1u << 15;
  static constexpr Nanos kByteTime = 100 * kMicrosecond;  // byte, send, receive
  static constexpr Nanos kWordTime = 150 * kMicrosecond;
  // Segment select: chipset GPIO register at GPIO base 0x880 + 0x38.
  static constexpr u16 kSegmentSelectPort = 0x8B8;
  // Chipset SMBus host controller I/O window (base register 0x20 of 0:31:3).
  static constexpr u16 kHostBase = 0x900;
  // Chipset root complex window (0:31:0 register 0xF0).
  static constexpr u32 kRootComplexBase = 0xFED1C000;
  static constexpr u32 kRootComplexSize = 0x4000;
  // Processor clock truth (uncore offsets of branch 0; + 0x800 for branch 1).
  static constexpr u16 kRatioRegister = 0xC050;     // R(0,0x50)
  static constexpr u16 kClockRatioRegister = 0xC264;  // R(2,0x64)
  static constexpr u32 kDefaultRatio = 0x18000014;  // max ratio 24, uncore ratio 20
  // Board register 8 bits.
  static constexpr u8 kBoardSpdBus = 8;
  static constexpr u8 kSpdBusFirmware = 1u << 0;
  // Board register 0x22: memory buffer reset lines, bit 2 * socket + branch (0 = held in reset).
  static constexpr u8 kBoardBufferReset = 0x22;
  // Board register 10: memory voltage regulators, bit 3 = 1.35 V.
  static constexpr u8 kBoardMemoryVr = 10;
  static constexpr u8 kVrLowVoltage = 1u << 3;

  struct RootComplexWrite {
    int cpu;
    Nanos time;
    u32 offset;  // from the window base
    u8 size;
    u32 value;
  };

  explicit MemorySystem(const MemoryDesc& desc);
  ~MemorySystem() override;
  const char* name() const override { return "memory"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;
  bool mem_read(Access& a, u32 address, u8 size, u64& value) override;
  bool mem_write(Access& a, u32 address, u8 size, u64 value) override;

  // ---- read-only accessors (checks, runner) ----
  const MemoryDesc& desc() const { return desc_; }
  // The EEPROM of a slot, nullptr when no DIMM is installed there.
  const SpdEeprom* eeprom(const SlotId& slot) const { return eeproms_.at(slot.index()).get(); }
  // The DIMM's thermal sensor, nullptr when the slot's DIMM has none (or no DIMM is there).
  const ThermalSensor* sensor(const SlotId& slot) const { return sensors_.at(slot.index()).get(); }
  // Truth decoded from the slot's SPD image at power-on (present slots).
  SpdDecoded truth(const SlotId& slot) const { return decode_spd(desc_.at(slot).spd); }
  const std::vector<SmbusLogEntry>& smbus_log() const { return log_; }
  const std::vector<RootComplexWrite>& root_complex_writes() const { return rc_writes_; }
  u8 root_complex_byte(u32 offset) const { return rc_.at(offset); }
  // The branch segment socket s's engine reaches now (GPIO bit s + 2).
  int selected_branch(int socket) const;
  const SmbusSegment& segment(int socket, int branch) const { return segments_.at(socket * 2 + branch); }
  // The memory buffer of an SMI channel, nullptr when there is none (sim/README.md, "Memory: buffers").
  MemoryBuffer* buffer(int socket, int branch, int channel) { return buffers_.at((socket * 2 + branch) * 2 + channel).get(); }
  const MemoryBuffer* buffer(int socket, int branch, int channel) const {
    return buffers_.at((socket * 2 + branch) * 2 + channel).get();
  }
  // The SMI links of every branch (sim/README.md, "Memory: SMI links").
  const SmiLinks& links() const { return *links_; }
  SmiLinks& links() { return *links_; }
  // Slots (SlotId::index) whose 1.5 V-only DIMM a training step met at 1.35 V.
  const std::set<int>& undervolted() const { return undervolted_; }

 private:
  struct Engine;
  struct Host;
  void hook_socket(int socket);
  u32 engine_write_command(Access& a, int socket, u32 value);
  void engine_complete(int socket, u64 generation);
  void host_start(Access& a, u8 control);
  bool spd_bus_firmware() const;
  void check_segment_write(Access& a, u32 old_level, u32 new_level);
  void buffer_reset_lines(Access& a, u8 before, u8 after);

  MemoryDesc desc_;
  Machine* machine_ = nullptr;
  Chipset* chipset_ = nullptr;
  LegacyIoh* ioh_ = nullptr;
  std::array<std::unique_ptr<SpdEeprom>, kMemSlotCount> eeproms_;
  std::array<std::unique_ptr<ThermalSensor>, kMemSlotCount> sensors_;
  std::array<std::unique_ptr<MemoryBuffer>, kMemBuffers> buffers_;
  std::array<SmbusSegment, kMemSockets * kMemBranches> segments_;
  std::vector<std::unique_ptr<Engine>> engines_;  // per socket (index = socket)
  std::unique_ptr<Host> host_;
  std::array<std::unique_ptr<LinkBufferEnd>, kMemBuffers> buffer_ends_;  // the links' view of buffers_
  std::unique_ptr<SmiLinks> links_;
  std::vector<u8> rc_;
  std::vector<RootComplexWrite> rc_writes_;
  std::vector<SmbusLogEntry> log_;
  u64 generation_ = 0;  // bumped at every reset: pending completions die
  std::set<int> undervolted_;
};

}  // namespace sim
