// The memory buffer at the end of one SMI channel (socket, branch, channel
// 0/1). It drives two DDR ports (0/1), each with two DIMM slots.
//
// Reached two ways:
// - over SMBus, as a slave at 0xC0 (channel 0) / 0xC2 (channel 1) on its
//   branch's segment, with the buffer's byte protocol (a state machine: a
//   malformed sequence is a violation and is not acknowledged);
// - in band, through the SMI link (the link model calls config_read /
//   config_write).
// Both reach one register file keyed by (DDR port, function 0-7, dword
// register). Function 0 (identification, revision) answers on both ports;
// buffer-wide registers live on port 0 and their port-1 alias is a
// violation.
//
// Reset: the board's reset line (board register 0x22 bit 2 * socket +
// branch, 0 = held). While held the buffer answers nothing. Releasing it
// restores every register, scan chain and DRAM unit to its default. An MB1
// buffer's SMBus slave answers only 10 ms after the release; MB2 at once.
//
// Register contract, faults and violation rules: sim/README.md, "Memory:
// buffers". The accessors at the end are the model's view for checks.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BufferDesc.h"
#include "PadScanMap.h"
#include "Smbus.h"
#include "TrainingEyes.h"

namespace sim {

struct DimmDesc;

struct BufferId {
  int socket = 0, branch = 0, channel = 0;
  int index() const { return (socket * 2 + branch) * 2 + channel; }
  u8 smbus_address() const { return static_cast<u8>(0xC0 | channel << 1); }
  std::string name() const;  // "S0.Br1.Ch0"
};

// A buffer register as the firmware names it: the address word (bits
// 31:28 size 1/2/4, bits 19:12 function, bits 7:0 register; bits 1:0 the
// byte lane of a narrower access).
struct BufferAddress {
  u8 size = 4;
  u8 function = 0;
  u8 reg = 0;
  static BufferAddress decode(u32 word) {
    return {static_cast<u8>(word >> 28), static_cast<u8>((word >> 12) & 0xFF), static_cast<u8>(word)};
  }
  u8 dword() const { return static_cast<u8>(reg & 0xFC); }
  u8 lane() const { return reg & 3; }
};

class MemoryBuffer : public SmbusSlave {
 public:
  static constexpr Nanos kMb1Ready = 10 * kMillisecond;   // SMBus answers this long after release (MB1)
  static constexpr Nanos kEngineTime = 1 * kMicrosecond;  // scan, FIFO reset, DRAM command
  static constexpr Nanos kTrainingTime = 50 * kMicrosecond;
  static constexpr u8 kSmbusStatusDone = 0x01;  // status byte of an SMBus read

  enum class Path : u8 { Smbus, Inband };

  struct Violation {
    Nanos time;
    std::string text;
  };
  struct RegisterWrite {
    Nanos time;
    Path path;
    u8 port, function, reg;  // reg: the dword
    u8 byte_enables;         // lanes written
    u32 value;               // the dword after the write
  };
  // A DRAM command as the command unit executed it (or refused it).
  struct DramCommand {
    Nanos time;
    u8 port;
    u8 opcode;     // 3 MRS, 4 ZQ, 5 RC
    u8 cs_mask;    // chip selects (bit c = slot c >> 2, rank c & 3)
    u32 address;   // address register (bank in 18:16, address in 15:0)
    bool executed;      // reached the DRAM with its clock enable on
    bool stray;         // a chip select without a rank (MRS/ZQ) or without a DIMM (RC)
    std::string note;   // why it did not execute, or what it did
  };
  struct RankState {
    bool exists = false;       // the DIMM in the slot has this rank
    bool initialised = false;  // MR2, MR3, MR1, MR0, ZQ arrived in order with CKE on
    u8 sequence = 0;           // commands of the initialisation order seen so far
    std::array<u16, 4> mr{};   // MR0-MR3 as the DRAM received them
    std::array<bool, 4> mr_seen{};
  };
  // One training step as the state machine ran it.
  struct TrainingRun {
    Nanos time;          // when it finished
    u8 port, chip_select;
    int step;            // 1, 2, 4, 8 (0: the mode word named no step)
    bool passed;
    int lane_class;      // class whose result fields it wrote (-1: none)
    int clock_field;     // class whose clock delay field it read (-1: none)
    std::array<int, kTrainingStrobes> results;  // written to the result fields; -1: strobe not written
    std::string note;    // why it failed
  };
  struct DimmState {
    bool present = false;
    bool registered = false;    // RDIMM: RC words before the mode registers
    u8 ranks = 0;
    std::array<u8, 16> rc{};    // control words as the register received them
    u16 rc_seen = 0;            // bit n: RC n written since the DDR reset
  };

