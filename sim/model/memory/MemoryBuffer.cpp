/*
 * Models one memory buffer at the far end of an SMI channel. Its register file is sparse and keyed
 * by port, function and register. Two paths reach it, the in-band config_read/config_write pair
 * and the SMBus byte protocol in transact, and both end in read_reg/write_reg. Writes pass through
 * on_write, which starts timed engines (scan chains, FIFO reset, DRAM command unit, training) by
 * setting a busy_until time. settle runs on each register access and completes engines whose time
 * has passed, so a completion is seen only on a later access. Releasing the reset line restores
 * power-up defaults, and protocol errors become violations passed on to sink_.
 */
#include "MemoryBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "MemoryDesc.h"
#include "SpdDecode.h"

namespace sim {

namespace {

// The busy_until of an engine wedged by a description fault: settle never completes it, and
// read_reg counts polls of it.
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

// Functions and registers (dword offsets) with behaviour.
constexpr u8 kFnId = 0, kFnSmi = 1, kFnTiming = 2, kFnPort = 3, kFnDram = 4, kFnMisc = 7;
constexpr u8 kRegId = 0x00, kRegRevision = 0x08;
constexpr u8 kRegSmiFrequency = 0x54;  // byte 3: 0x10001057
constexpr u8 kRegLai = 0x5C;           // byte 0: 0x1000105C
constexpr u8 kRegParity = 0x88;        // byte 1: 0x10001089
constexpr u8 kRegCmd2Data = 0xE8;      // byte 0 setting (0x100010E8), byte 1 in force (0x100010E9)
constexpr u8 kRegPortConfig = 0x7C;    // function 3: bit 28 DRAM reset
constexpr u8 kRegRankConfig = 0x60;    // function 3: bits 19:16 clock enables
constexpr u8 kRegRefresh = 0x70;       // function 3: bit 15 auto-refresh
constexpr u8 kRegFifo = 0x7C;          // function 4: bit 14 FIFO reset, bit 15 RCOMP
constexpr u8 kRegPortScanCmd = 0xB8, kRegPortScanData = 0xBC;  // function 4, per port
constexpr u8 kRegWideScanCmd = 0xC0, kRegWideScanData = 0xC4;  // function 4, port 0
constexpr u8 kRegTrainMode = 0xD0, kRegTrainStatus = 0xD8;     // function 4
constexpr u8 kRegDcalAddress = 0xEC;                           // function 4
constexpr u8 kRegMiscLo = 0xB0, kRegMiscHi = 0xB4, kRegMiscCmd = 0xB8, kRegMiscEnable = 0xBC;  // function 7

constexpr u32 kDramReset = 1u << 28;
constexpr u32 kFifoReset = 1u << 14;
constexpr u32 kAutoRefresh = 1u << 15;
constexpr u32 kScanRead = 1u << 31, kScanWrite = 1u << 30;
constexpr u32 kDcalBusy = 1u << 31;
constexpr int kClampCode = 35, kClampSense = 39;  // buffer-wide chain fields

// Builds the register word used in messages, with size in bits 31:28, function from bit 12 and
// register in the low byte. Example: size 4, function 7, register 0xB8 gives 0x400070B8.
u32 word_of(u8 size, u8 function, u8 reg) { return u32(size) << 28 | u32(function) << 12 | reg; }

std::string hex(u32 v, int digits = 8) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

// Byte enable bit i selects byte i of the dword. Example: 0b0101 gives 0x00FF00FF.
u32 lane_mask(u8 byte_enables) {
  u32 m = 0;
  for (int i = 0; i < 4; ++i)
    if (byte_enables & (1u << i)) m |= 0xFFu << (8 * i);
  return m;
}

}  // namespace

// The SMBus byte protocol, one step per byte transfer.
struct MemoryBuffer::SmbusState {
  // Phases run Function, Zero, Register, then Data for a write or ReadStatus and ReadData for a
  // read; any broken step returns to Idle.
  enum class Phase : u8 { Idle, Function, Zero, Register, Data, ReadStatus, ReadData } phase = Phase::Idle;
  u8 code = 0;  // 0 read; 0x04, 0x08, 0x0C write of 1, 2, 4 bytes
  u8 function_byte = 0;
  u8 reg = 0;
  int left = 0;  // data bytes still to come (write) or to read
  u32 data = 0;
};

std::string BufferId::name() const {
  return "S" + std::to_string(socket) + ".Br" + std::to_string(branch) + ".Ch" + std::to_string(channel);
}

// Each present DIMM's SPD is decoded once, for the rank count, x4 width and ECC that training
// uses. Index port * 2 + slot matches dimm_desc_.
MemoryBuffer::MemoryBuffer(const BufferId& id, const BufferDesc& desc, const std::array<const DimmDesc*, 4>& dimms)
    : id_(id), desc_(desc), dimm_desc_(dimms), smbus_(std::make_unique<SmbusState>()) {
  // Set only at construction, so the CKE glitch budget lasts the whole run and survives reset
  // releases.
  cke_glitches_left_ = desc_.faults.cke_glitch;
  for (int port = 0; port < 2; ++port)
    for (int slot = 0; slot < 2; ++slot) {
      const DimmDesc* dd = dimm_desc_[port * 2 + slot];
      if (!dd || !dd->present) continue;
      const SpdDecoded s = decode_spd(dd->spd);
      PortDimms& p = port_dimms_[port];
      p.present[slot] = true;
      p.ranks[slot] = static_cast<int>(s.ranks);
      p.x4[slot] = s.device_width == 4;
      p.ecc[slot] = s.ecc;
    }
  // The eyes are placed once from the description and the buffer index; power_up_defaults leaves
  // them as they are.
  eyes_ = place_training_eyes(desc_, id_.index());
  power_up_defaults();
}

MemoryBuffer::~MemoryBuffer() = default;

void MemoryBuffer::violation(Nanos now, const std::string& text) {
  const std::string full = "memory buffer " + id_.name() + ": " + text;
  violations_.push_back({now, full});
  if (sink_) sink_(now, full);
}

// Clears the registers, SMBus state, engines and scan chains (sized for the buffer type). It then
// rebuilds DIMM and rank state from SPD. The training, command, write and violation logs are not
// cleared here.
void MemoryBuffer::power_up_defaults() {
  regs_.clear();
  smi_frequency_ = 0;
  *smbus_ = SmbusState{};
  misc_engine_ = wide_engine_ = Engine{};
  port_engine_ = fifo_ = dcal_ = training_ = {};
  dcal_pending_control_ = {};
  misc_chain_.assign(scan_chain_length(ScanChain::Misc, desc_.type), 0);
  wide_chain_.assign(scan_chain_length(ScanChain::Wide, desc_.type), 0);
  for (auto& c : port_chain_) c.assign(scan_chain_length(ScanChain::Port, desc_.type), 0);
  field_codes_.clear();
  for (int port = 0; port < 2; ++port)
    for (int slot = 0; slot < 2; ++slot) {
      DimmState d;
      const DimmDesc* dd = dimm_desc_[port * 2 + slot];
      if (dd && dd->present) {
        const SpdDecoded s = decode_spd(dd->spd);
        d.present = true;
        d.registered = s.module_type == 1;
        d.ranks = static_cast<u8>(s.ranks);
      }
      dimms_[port * 2 + slot] = d;
      for (int rank = 0; rank < 4; ++rank) {
        RankState r;
        // Ranks at or above the DIMM's rank count are marked absent. Commands to them count as
        // stray, and training on them fails.
        r.exists = d.present && rank < d.ranks;
        // Rank index is port * 8 + slot * 4 + rank, which equals port * 8 + chip select elsewhere.
        ranks_[port * 8 + slot * 4 + rank] = r;
      }
    }
}

// ---------------------------------------------------------------- reset line

void MemoryBuffer::set_reset_line(bool held, Nanos now) {
  // Holding only sets held_. A release restores power-up defaults only when the line was held; a
  // second release does nothing.
  last_time_ = std::max(last_time_, now);
  if (held) {
    held_ = true;
    return;
  }
  // With the held_in_reset fault the buffer stays held for good once the line was held.
  if (!held_ || desc_.faults.held_in_reset) return;
  held_ = false;
  released_at_ = now;
  ++releases_;
  power_up_defaults();
}

bool MemoryBuffer::in_reset_at(Nanos now) const {
  if (held_) return true;
  // An MB1 stays unusable for kMb1Ready after its release even though the line is no longer held.
  return desc_.type == BufferType::MB1 && now < released_at_ + kMb1Ready;
}

bool MemoryBuffer::in_reset() const { return in_reset_at(now()); }

// ---------------------------------------------------------------- register file

bool MemoryBuffer::buffer_wide(u8 function, u8 reg) const {
  switch (function) {
    case kFnSmi:
    case 5:
      return true;
    case kFnDram:
      return reg == kRegWideScanCmd || reg == kRegWideScanData;
    case kFnMisc:
      switch (reg) {
        case 0x48: case 0x50: case 0x58: case kRegMiscLo: case kRegMiscHi: case kRegMiscCmd:
        case kRegMiscEnable: case 0xC0: case 0xC4: case 0xF8: case 0xFC:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Returns false after a violation. Callers then report success with value 0 and change nothing.
bool MemoryBuffer::resolve_port(u8& port, u8 function, u8 reg, Nanos now, bool write) {
  if (port > 1) {
    violation(now, std::string(write ? "write" : "read") + " on DDR port " + std::to_string(port) +
                       " (the buffer has ports 0 and 1)");
    return false;
  }
  if (function == kFnId) {
    port = 0;  // identification answers on both ports
    return true;
  }
  if (port == 1 && buffer_wide(function, reg)) {
    violation(now, std::string(write ? "write to" : "read of") + " buffer-wide register " +
                       hex(word_of(4, function, reg)) + " on DDR port 1 (its alias; use port 0)");
    return false;
  }
  return true;
}

u32 MemoryBuffer::stored(u8 port, u8 function, u8 reg) const {
  auto it = regs_.find(key(port, function, reg));
  return it == regs_.end() ? 0 : it->second;
}

// Function 0 comes from the description. The LAI byte 0 and parity byte 1 also come from the
// description, laid over the stored word, so writes cannot change them.
u32 MemoryBuffer::peek(u8 port, u8 function, u8 reg) const {
  reg &= 0xFC;
  if (function == kFnId) {
    if (reg == kRegId) return desc_.identification_word();
    if (reg == kRegRevision) return desc_.revision_byte();
    return 0;
  }
  u32 v = stored(port, function, reg);
  if (function == kFnSmi && reg == kRegLai) v = (v & ~0xFFu) | desc_.lai_status;
  if (function == kFnSmi && reg == kRegParity) v = (v & ~0xFF00u) | u32(desc_.parity_status) << 8;
  return v;
}

void MemoryBuffer::note_stuck_poll(const char* what) {
  ++stuck_polls_[id_.name() + " " + what];
}

// Returns true on every path; a rejected access yields 0. settle runs first, so an engine due by
// now already shows as finished.
bool MemoryBuffer::read_reg(u8 port, u8 function, u8 reg, u32& value, Nanos now, Path) {
  reg &= 0xFC;
  value = 0;
  if (function > 7) {
    violation(now, "read of function " + std::to_string(function) + " (the buffer has functions 0 to 7)");
    return true;
  }
  if (!resolve_port(port, function, reg, now, false)) return true;
  settle(now);
  value = peek(port, function, reg);
  // Polls of something that will never change.
  if (function == kFnMisc && reg == kRegMiscCmd && (value & (kScanRead | kScanWrite)) &&
      misc_engine_.busy_until == kNever)
    note_stuck_poll("0x400070B8 misc scan command (engine wedged)");
  if (function == kFnDram && reg == kRegWideScanCmd && (value & (kScanRead | kScanWrite)) &&
      wide_engine_.busy_until == kNever)
    note_stuck_poll("0x400040C0 buffer-wide scan command (engine wedged)");
  if (function == kFnDram && reg == kRegPortScanCmd && (value & (kScanRead | kScanWrite)) &&
      port_engine_[port].busy_until == kNever)
    note_stuck_poll(port ? "port 1 0x400040B8 DDR port scan command (engine wedged)"
                         : "port 0 0x400040B8 DDR port scan command (engine wedged)");
  if (function == kFnDram && reg == kRegFifo && (value & kFifoReset) && fifo_[port].busy_until == kNever)
    note_stuck_poll(port ? "port 1 0x2000407C FIFO reset (bit 14 stuck)" : "port 0 0x2000407C FIFO reset (bit 14 stuck)");
  if (function == kFnDram && reg == dcal_control_reg() && (value & kDcalBusy) && dcal_[port].busy_until == kNever)
    note_stuck_poll(port ? "port 1 DRAM command busy (stuck)" : "port 0 DRAM command busy (stuck)");
  // Bit 7 of the training status is the done bit that training_finish sets.
  if (function == kFnDram && reg == kRegTrainStatus && !(value & 0x80) && training_[port].busy_until == kNever)
    note_stuck_poll(port ? "port 1 0x400040D8 training done (never)" : "port 0 0x400040D8 training done (never)");
  return true;
}

// Merges the enabled bytes into the stored word, lets on_write adjust it, then stores and logs it.
// Example: old 0x11223344, value 0xAABBCCDD, enables 0b0011 give merged 0x1122CCDD. With no byte
// enabled nothing is stored or logged.
bool MemoryBuffer::write_reg(u8 port, u8 function, u8 reg, u32 value, u8 byte_enables, Nanos now, Path path) {
  reg &= 0xFC;
  byte_enables &= 0xF;
  if (function > 7) {
    violation(now, "write to function " + std::to_string(function) + " (the buffer has functions 0 to 7)");
    return true;
  }
  if (function == kFnId) {
    violation(now, "write to the identification registers " + hex(word_of(4, function, reg)) + " (read-only)");
    return true;
  }
  if (!resolve_port(port, function, reg, now, true)) return true;
  if (!byte_enables) return true;
  settle(now);
  const u32 old = stored(port, function, reg);
  const u32 mask = lane_mask(byte_enables);
  const u32 merged = (old & ~mask) | (value & mask);
  const u32 result = on_write(port, function, reg, old, merged, byte_enables, now);
  // on_write may already have stored the command word for a scan command; this store writes its
  // returned value over it.
  store(port, function, reg, result);
  writes_.push_back({now, path, port, function, reg, byte_enables, result});
  return true;
}

bool MemoryBuffer::config_read(u8 port, u8 function, u16 reg, u32& value) {
  return config_read(port, function, reg, value, now());
}

bool MemoryBuffer::config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables) {
  return config_write(port, function, reg, value, byte_enables, now());
}

bool MemoryBuffer::config_read(u8 port, u8 function, u16 reg, u32& value, Nanos t) {
  last_time_ = std::max(last_time_, t);
  // A buffer in reset returns false, which the SMI link reports as a buffer that did not answer.
  if (in_reset_at(t)) return false;
  return read_reg(port, function, static_cast<u8>(reg), value, t, Path::Inband);
}

bool MemoryBuffer::config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables, Nanos t) {
  last_time_ = std::max(last_time_, t);
  if (in_reset_at(t)) return false;
  return write_reg(port, function, static_cast<u8>(reg), value, byte_enables, t, Path::Inband);
}

// Copies byte 0 of the cmd2data register (the setting) into byte 1 (the value in force). Example:
// 0x00001203 becomes 0x00000303. on_write keeps byte 1 read-only, so a fast reset is the one way
// it changes.
void MemoryBuffer::link_fast_reset(Nanos now) {
  if (in_reset_at(now)) return;
  const u32 v = stored(0, kFnSmi, kRegCmd2Data);
  store(0, kFnSmi, kRegCmd2Data, (v & ~0xFF00u) | (v & 0xFF) << 8);
}

// Clock enables are rank config bits 19:16; see cke_bit in execute_dram_command for which chip
// select uses which bit.
u8 MemoryBuffer::clock_enables(int port) const { return (stored(static_cast<u8>(port), kFnPort, kRegRankConfig) >> 16) & 0xF; }
bool MemoryBuffer::dram_reset(int port) const { return stored(static_cast<u8>(port), kFnPort, kRegPortConfig) & kDramReset; }
bool MemoryBuffer::auto_refresh(int port) const { return stored(static_cast<u8>(port), kFnPort, kRegRefresh) & kAutoRefresh; }

// ---------------------------------------------------------------- behaviours

u32 MemoryBuffer::on_write(u8 port, u8 function, u8 reg, u32 old, u32 merged, u8 be, Nanos now) {
  if (function == kFnSmi) {
    // The frequency is latched only when byte 3 is written with its bit 7 set. smi_frequency_
    // feeds eye_latency for training.
    if (reg == kRegSmiFrequency && (be & 8) && (merged >> 24) & 0x80) smi_frequency_ = static_cast<u8>(merged >> 24);
    if (reg == kRegLai) merged = (merged & ~0xFFu) | (old & 0xFF);          // truth, read-only
    if (reg == kRegParity) merged = (merged & ~0xFF00u) | (old & 0xFF00);   // truth, read-only
    if (reg == kRegCmd2Data) merged = (merged & ~0xFF00u) | (old & 0xFF00); // in force: the link's fast reset
    return merged;
  }
  // The auto_refresh_lost fault strips the bit on every write to that port's refresh register.
  if (function == kFnPort && reg == kRegRefresh && (desc_.faults.auto_refresh_lost >> port & 1))
    return merged & ~kAutoRefresh;  // fault: the port's auto-refresh drops at once
  if (function == kFnPort && reg == kRegPortConfig) {
    // A DRAM reset acts only on the rising edge of bit 28; writing it again while set changes
    // nothing.
    if ((merged & kDramReset) && !(old & kDramReset)) ddr_reset(port, now);
    return merged;
  }
  if (function == kFnDram) {
    // The FIFO reset starts only when byte 1 (which holds bit 14) is enabled and bit 14 is set.
    if (reg == kRegFifo && (be & 2) && (merged & kFifoReset)) {
      if (fifo_[port].pending) {
        violation(now, "FIFO reset (0x2000407C bit 14) started again while it runs");
        return merged;
      }
      fifo_[port].pending = true;
      fifo_[port].busy_until = desc_.faults.fifo_reset_stuck ? kNever : now + kEngineTime;
      return merged;
    }
    // While the reset runs, bit 14 reads back set whatever is written; settle clears it when the
    // reset completes.
    if (reg == kRegFifo && fifo_[port].pending) return merged | kFifoReset;  // runs until done
    if (reg == dcal_control_reg()) {
      if (dcal_[port].pending) {
        violation(now, "DRAM command control written while a command is busy");
        // A write while busy is reported and keeps the busy bit, and the running command is not
        // replaced.
        return merged | kDcalBusy;
      }
      if (merged & kDcalBusy) dram_command(port, merged, now);
      return merged;
    }
    if (reg == kRegPortScanCmd || reg == kRegWideScanCmd) {
      const ScanChain chain = reg == kRegWideScanCmd ? ScanChain::Wide : ScanChain::Port;
      Engine& e = chain == ScanChain::Wide ? wide_engine_ : port_engine_[port];
      if (e.pending) {
        violation(now, std::string(scan_chain_name(chain)) + " scan command while the engine is busy");
        // Returning old drops the write entirely while the engine is busy.
        return old;
      }
      if (merged & (kScanRead | kScanWrite)) {
        store(port, function, reg, merged);
        inband_scan_command(chain, port, merged, now);
      }
      return merged;
    }
    if (reg == kRegTrainMode && (merged & 1)) {
      training_start(port, merged, now);
      return merged;
    }
    return merged;
  }
  if (function == kFnMisc && reg == kRegMiscCmd) {
    if (misc_engine_.pending) {
      violation(now, "misc scan command while the engine is busy");
      return old;
    }
    if (merged & (kScanRead | kScanWrite)) {
      store(port, function, reg, merged);
      // A rejected misc command clears its read/write bits at once and starts no engine, so a poll
      // sees it done.
      if (!misc_scan_command(merged, now)) return merged & ~(kScanRead | kScanWrite);
    }
    return merged;
  }
  return merged;
}

// Completes every engine whose busy_until is at or before now. It clears the command or FIFO bits,
// runs the latched DRAM command and finishes training. Engines at kNever never complete.
void MemoryBuffer::settle(Nanos now) {
  if (misc_engine_.pending && now >= misc_engine_.busy_until) {
    misc_engine_.pending = false;
    store(0, kFnMisc, kRegMiscCmd, stored(0, kFnMisc, kRegMiscCmd) & ~(kScanRead | kScanWrite));
  }
  if (wide_engine_.pending && now >= wide_engine_.busy_until) {
    wide_engine_.pending = false;
    store(0, kFnDram, kRegWideScanCmd, stored(0, kFnDram, kRegWideScanCmd) & ~(kScanRead | kScanWrite));
  }
  for (u8 p = 0; p < 2; ++p) {
    if (port_engine_[p].pending && now >= port_engine_[p].busy_until) {
      port_engine_[p].pending = false;
      store(p, kFnDram, kRegPortScanCmd, stored(p, kFnDram, kRegPortScanCmd) & ~(kScanRead | kScanWrite));
    }
    if (fifo_[p].pending && now >= fifo_[p].busy_until) {
      fifo_[p].pending = false;
      store(p, kFnDram, kRegFifo, stored(p, kFnDram, kRegFifo) & ~kFifoReset);
    }
    if (dcal_[p].pending && now >= dcal_[p].busy_until) {
      dcal_[p].pending = false;
      // The command runs at its completion time, not at the access time, so commands_ logs
      // busy_until.
      execute_dram_command(p, dcal_[p].busy_until);
      store(p, kFnDram, dcal_control_reg(), stored(p, kFnDram, dcal_control_reg()) & ~kDcalBusy);
    }
    if (training_[p].pending && now >= training_[p].busy_until) {
      training_[p].pending = false;
      training_finish(p, training_[p].busy_until);
    }
  }
}

// A DDR reset forgets the control words seen and each rank's init progress and mode-register
// flags. The mode register values themselves stay.
void MemoryBuffer::ddr_reset(int port, Nanos) {
  for (int slot = 0; slot < 2; ++slot) {
    DimmState& d = dimms_[port * 2 + slot];
    d.rc_seen = 0;
    for (int rank = 0; rank < 4; ++rank) {
      RankState& r = ranks_[port * 8 + slot * 4 + rank];
      r.initialised = false;
      r.sequence = 0;
      r.mr_seen = {};
    }
  }
}

// ---------------------------------------------------------------- DRAM command unit

void MemoryBuffer::dram_command(int port, u32 control, Nanos now) {
  dcal_pending_control_[port] = control;
  dcal_[port].pending = true;
  dcal_[port].busy_until = desc_.faults.dcal_busy_stuck ? kNever : now + kEngineTime;
}

// Opcode is control bits 3:0, and the chip select mask is bits 26:19. Checks run in this order:
// opcode, chip select, DRAM reset, CKE glitch, then clock enables. Only then is the RC, MRS or ZQ
// applied. Each path appends the command to commands_ with a note.
void MemoryBuffer::execute_dram_command(int port, Nanos now) {
  const u8 p = static_cast<u8>(port);
  const u32 control = dcal_pending_control_[port];
  const u32 address = stored(p, kFnDram, kRegDcalAddress);
  DramCommand cmd{now, p, static_cast<u8>(control & 0xF), static_cast<u8>(control >> 19), address, false, false, ""};
  const u16 a = static_cast<u16>(address >> 16);  // DRAM address A15:A0
  const u8 ba = address & 7;                      // bank address BA2:BA0
  if (cmd.opcode != 3 && cmd.opcode != 4 && cmd.opcode != 5) {
    violation(now, "DRAM command with opcode " + std::to_string(cmd.opcode) + " (3 MRS, 4 ZQ, 5 RC)");
    cmd.note = "unknown opcode";
    commands_.push_back(cmd);
    return;
  }
  if (!cmd.cs_mask) {
    violation(now, "DRAM command without a chip select (control " + hex(control) + ")");
    cmd.note = "no chip select";
    commands_.push_back(cmd);
    return;
  }
  // Which chip selects have something to talk to.
  for (int cs = 0; cs < 8; ++cs) {
    if (!(cmd.cs_mask & (1u << cs))) continue;
    // An RC targets the DIMM (slot cs >> 2), while MRS and ZQ target the rank. A stray command is
    // only flagged and still proceeds.
    const bool target = cmd.opcode == 5 ? dimms_[port * 2 + (cs >> 2)].present : ranks_[port * 8 + cs].exists;
    if (!target) cmd.stray = true;
  }
  if (dram_reset(port)) {
    cmd.note = "DRAM held in reset (0x4000307C bit 28)";
    commands_.push_back(cmd);
    return;
  }
  u32 config = stored(p, kFnPort, kRegRankConfig);
  // Example: cs 5 (slot 1, rank 1) uses bit 16 + 1 + 2 = 19. cs 2 (slot 0, rank 2) uses bit 16,
  // shared with cs 0.
  auto cke_bit = [](int cs) { return 16 + (cs >> 2) + 2 * (cs & 1); };
  // A negative budget glitches every command; a positive one counts down to 0.
  if (cke_glitches_left_ != 0) {
    if (cke_glitches_left_ > 0) --cke_glitches_left_;
    for (int cs = 0; cs < 8; ++cs)
      if (cmd.cs_mask & (1u << cs)) config &= ~(1u << cke_bit(cs));
    store(p, kFnPort, kRegRankConfig, config);
    cmd.note = "clock enable dropped during the command";
    commands_.push_back(cmd);
    return;
  }
  // A control word reaches the register through the first chip select of
  // its pair; a mode register or ZQ command needs the clock enable of every
  // rank it addresses.
  int lowest = 0;
  while (!(cmd.cs_mask & (1u << lowest))) ++lowest;
  // An RC needs only the lowest addressed chip select's enable. MRS and ZQ need the enable of each
  // addressed rank that exists.
  for (int cs = 0; cs < 8; ++cs)
    if ((cmd.cs_mask & (1u << cs)) && (cmd.opcode == 5 ? cs == lowest : ranks_[port * 8 + cs].exists) &&
        !(config & (1u << cke_bit(cs)))) {
      cmd.note = "clock enable " + std::to_string(cke_bit(cs) - 16) + " off";
      commands_.push_back(cmd);
      return;
    }
  cmd.executed = true;
  if (cmd.opcode == 5) {
    // The RC number comes from BA2 and A2:A0, and its value from A4:A3 and BA1:BA0. Example: ba =
    // 5 and a = 0x1A give n = 8 | 2 = 10 and v = 3 | 1 << 2 = 7, so RC10 = 7.
    const int n = (ba >> 2 & 1) << 3 | (a & 7);
    const u8 v = static_cast<u8>(((a >> 3) & 3) | (ba & 3) << 2);
    for (int slot = 0; slot < 2; ++slot) {
      if (!(cmd.cs_mask & (0xFu << (4 * slot)))) continue;
      DimmState& d = dimms_[port * 2 + slot];
      if (!d.present) continue;
      d.rc[n] = v;
      d.rc_seen |= 1u << n;
      // A control word in the middle of a rank's initialisation breaks it.
      for (int rank = 0; rank < 4; ++rank) {
        RankState& r = ranks_[port * 8 + slot * 4 + rank];
        // A control word restarts any uninitialised rank's MRS sequence, so RCs must come before
        // the mode registers.
        if (!r.initialised) r.sequence = 0;
      }
    }
    cmd.note = "RC" + std::to_string(n) + " = " + std::to_string(v);
    commands_.push_back(cmd);
    return;
  }
  // BA2 set is only reported; the mode register is still chosen by BA1:BA0.
  if (cmd.opcode == 3 && (ba & 4)) violation(now, "MRS with bank address bit 2 set (address " + hex(address) + ")");
  const int mr = ba & 3;
  // The order that initialises a rank: MR2, MR3, MR1, MR0, then ZQ calibration (long).
  static constexpr int kOrder[4] = {2, 3, 1, 0};
  // sequence counts progress: 1 after MR2, 2 after MR3, 3 after MR1, 4 after MR0. Any out-of-order
  // MRS returns it to 0. An initialised rank only records the value.
  for (int cs = 0; cs < 8; ++cs) {
    if (!(cmd.cs_mask & (1u << cs))) continue;
    RankState& r = ranks_[port * 8 + cs];
    if (!r.exists) continue;
    const DimmState& d = dimms_[port * 2 + (cs >> 2)];
    if (cmd.opcode == 3) {
      r.mr[mr] = a;
      r.mr_seen[mr] = true;
      if (r.initialised) continue;
      // A registered DIMM with no control word seen since the last DDR reset cannot start a
      // sequence.
      if (d.registered && !d.rc_seen) {
        r.sequence = 0;  // the register was not set up first
      } else if (mr == kOrder[0]) {
        r.sequence = 1;
      } else if (r.sequence >= 1 && r.sequence < 4 && mr == kOrder[r.sequence]) {
        ++r.sequence;
      } else {
        r.sequence = 0;
      }
    } else {
      if (r.initialised) continue;
      // ZQ completes the initialisation only after all four MRS and with A10 set; any ZQ otherwise
      // restarts the sequence.
      if (r.sequence == 4 && (a & 0x400)) r.initialised = true;
      r.sequence = 0;
    }
  }
  cmd.note = cmd.opcode == 3 ? "MR" + std::to_string(mr) + " = " + hex(a, 4) : "ZQ calibration";
  commands_.push_back(cmd);
}

// ---------------------------------------------------------------- pad scan chains

std::vector<u8>& MemoryBuffer::chain_bits(ScanChain chain, int port) {
  switch (chain) {
    case ScanChain::Misc: return misc_chain_;
    case ScanChain::Wide: return wide_chain_;
    case ScanChain::Port: break;
  }
  return port_chain_.at(port);
}

const std::vector<u8>& MemoryBuffer::chain(ScanChain chain, int port) const {
  return const_cast<MemoryBuffer*>(this)->chain_bits(chain, port);
}

// Misc fields keep their code in the first two chain bits and data bit n at first + n, returned in
// place so value bits 0-1 read 0. Other chains keep width - 2 data bits from first, returned from
// bit 0.
u64 MemoryBuffer::field_value(ScanChain chain, int port, int field) const {
  const ScanField f = scan_field(chain, desc_.type, field);
  const std::vector<u8>& bits = this->chain(chain, port);
  u64 v = 0;
  if (chain == ScanChain::Misc) {
    for (int n = 2; n < f.width; ++n) v |= u64(bits[f.first + n]) << n;  // field bit n, code bits 0-1 read 0
  } else {
    for (int i = 0; i + 2 < f.width; ++i) v |= u64(bits[f.first + i]) << i;
  }
  return v;
}

// Key is chain << 24 | port << 16 | field; misc codes are stored under port 0. Returns -1 for a
// field never written.
int MemoryBuffer::field_code(ScanChain chain, int port, int field) const {
  auto it = field_codes_.find(u32(chain) << 24 | u32(port) << 16 | u32(field));
  return it == field_codes_.end() ? -1 : it->second;
}

// Returns false, with no engine started, when the chain is off, when read and write are both asked
// for, or when the position or window is bad. A read copies up to 64 chain bits starting at length
// - position, first bit into lo bit 31. Example: length 100 and position 40 give first 60. Bits
// 60-91 fill lo bits 31-0 and bits 92-99 fill hi bits 31-24.
bool MemoryBuffer::misc_scan_command(u32 command, Nanos now) {
  if (!(stored(0, kFnMisc, kRegMiscEnable) & 1)) {
    violation(now, "misc scan command " + hex(command) + " while the chain is off (0x100070BC bit 0 clear)");
    return false;
  }
  if ((command & kScanRead) && (command & kScanWrite)) {
    violation(now, "misc scan command " + hex(command) + " asks to read and write at once");
    return false;
  }
  const int length = static_cast<int>(misc_chain_.size());
  const int position = command & 0xFFFF;
  if (command & kScanRead) {
    const int first = length - position;
    if (first < 0 || first >= length) {
      violation(now, "misc scan read at position " + std::to_string(position) + ": outside the chain of " +
                         std::to_string(length) + " bits");
      return false;
    }
    u32 lo = 0, hi = 0;
    for (int n = 0; n < 64 && first + n < length; ++n) {
      if (!misc_chain_[first + n]) continue;
      if (n < 32) lo |= 1u << (31 - n);
      else hi |= 1u << (63 - n);
    }
    store(0, kFnMisc, kRegMiscLo, lo);
    store(0, kFnMisc, kRegMiscHi, hi);
  } else {
    // For a write the position is 64 past the field's first chain bit. Window bits at or beyond
    // the field width must all be 0.
    const int first = position - 64;
    const int field = scan_field_starting(ScanChain::Misc, desc_.type, first);
    if (field < 0) {
      violation(now, "misc scan write at bit " + std::to_string(first) + " (position " + std::to_string(position) +
                         "): no field starts there");
      return false;
    }
    const ScanField f = scan_field(ScanChain::Misc, desc_.type, field);
    const u32 lo = stored(0, kFnMisc, kRegMiscLo), hi = stored(0, kFnMisc, kRegMiscHi);
    auto bit = [&](int n) { return n < 32 ? (lo >> (31 - n)) & 1 : (hi >> (63 - n)) & 1; };
    for (int n = f.width; n < 64; ++n)
      if (bit(n)) {
        violation(now, "misc scan write to field " + std::to_string(field) + " sets window bit " + std::to_string(n) +
                           ", beyond its width " + std::to_string(f.width));
        return false;
      }
    // The field's first two bits carry the control code; the rest is data.
    field_codes_[u32(ScanChain::Misc) << 24 | u32(field)] = static_cast<int>(bit(0) << 1 | bit(1));
    misc_chain_[f.first] = misc_chain_[f.first + 1] = 0;
    for (int n = 2; n < f.width; ++n) misc_chain_[f.first + n] = static_cast<u8>(bit(n));
  }
  misc_engine_.pending = true;
  misc_engine_.busy_until = desc_.faults.scan_wedged ? kNever : now + kEngineTime;
  return true;
}

// Unlike the misc chain, the engine starts even after a violation, so the command bits clear after
// kEngineTime either way. A read names the field ending at length - position - 1; a write names
// the field ending at position.
void MemoryBuffer::inband_scan_command(ScanChain chain, int port, u32 command, Nanos now) {
  const u8 p = static_cast<u8>(port);
  const u8 data_reg = chain == ScanChain::Wide ? kRegWideScanData : kRegPortScanData;
  Engine& e = chain == ScanChain::Wide ? wide_engine_ : port_engine_[port];
  std::vector<u8>& bits = chain_bits(chain, port);
  const int length = static_cast<int>(bits.size());
  const int position = command & 0xFFFF;
  const std::string name = std::string(scan_chain_name(chain)) + " scan ";
  auto finish = [&] {
    e.pending = true;
    e.busy_until = desc_.faults.scan_wedged ? kNever : now + kEngineTime;
  };
  if ((command & kScanRead) && (command & kScanWrite)) {
    violation(now, name + "command " + hex(command) + " asks to read and write at once");
    finish();
    return;
  }
  if (command & kScanRead) {
    // The field read is the one whose last bit sits `position` bits from the chain's end.
    const int field = scan_field_ending(chain, desc_.type, length - position - 1);
    if (field < 0) {
      violation(now, name + "read at position " + std::to_string(position) + ": no field ends there");
      store(p, kFnDram, data_reg, 0);
    } else {
      u32 value = static_cast<u32>(field_value(chain, port, field));
      // The output clamp comparator: field 39 bit 5 follows the code of field 35.
      if (chain == ScanChain::Wide && field == kClampSense) {
        // Bits 6:4 of field 35 are compared with the description's clamp threshold. Example: code
        // 2 with threshold 3 sets bit 5 of the value read.
        const u64 code = (field_value(ScanChain::Wide, 0, kClampCode) >> 4) & 7;
        value = (value & ~0x20u) | (code < desc_.clamp_threshold ? 0x20u : 0);
      }
      store(p, kFnDram, data_reg, value);
    }
    finish();
    return;
  }
  const int field = scan_field_ending(chain, desc_.type, position);
  if (field < 0) {
    violation(now, name + "write at position " + std::to_string(position) + ": no field ends there");
    finish();
    return;
  }
  const ScanField s = scan_field(chain, desc_.type, field);
  const u32 data = stored(p, kFnDram, data_reg);
  // A field 32 or more bits wide skips the width check.
  if (s.width < 32 && (data >> s.width)) {
    violation(now, name + "write to field " + std::to_string(field) + ": data " + hex(data) + " wider than its " +
                       std::to_string(s.width) + " bits");
    finish();
    return;
  }
  // The code sits in the top two bits of the field-wide data word, and the chain gets the bits
  // below it. Example: width 10 takes its code from data bits 9:8 and writes bits 7:0.
  const int code = static_cast<int>((data >> (s.width - 2)) & 3);
  // A code below 2 is reported but the field is still written and the code recorded.
  if (code < 2) violation(now, name + "write to field " + std::to_string(field) + " with control code " +
                                   std::to_string(code) + " (a write carries mode + 2)");
  field_codes_[u32(chain) << 24 | u32(port) << 16 | u32(field)] = code;
  for (int i = 0; i + 2 < s.width; ++i) bits[s.first + i] = static_cast<u8>((data >> i) & 1);
  finish();
}

// ---------------------------------------------------------------- training state machine

namespace {

// The step a mode word asks for (chip select, start and the MB1
// write-levelling flag aside); 0: none.
int training_step(u32 mode) {
  // The mask drops the start bit, chip select bits 7:5 and bit 15 so that only the step pattern is
  // compared. The step number is also shifted into training status bits 6:3 on a pass.
  switch (mode & 0x7F1E) {
    case 0x6900: return 1;  // read DQ/DQS
    case 0x7100: return 2;  // receive enable
    case 0x5900: return 4;  // write levelling
    case 0x3900: return 8;  // write DQ/DQS
    default: return 0;
  }
}

}  // namespace

int MemoryBuffer::eye_latency(int port) const { return sim::eye_latency(eyes_, port, smi_frequency_); }

// Searches newest first, so it finds the latest run for that port, chip select and step.
const MemoryBuffer::TrainingRun* MemoryBuffer::last_training(int port, int chip_select, int step) const {
  for (auto it = training_runs_.rbegin(); it != training_runs_.rend(); ++it)
    if (it->port == port && it->chip_select == chip_select && it->step == step) return &*it;
  return nullptr;
}

void MemoryBuffer::set_field_value(ScanChain chain, int port, int field, u64 value) {
  const ScanField f = scan_field(chain, desc_.type, field);
  std::vector<u8>& bits = chain_bits(chain, port);
  // Writes the non-misc layout: width - 2 data bits from the field's first chain bit.
  for (int i = 0; i + 2 < f.width; ++i) bits[f.first + i] = static_cast<u8>((value >> i) & 1);
}

// Clears the status and starts the training engine. It snapshots the clock delay and
// write-levelling guesses from the port chain now, so chain writes during the step do not change
// its result. training_count_ feeds the step 1 draw.
void MemoryBuffer::training_start(int port, u32 mode, Nanos now) {
  if (training_[port].pending) {
    violation(now, "training started while a step runs");
    return;
  }
  const u8 p = static_cast<u8>(port);
  store(p, kFnDram, kRegTrainStatus, 0);
  training_[port].pending = true;
  training_[port].busy_until = desc_.faults.fsm_never_done ? kNever : now + kTrainingTime;
  ++training_count_;
  // What the step starts from: the clock delay of the chip select's clock
  // class, and the write-levelling result fields (the firmware's guess, or
  // its trained values when the step is write DQ/DQS).
  TrainingStart& st = training_start_[port];
  st = TrainingStart{};
  st.mode = mode;
  const int cs = (mode >> 5) & 7, slot = cs >> 2, rank = cs & 3;
  const PortDimms& d = port_dimms_[port];
  const int clock_field = training_clock_field(clock_field_class(port, d, slot, rank));
  st.clock_delay = static_cast<int>(field_value(ScanChain::Port, port, clock_field));
  const int lane = lane_class(d, slot, rank);
  for (int s = 0; s < kTrainingStrobes; ++s)
    st.guess[s] = static_cast<int>(field_value(ScanChain::Port, port, training_result_field(lane, s, 4)));
}

// Checks run in order and the first failing reason wins. Only when all pass are per-strobe results
// computed for the step. The results go into the chain only if every strobe passes. Status bit 7
// (done) is set in every case, the step bits only on a pass, and the start bit is cleared in the
// mode register.
void MemoryBuffer::training_finish(int port, Nanos now) {
  const u8 p = static_cast<u8>(port);
  const TrainingStart& st = training_start_[port];
  const u32 mode = st.mode;
  const int cs = (mode >> 5) & 7, slot = cs >> 2, rank = cs & 3;
  const int step = training_step(mode);
  if (!step) violation(now, "training started with mode word " + hex(mode, 4) + " (no such step)");
  const PortDimms& d = port_dimms_[port];
  TrainingRun run{now, p, static_cast<u8>(cs), step, false, -1, -1, {}, ""};
  run.results.fill(-1);
  // A step runs only on an initialised rank with its clock enabled and the
  // DRAM out of reset; read DQ/DQS also needs termination on writes (an
  // all-zero OdtWrCtl is what an unsupported DIMM mix leaves).
  const RankState& r = ranks_[port * 8 + cs];
  // Same clock enable bit as cke_bit: 16 + slot + 2 * (rank & 1).
  const int cke = 16 + slot + 2 * (rank & 1);
  std::string why;
  if (!step)
    why = "no such step";
  else if (!r.exists)
    why = "no rank at the chip select";
  else if (!r.initialised)
    why = "rank not initialised";
  else if (!(stored(p, kFnPort, kRegRankConfig) >> cke & 1))
    why = "clock enable off";
  else if (dram_reset(port))
    why = "DRAM held in reset";
  else if (step == 1 && !stored(p, kFnDram, 0x64))
    why = "OdtWrCtl is 0";
  for (const NoEyeFault& f : desc_.faults.no_eye)
    if (why.empty() && f.step == step && f.covers(port, slot, rank)) why = "no eye (fault)";
  // supply_ returns an empty string when the slot's supply allows training.
  if (why.empty() && supply_) why = supply_(port, slot);

  std::array<int, kTrainingStrobes> results;
  results.fill(-1);
  if (why.empty()) {
    const int lane = lane_class(d, slot, rank);
    const int clock = clock_field_class(port, d, slot, rank);
    run.lane_class = lane;
    run.clock_field = clock;
    const auto& eyes = eyes_.rank[port * 8 + cs];
    const int latency = static_cast<int>((stored(p, kFnMisc, 0xE8) >> 8) & 7);  // 0x400070E8 bits 10:8
    const int l0 = eye_latency(port);
    if (step == 1 && !eyes_.cmd[port * 2 + slot].contains(st.clock_delay))
      why = "clock delay " + std::to_string(st.clock_delay) + " outside the command window";
    for (int s = 0; s < kTrainingStrobes && why.empty(); ++s) {
      if (!has_strobe(d.x4[slot], d.ecc[slot], s)) continue;
      const StrobeEye& e = eyes[s];
      int v = 0;
      switch (step) {
        case 1:
          // Read DQ/DQS gives the eye's rc plus eye_draw. The draw is keyed by the training count,
          // buffer, rank and strobe, so repeated runs can differ.
          v = e.rc + eye_draw(desc_.eyes_seed, training_count_ << 16 | u64(id_.index()) << 8 | u64(port * 8 + cs) << 5 | u64(s), 0, 1);
          break;
        case 2:
          // Receive enable moves 128 per step of latency (misc 0x400070E8 bits 10:8) away from the
          // eye latency at the current SMI frequency. Example: latency 3 and l0 2 give rt - 128.
          v = e.rt - 128 * (latency - l0);
          break;
        case 4:
          v = write_level_result(e.wl, st.guess[s]);
          break;
        case 8:
          // Write DQ/DQS fails when the write-levelling value in the chain is more than 16 from
          // the eye's; the result is wl + tc either way.
          if (std::abs(st.guess[s] - e.wl) > 16)
            why = "strobe " + std::to_string(s) + " write levelling " + std::to_string(st.guess[s]) +
                  " not within 16 of " + std::to_string(e.wl);
          v = e.wl + e.tc;
          break;
      }
      // Results must fit 0 to 511; any strobe outside that range fails the whole step.
      if (why.empty() && (v < 0 || v > 511))
        why = "strobe " + std::to_string(s) + " result " + std::to_string(v) + " outside 0-511";
      results[s] = v;
    }
  }
  u32 status = 0x80;
  if (why.empty()) {
    status |= u32(step) << 3;
    for (int s = 0; s < kTrainingStrobes; ++s)
      if (results[s] >= 0)
        set_field_value(ScanChain::Port, port, training_result_field(run.lane_class, s, step), u64(results[s]));
    run.passed = true;
    run.results = results;
  }
  run.note = why;
  training_runs_.push_back(run);
  store(p, kFnDram, kRegTrainStatus, status);
  store(p, kFnDram, kRegTrainMode, mode & ~1u);
}

// ---------------------------------------------------------------- SMBus byte protocol

bool MemoryBuffer::transact(SmbusTransaction& t, Nanos now) {
  last_time_ = std::max(last_time_, now);
  if (in_reset_at(now)) return false;
  SmbusState& s = *smbus_;
  using Phase = SmbusState::Phase;
  const bool write = t.transfer == SmbusTransfer::WriteByte;
  const bool read = t.transfer == SmbusTransfer::ReadByte;
  const u8 cmd = t.command;
  const u8 data = t.data[0];
  auto malformed = [&](const std::string& expected) {
    char got[64];
    if (write)
      std::snprintf(got, sizeof got, "write byte command 0x%02X data 0x%02X", cmd, data);
    else
      std::snprintf(got, sizeof got, "%s command 0x%02X", smbus_transfer_name(t.transfer), cmd);
    violation(now, "SMBus sequence broken: expected " + expected + ", got " + got);
    s = SmbusState{};
    return false;
  };
  if (!write && !read) return malformed("a write byte or read byte");
  if (write && (cmd & 0x80)) {
    // A start during a sequence is reported, but the new start still proceeds because malformed's
    // result is ignored here.
    if (s.phase != Phase::Idle) malformed("the rest of the sequence before a new start");
    const u8 code = cmd & 0x7F;
    if (code != 0x00 && code != 0x04 && code != 0x08 && code != 0x0C)
      return malformed("start command 0x80, 0x84, 0x88 or 0x8C");
    if (data != 0) return malformed("data 0x00 with the start command");
    s = SmbusState{};
    s.code = code;
    s.phase = Phase::Function;
    return true;
  }
  char want[64];
  switch (s.phase) {
    case Phase::Idle:
      return malformed("a start command (bit 7 set)");
    case Phase::Function:
      std::snprintf(want, sizeof want, "write byte command 0x%02X with the function byte", s.code);
      if (!write || cmd != s.code) return malformed(want);
      if (data & 0xF0) return malformed("a function byte of function (bits 2:0) and DDR port (bit 3)");
      s.function_byte = data;
      s.phase = Phase::Zero;
      return true;
    case Phase::Zero:
      std::snprintf(want, sizeof want, "write byte command 0x%02X data 0x00", s.code);
      if (!write || cmd != s.code || data != 0) return malformed(want);
      s.phase = Phase::Register;
      return true;
    case Phase::Register: {
      const u8 fn = s.function_byte & 7, port = (s.function_byte >> 3) & 1;
      if (s.code == 0) {
        if (!write || cmd != 0x40) return malformed("write byte command 0x40 with the register");
        // A read takes the whole dword, so the register byte must be aligned.
        if (data & 3) return malformed("a register byte with bits 1:0 clear (a read takes the whole dword)");
        // The register is read when its byte arrives, not when the data bytes are fetched.
        read_reg(port, fn, data, s.data, now, Path::Smbus);
        s.reg = data;
        s.phase = Phase::ReadStatus;
        return true;
      }
      std::snprintf(want, sizeof want, "write byte command 0x%02X with the register", s.code);
      if (!write || cmd != s.code) return malformed(want);
      const int size = s.code == 0x0C ? 4 : s.code == 0x08 ? 2 : 1;
      // The register's low two bits pick the byte lane, and lane + size must stay within the
      // dword. Example: a 2-byte write at 0x56 uses lane 2, but 0x57 fails.
      if ((data & 3) + size > 4) return malformed("a register byte whose lane leaves room for the data");
      s.reg = data;
      s.left = size;
      s.data = 0;
      s.phase = Phase::Data;
      return true;
    }
    case Phase::Data: {
      // The last data byte carries command code | 0x40, and earlier bytes the bare code.
      const u8 expect = s.left == 1 ? static_cast<u8>(s.code | 0x40) : s.code;
      std::snprintf(want, sizeof want, "write byte command 0x%02X with a data byte", expect);
      if (!write || cmd != expect) return malformed(want);
      s.data = s.data << 8 | data;
      if (--s.left > 0) return true;
      const int size = s.code == 0x0C ? 4 : s.code == 0x08 ? 2 : 1;
      const int lane = s.reg & 3;
      // Example: code 0x08, register 0x56, data bytes 0x12 then 0x34 give 0x1234 << 16 =
      // 0x12340000 with byte enables 0b1100 on register 0x54.
      write_reg((s.function_byte >> 3) & 1, s.function_byte & 7, s.reg, s.data << (8 * lane),
                static_cast<u8>(((1u << size) - 1) << lane), now, Path::Smbus);
      s = SmbusState{};
      return true;
    }
    case Phase::ReadStatus:
      if (!read || cmd != 0x80) return malformed("read byte command 0x80 (status)");
      // The status reports done at once because the register was already read when the register
      // byte arrived.
      t.data[0] = kSmbusStatusDone;
      s.left = 4;
      s.phase = Phase::ReadData;
      return true;
    case Phase::ReadData: {
      const u8 expect = s.left == 1 ? 0x40 : 0x00;
      std::snprintf(want, sizeof want, "read byte command 0x%02X (data byte %d)", expect, s.left - 1);
      if (!read || cmd != expect) return malformed(want);
      // Data bytes come most significant first: left = 4 returns bits 31:24, and the last one,
      // read with command 0x40, returns bits 7:0.
      t.data[0] = static_cast<u8>(s.data >> (8 * (s.left - 1)));
      if (--s.left == 0) s = SmbusState{};
      return true;
    }
  }
  return false;
}

}  // namespace sim