  // dimms[ddr * 2 + slot]: the DIMM truth of each slot (nullptr: empty).
  MemoryBuffer(const BufferId& id, const BufferDesc& desc, const std::array<const DimmDesc*, 4>& dimms);
  ~MemoryBuffer() override;

  // Virtual time of in-band accesses (the machine's clock); tests set their own.
  void set_clock(std::function<Nanos()> clock) { clock_ = std::move(clock); }
  // Where violations go besides the buffer's own list (the machine's log).
  void set_violation_sink(std::function<void(Nanos, const std::string&)> sink) { sink_ = std::move(sink); }
  // The board's supply check of a DIMM (DDR port, slot), asked at every
  // training step: a non-empty answer fails the step with that reason.
  void set_dimm_supply_check(std::function<std::string(int port, int slot)> check) { supply_ = std::move(check); }

  // ---- the board ----
  // Reset line from board register 0x22 (true = held in reset).
  void set_reset_line(bool held, Nanos now);
  // Held in reset, or not ready yet (MB1 within 10 ms of the release).
  bool in_reset() const;
  bool in_reset_at(Nanos now) const;

  // ---- SMBus slave ----
  const char* kind() const override { return "memory buffer"; }
  bool transact(SmbusTransaction& t, Nanos now) override;

  // ---- in-band access (the SMI link) ----
  // Dword access to register `reg` (bits 1:0 ignored) of `function` on DDR
  // `port`; a write changes the lanes of `byte_enables` (bit n = byte n) of
  // `value`. False = no answer (in reset).
  bool config_read(u8 port, u8 function, u16 reg, u32& value);
  bool config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables);
  // The same at a given virtual time (the access that carries the transaction).
  bool config_read(u8 port, u8 function, u16 reg, u32& value, Nanos now);
  bool config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables, Nanos now);
  // The link's fast reset makes the command-to-data setting 0x100010E8
  // take effect in 0x100010E9.
  void link_fast_reset(Nanos now);

  // 0x10001057 as applied: the last byte written with bit 7 set (0 until then).
  u8 smi_frequency_byte() const { return smi_frequency_; }

  // ---- the model's view (checks, tests, runner) ----
  const BufferId& id() const { return id_; }
  const BufferDesc& desc() const { return desc_; }
  BufferType type() const { return desc_.type; }
  // Register storage as the buffer holds it (no side effects).
  u32 peek(u8 port, u8 function, u8 reg) const;
  const std::vector<Violation>& violations() const { return violations_; }
  const std::vector<RegisterWrite>& writes() const { return writes_; }
  const std::vector<DramCommand>& dram_commands() const { return commands_; }
  const RankState& rank(int port, int chip_select) const { return ranks_.at(port * 8 + chip_select); }
  const DimmState& dimm(int port, int slot) const { return dimms_.at(port * 2 + slot); }
  // Clock enables (0x40003060 bits 19:16) of a port now.
  u8 clock_enables(int port) const;
  // DRAM of a port held in reset (0x4000307C bit 28).
  bool dram_reset(int port) const;
  bool auto_refresh(int port) const;  // 0x40003070 bit 15
  // Scan chains: the bits of a chain, and the value of a field.
  const std::vector<u8>& chain(ScanChain chain, int port = 0) const;
  u64 field_value(ScanChain chain, int port, int field) const;  // data bits, control code excluded
  int field_code(ScanChain chain, int port, int field) const;   // control code of the last write, -1: none
  // Reads of a register that cannot change any more (a wedged engine, a
  // stuck FIFO reset, a busy bit that never clears), by register name.
  const std::map<std::string, u64>& stuck_polls() const { return stuck_polls_; }
  // Training: the hidden eyes, the DIMMs as the state machine sees them
  // (classes, strobes), the read latency the round trips are measured at
  // now, and every step run (newest last).
  const TrainingEyes& eyes() const { return eyes_; }
  const PortDimms& port_dimms(int port) const { return port_dimms_.at(port); }
  int eye_latency(int port) const;
  const std::vector<TrainingRun>& training_runs() const { return training_runs_; }
  // The last run of a step on a chip select (nullptr: none).
  const TrainingRun* last_training(int port, int chip_select, int step) const;
  // Times the buffer came out of reset (for the tests of the reset line).
  u32 releases() const { return releases_; }

 private:
  struct SmbusState;
  struct Engine {
    Nanos busy_until = 0;
    bool pending = false;  // an operation waits for busy_until
  };

  Nanos now() const { return clock_ ? clock_() : last_time_; }
  void violation(Nanos now, const std::string& text);
  void power_up_defaults();
  static u32 key(u8 port, u8 function, u8 reg) { return u32(port) << 16 | u32(function) << 8 | reg; }
  bool buffer_wide(u8 function, u8 reg) const;
  bool resolve_port(u8& port, u8 function, u8 reg, Nanos now, bool write);
  u32 stored(u8 port, u8 function, u8 reg) const;
  void store(u8 port, u8 function, u8 reg, u32 value) { regs_[key(port, function, reg)] = value; }
  bool read_reg(u8 port, u8 function, u8 reg, u32& value, Nanos now, Path path);
  bool write_reg(u8 port, u8 function, u8 reg, u32 value, u8 byte_enables, Nanos now, Path path);
  void settle(Nanos now);  // completes the engines whose time has come
  void note_stuck_poll(const char* what);
  // Behaviours behind single registers.
  u32 on_write(u8 port, u8 function, u8 reg, u32 old, u32 merged, u8 byte_enables, Nanos now);
  void ddr_reset(int port, Nanos now);
  void dram_command(int port, u32 control, Nanos now);
  void execute_dram_command(int port, Nanos now);
  bool misc_scan_command(u32 command, Nanos now);
  void inband_scan_command(ScanChain chain, int port, u32 command, Nanos now);
  void training_start(int port, u32 mode, Nanos now);
  void training_finish(int port, Nanos now);
  void set_field_value(ScanChain chain, int port, int field, u64 value);
  std::vector<u8>& chain_bits(ScanChain chain, int port);
  u16 dcal_control_reg() const { return desc_.type == BufferType::MB1 ? 0xE8 : 0xF0; }

  BufferId id_;
  BufferDesc desc_;
  std::array<const DimmDesc*, 4> dimm_desc_;
  std::function<Nanos()> clock_;
  std::function<void(Nanos, const std::string&)> sink_;
  std::function<std::string(int, int)> supply_;
  Nanos last_time_ = 0;

  bool held_ = true;
  Nanos released_at_ = 0;
  u32 releases_ = 0;
  std::map<u32, u32> regs_;
  u8 smi_frequency_ = 0;
  std::unique_ptr<SmbusState> smbus_;

  // Engines: misc chain (SMBus), buffer-wide chain, DDR port chains, FIFO
  // reset per port, DRAM command unit per port, training per port.
  Engine misc_engine_, wide_engine_;
  std::array<Engine, 2> port_engine_{}, fifo_{}, dcal_{}, training_{};
  std::array<u32, 2> dcal_pending_control_{};
  int cke_glitches_left_ = 0;
  std::vector<u8> misc_chain_, wide_chain_;
  std::array<std::vector<u8>, 2> port_chain_;
  std::map<u32, int> field_codes_;  // (chain, port, field) -> last control code

  // Training: what a step saw when it started (the firmware's starting
  // values), per port.
  struct TrainingStart {
    u32 mode = 0;
    int clock_delay = 0;                           // the chip select's clock delay field
    std::array<int, kTrainingStrobes> guess{};     // write levelling result fields
  };
  std::array<TrainingStart, 2> training_start_{};
  TrainingEyes eyes_;
  std::array<PortDimms, 2> port_dimms_{};
  u64 training_count_ = 0;  // steps started: the read noise draws from it
  std::vector<TrainingRun> training_runs_;

  std::array<RankState, 16> ranks_{};  // port * 8 + chip select
  std::array<DimmState, 4> dimms_{};   // port * 2 + slot

  std::vector<Violation> violations_;
  std::vector<RegisterWrite> writes_;
  std::vector<DramCommand> commands_;
  std::map<std::string, u64> stuck_polls_;
};

}  // namespace sim
