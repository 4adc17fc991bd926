/*
 * Models the SMBus side of the server's memory as firmware DIMM discovery sees it, and checks how
 * firmware drives it. The constructor builds the parts from the description: SPD EEPROMs, thermal
 * sensors and memory buffers are attached to one segment per socket and branch, and the SMI links
 * reach the buffers through their LinkBufferEnd wrappers. attach() must run before any bus
 * traffic. It creates one engine per socket, hooks the uncore registers, seeds the chipset reset
 * values and claims the host controller ports and the root complex window. A processor command
 * schedules engine_complete, which forwards the transaction to the segment that is selected at
 * that moment, writes the status and logs the result. reset() bumps generation_ so that
 * completions still pending are dropped.
 */
#include "MemorySystem.h"

#include <cstdio>

#include "../Machine.h"
#include "../devices/Chipset.h"
#include "../devices/LegacyIoh.h"
#include "../devices/Uncore.h"

namespace sim {

namespace {

// Socket 0 selects with bit 2 and socket 3 with bit 5. All four bits together are the pulse
// pattern that check_segment_write accepts.
constexpr u32 kSegmentSelectBits = 0xFu << 2;  // GPIO+0x38 bits 5-2: socket s = bit s + 2
constexpr u16 kHostStatus = 0, kHostControl = 2, kHostCommand = 3, kHostAddress = 4, kHostData = 5;
constexpr u8 kHostInUse = 1u << 6;
constexpr u8 kHostDeviceError = 1u << 2;
constexpr u8 kHostStart = 1u << 6;  // control register
// Chipset function registers the memory stage reads.
constexpr u16 kLpcAcpiBase = 0x40, kLpcAcpiControl = 0x44, kLpcGpioBase = 0x48, kLpcGpioControl = 0x4C;
constexpr u16 kLpcRootComplex = 0xF0;
constexpr u16 kSmbusBase = 0x20, kSmbusHostConfig = 0x40;

}  // namespace

// State of one socket's processor engine between a command and its scheduled completion. pending
// and txn hold the log entry and the transaction until engine_complete reads them.
struct MemorySystem::Engine {
  bool busy = false;
  bool failed = false;  // a command arrived while busy: this transaction fails
  SmbusLogEntry pending;
  SmbusTransaction txn;
};

struct MemorySystem::Host {
  // Byte registers of the chipset host controller, indexed by port minus kHostBase. The claimed
  // window spans 0x20 ports, so every offset fits.
  u8 regs[32] = {};
};

MemorySystem::MemorySystem(const MemoryDesc& desc) : desc_(desc), rc_(kRootComplexSize, 0) {
  for (int i = 0; i < kMemSlotCount; ++i) {
    const SlotId id = SlotId::from_index(i);
    if (!desc_.slots[i].present) continue;
    eeproms_[i] = std::make_unique<SpdEeprom>(id, desc_.slots[i]);
    SmbusSegment& seg = segments_[id.socket * 2 + id.branch];
    seg.attach(id.spd_address(), *eeproms_[i]);
    // Each EEPROM answers at a second address as well: 0x60 plus the low nibble of its SPD
    // address. For example, SPD address 0xA2 also answers at 0x62.
    seg.attach(static_cast<u8>(0x60 | (id.spd_address() & 0x0F)), *eeproms_[i]);
    if (desc_.slots[i].thermal_sensor()) {
      sensors_[i] = std::make_unique<ThermalSensor>(id, desc_.thermal);
      seg.attach(ThermalSensor::address_of(id), *sensors_[i]);
    }
  }
  // Aliases are wired in a second pass because the source slot's EEPROM may be built later in the
  // first loop. A slot whose source has no DIMM gets a null source.
  for (int i = 0; i < kMemSlotCount; ++i)
    if (eeproms_[i] && desc_.slots[i].faults.reads_from)
      eeproms_[i]->set_alias_source(eeproms_[desc_.slots[i].faults.reads_from->index()].get());
  // A memory buffer on both SMI channels of a branch with DIMMs, unless the description says.
  for (int i = 0; i < kMemBuffers; ++i) {
    // i encodes socket, branch and channel as socket*4 + branch*2 + channel. For example, i = 5
    // gives socket 1, branch 0, channel 1. This matches the (socket*2+branch)*2+channel indexing
    // used by buffers_ and buffer_ends_.
    const BufferId id{i >> 2, (i >> 1) & 1, i & 1};
    bool dimms = false;
    for (int k = 0; k < kMemSlotCount; ++k) {
      const SlotId s = SlotId::from_index(k);
      dimms = dimms || (s.socket == id.socket && s.branch == id.branch && desc_.slots[k].present);
    }
    // An explicit present value in the description wins. Without one, the buffer exists only when
    // its branch has at least one DIMM.
    if (!desc_.buffers[i].present.value_or(dimms)) continue;
    // The four slots behind this buffer, at index ddr*2 + slot. Entries point into desc_, so they
    // stay valid for the life of this object.
    std::array<const DimmDesc*, 4> slots{};
    for (int ddr = 0; ddr < kMemDdrChannels; ++ddr)
      for (int slot = 0; slot < kMemSlots; ++slot)
        slots[ddr * 2 + slot] = &desc_.at(SlotId{id.socket, id.branch, id.channel, ddr, slot});
    buffers_[i] = std::make_unique<MemoryBuffer>(id, desc_.buffers[i], slots);
    segments_[id.socket * 2 + id.branch].attach(id.smbus_address(), *buffers_[i]);
  }
  host_ = std::make_unique<Host>();
  for (int i = 0; i < kMemBuffers; ++i)
    if (buffers_[i]) buffer_ends_[i] = std::make_unique<LinkBufferEnd>(*buffers_[i]);
  // The links reach buffers through this lookup. Where no buffer exists it returns null, and an
  // out-of-range index throws from at().
  links_ = std::make_unique<SmiLinks>(desc_.links, [this](int socket, int branch, int channel) -> LinkBuffer* {
    return buffer_ends_.at((socket * 2 + branch) * 2 + channel).get();
  });
}

MemorySystem::~MemorySystem() = default;

void MemorySystem::attach(Machine& machine) {
  machine_ = &machine;
  chipset_ = machine.find_device<Chipset>();
  ioh_ = machine.find_device<LegacyIoh>();
  engines_.clear();
  // Engines are created for every socket, but only sockets with an uncore get register hooks.
  // Without hooks, the engine of a socket with no processor is never driven.
  for (int s = 0; s < kMemSockets; ++s) engines_.push_back(std::make_unique<Engine>());
  for (int s = 0; s < kMemSockets; ++s)
    if (machine.uncore(s)) hook_socket(s);
  links_->attach(machine);
  if (chipset_) {
    // At power-on the firmware owns the SPD bus unless the description gives it to the BMC. With
    // the BMC as owner, every processor transaction becomes a collision.
    chipset_->set_power_on_register(kBoardSpdBus, desc_.bmc_owns_spd_bus ? 0 : kSpdBusFirmware);
    chipset_->set_power_on_register(kBoardBufferReset, 0);  // every buffer held in reset
    // A buffer leaves reset only when firmware sets its branch's bit in board register 0x22. The
    // hook compares the values before and after each write.
    chipset_->on_platform_write([this](Access& a, u8 index, u8 before, u8 after) {
      if (index == kBoardBufferReset) buffer_reset_lines(a, before, after);
    });
    chipset_->on_gpio_write([this](Access& a, u16 port, u32 before, u32 after) {
      if (port == kSegmentSelectPort) check_segment_write(a, before, after);
    });
  }
  if (ioh_) {
    RegisterFile* lpc = ioh_->registers(0, 31, 0);
    // Keeps the upper 16 bits (the device ID half) and replaces only the vendor ID half with the
    // described value.
    lpc->set_reset(0x00, (lpc->peek(0) & 0xFFFF0000) | desc_.lpc_vendor);
    lpc->set_reset(kLpcAcpiBase, 0x401);  // the power-management timer answers at 0x408
    lpc->set_reset(kLpcAcpiControl, 0x80);
    lpc->set_reset(kLpcGpioBase, 0x881);
    lpc->set_reset(kLpcGpioControl, 0x10);
    // Base plus enable bit 0. mem_read and mem_write claim the window only while register 0xF0
    // still holds exactly this.
    lpc->set_reset(kLpcRootComplex, kRootComplexBase | 1);
    RegisterFile* smbus = ioh_->registers(0, 31, 3);
    smbus->set_reset(0x00, (smbus->peek(0) & 0xFFFF0000) | desc_.smbus_vendor);
  }
  machine.attach_ports(kHostBase, kHostBase + 0x1F, *this);
  machine.attach_memory(kRootComplexBase, kRootComplexBase + kRootComplexSize - 1, *this);
  for (auto& b : buffers_) {
    if (!b) continue;
    b->set_clock([this] { return machine_->now(); });
    b->set_violation_sink([this](Nanos t, const std::string& what) {
      Access a;
      a.time = t;
      machine_->violation(a, Space::Config, false, 0, 0, 0, what);
    });
    // A DIMM that cannot run at 1.35 V fails every training step while the
    // board's regulators (board register 10 bit 3) supply 1.35 V.
    const BufferId id = b->id();
    b->set_dimm_supply_check([this, id](int port, int slot) -> std::string {
      // An empty string means the step may proceed. A non-empty string is the reason the step
      // fails, and it is returned on every call.
      if (!chipset_ || !(chipset_->platform_register(kBoardMemoryVr) & kVrLowVoltage)) return "";
      const SlotId where{id.socket, id.branch, id.channel, port, slot};
      if (!desc_.at(where).present || decode_spd(desc_.at(where).spd).voltage_1v35) return "";
      // The set records each slot once, so only the first failing training step of a slot reports
      // a violation.
      if (undervolted_.insert(where.index()).second) {
        Access a;
        a.time = machine_->now();
        machine_->violation(a, Space::Io, false, 0xE4, 1, 0,
                            "DIMM " + where.name() + " cannot run at 1.35 V and is trained at 1.35 V");
      }
      return "DIMM supplied at 1.35 V, rated for 1.5 V only";
    });
  }
}

void MemorySystem::hook_socket(int s) {
  RegisterFile& regs = machine_->uncore(s)->regs();
  // The engine status resets to 0 with Persist::EveryReset. Only engine_write_command and
  // engine_complete change it, through poke.
  regs.set_reset(kEngineStatus, 0, Persist::EveryReset);
  regs.on_write(kEngineCommand, [this, s](Access& a, u32, u32 merged) { return engine_write_command(a, s, merged); });
  regs.on_write(kEngineStatus, [](Access&, u32 old, u32) { return old; });  // read-only
  // Processor clock truth: R(0,0x50) of each branch keeps its reset value.
  const ProcessorDesc* p = nullptr;
  for (const ProcessorDesc& d : machine_->platform().sockets)
    if (d.socket == s) p = &d;
  for (int b = 0; b < kMemBranches; ++b) {
    const u16 ratio = static_cast<u16>(kRatioRegister + 0x800 * b);
    // A value the processor description gives for this offset is kept. Otherwise the default ratio
    // is used. For example, branch 1's register sits at 0xC050 + 0x800 = 0xC850.
    if (!p || !p->uncore.count(ratio)) regs.set_reset(ratio, kDefaultRatio);
    regs.on_write(ratio, [](Access&, u32 old, u32) { return old; });
  }
}

void MemorySystem::reset(ResetKind kind) {
  // Any completion scheduled before this point carries the old generation, so engine_complete
  // discards it.
  ++generation_;
  links_->reset(kind);
  // Engines are cleared on every kind of reset. The SMBus log and the root complex write list are
  // kept across resets.
  for (auto& e : engines_) *e = Engine{};
  host_->regs[kHostStatus] = 0;
  if (kind == ResetKind::PowerOn) {
    // On power-on every buffer is put back into reset, matching the board register's power-on
    // value of 0.
    for (auto& b : buffers_)
      if (b) b->set_reset_line(true, machine_ ? machine_->now() : 0);
    std::fill(rc_.begin(), rc_.end(), 0);
    *host_ = Host{};
  }
}

int MemorySystem::selected_branch(int socket) const {
  if (!chipset_) return 0;
  // For example, socket 1 reads GPIO bit 3: set means branch 1, clear means branch 0. Without a
  // chipset, branch 0 is always selected.
  return (chipset_->gpio(kSegmentSelectPort) >> (socket + 2)) & 1;
}

bool MemorySystem::spd_bus_firmware() const {
  // Without a chipset there is no board register, so the firmware counts as the bus owner.
  return !chipset_ || (chipset_->platform_register(kBoardSpdBus) & kSpdBusFirmware) != 0;
}

void MemorySystem::check_segment_write(Access& a, u32 before, u32 after) {
  const u32 changed = (before ^ after) & kSegmentSelectBits;
  // Only processor writes that change a select bit are checked, and only when the legacy IOH
  // exists to hold the semaphore.
  if (!changed || a.cpu < 0 || !ioh_) return;
  // Driving all four select lines together is the board's memory-platform
  // pulse (made while the other sockets are parked), not a selection: all
  // four set (whatever a boot before a warm reset left selected), then all
  // four cleared.
  const u32 selects = after & kSegmentSelectBits;
  if (selects == kSegmentSelectBits) return;
  if (selects == 0 && changed == kSegmentSelectBits) return;
  const int socket = machine_->socket_of(a.cpu);
  // The write is allowed when the writing socket holds the IOH read-modify-write semaphore.
  if (ioh_->semaphore_owner(LegacyIoh::kRmwSemaphore) == LegacyIoh::semaphore_token(socket)) return;
  char what[120];
  std::snprintf(what, sizeof what,
                "SMBus segment select changed (GPIO 0x%08X -> 0x%08X) without the read-modify-write semaphore",
                before, after);
  machine_->violation(a, Space::Io, true, kSegmentSelectPort, 4, after, what);
}

// Board register 0x22: a line that changes holds or releases both buffers of its branch.
void MemorySystem::buffer_reset_lines(Access& a, u8 before, u8 after) {
  for (int s = 0; s < kMemSockets; ++s)
    for (int b = 0; b < kMemBranches; ++b) {
      // Bit 2*socket + branch. For example, socket 1 branch 0 is bit 2. A cleared bit asserts the
      // reset line of both SMI channel buffers of that branch.
      const u8 bit = static_cast<u8>(1u << (2 * s + b));
      if (!((before ^ after) & bit)) continue;
      for (int c = 0; c < kMemSmiChannels; ++c)
        if (MemoryBuffer* buf = buffers_[(s * 2 + b) * 2 + c].get()) buf->set_reset_line(!(after & bit), a.time);
    }
}

// ---------------------------------------------------------------- processor engine

u32 MemorySystem::engine_write_command(Access& a, int s, u32 cmd) {
  // Without bit 27 set, the write only stores the value and starts nothing.
  if (!(cmd & (1u << 27))) return cmd;
  Engine& e = *engines_.at(s);
  RegisterFile& regs = machine_->uncore(s)->regs();
  SmbusLogEntry entry;
  entry.engine = SmbusEngine::Processor;
  entry.cpu = a.cpu;
  entry.socket = s;
  // Bits 31-28 give the address's high nibble and bits 26-24 give bits 3-1. Bit 0, the read bit,
  // is always 0. For example, 0xA at 31-28 and 1 at 26-24 gives address 0xA2.
  entry.address = static_cast<u8>(((cmd >> 28) & 0xF) << 4 | ((cmd >> 24) & 7) << 1);
  entry.command = static_cast<u8>(cmd >> 16);
  entry.transfer = static_cast<SmbusTransfer>(cmd & 7);
  entry.start = a.time;
  // A command issued while busy is logged at once as EngineBusy. It also marks the transaction in
  // flight so that it completes as EngineBusy, not with its real result.
  if (e.busy) {
    entry.branch = selected_branch(s);
    entry.result = SmbusResult::EngineBusy;
    entry.end = a.time;
    log_.push_back(entry);
    e.failed = true;
    return cmd;
  }
  const u32 code = cmd & 7;
  // Codes 4 and 5 are refused. The status shows an error, but the engine never goes busy and
  // nothing is logged.
  if (code == 4 || code == 5) {
    machine_->violation(a, Space::Config, true, kEngineCommand, 4, cmd, "SMBus engine: block transfer code");
    regs.poke(kEngineStatus, kStatusError);
    return cmd;
  }
  SmbusTransaction t;
  t.address = entry.address;
  t.command = entry.command;
  t.transfer = entry.transfer;
  // Write data comes from the low 16 bits of the data register as it stands when the command is
  // written.
  const u32 data = regs.peek(kEngineData);
  if (!smbus_is_read(t.transfer)) {
    t.data[0] = static_cast<u8>(data);
    t.data[1] = static_cast<u8>(data >> 8);
  }
  entry.branch = selected_branch(s);
  // The transaction completes 100 µs later for a byte, send or receive, and 150 µs later for a
  // word.
  entry.end = a.time + (smbus_is_word(t.transfer) ? kWordTime : kByteTime);
  e.busy = true;
  e.failed = false;
  e.pending = entry;
  e.txn = t;
  // Without SPD bus ownership the engine still goes busy and completes on time. The pending result
  // is preset to Collision, so engine_complete never forwards the transaction.
  if (!spd_bus_firmware()) {
    e.pending.result = SmbusResult::Collision;
    machine_->violation(a, Space::Config, true, kEngineCommand, 4, cmd,
                        "SMBus transaction while the BMC owns the SPD bus (board register 8 bit 0 clear)");
  }
  regs.poke(kEngineStatus, kStatusBusy);
  // A stuck engine stays busy until the next reset clears it. Any later command is rejected as
  // EngineBusy.
  if (desc_.smbus_engine_stuck & (1u << s)) return cmd;  // never completes
  const u64 generation = generation_;
  machine_->schedule(entry.end, [this, s, generation] { engine_complete(s, generation); });
  return cmd;
}

void MemorySystem::engine_complete(int s, u64 generation) {
  if (generation != generation_) return;  // a reset came in between
  Engine& e = *engines_.at(s);
  if (!e.busy) return;
  e.busy = false;
  SmbusLogEntry entry = e.pending;
  SmbusTransaction t = e.txn;
  if (e.failed) {
    entry.result = SmbusResult::EngineBusy;
  } else if (entry.result != SmbusResult::Collision) {
    SmbusSlave* who = nullptr;
    // The segment is chosen by the branch recorded when the command was issued, not the selection
    // at completion. A null who means no device answered at that address, while a non-null who
    // without an ack is a nack.
    const bool ack = segments_.at(s * 2 + entry.branch).forward(t, entry.end, &who);
    entry.result = ack ? SmbusResult::Ack : (who ? SmbusResult::Nack : SmbusResult::NoDevice);
  }
  RegisterFile& regs = machine_->uncore(s)->regs();
  // A send byte is grouped with the reads here, so an acknowledged send byte reports read-valid,
  // not write-done.
  const bool read = smbus_is_read(t.transfer) || t.transfer == SmbusTransfer::SendByte;
  if (entry.result == SmbusResult::Ack) {
    if (smbus_is_read(t.transfer)) {
      entry.data[0] = t.data[0];
      entry.data[1] = smbus_is_word(t.transfer) ? t.data[1] : 0;
      // On a read, the status carries byte 0 in bits 7-0 and byte 1 in bits 23-16. The data
      // register gets both bytes in its low 16 bits and keeps its upper half. A byte read leaves
      // byte 1 at 0.
      regs.poke(kEngineStatus, kStatusReadValid | entry.data[0] | u32(entry.data[1]) << 16);
      regs.poke(kEngineData, (regs.peek(kEngineData) & 0xFFFF0000) | entry.data[0] | u32(entry.data[1]) << 8);
    } else {
      entry.data[0] = t.data[0];
      entry.data[1] = t.data[1];
      regs.poke(kEngineStatus, read ? kStatusReadValid : kStatusWriteDone);
    }
  } else {
    if (!smbus_is_read(t.transfer)) {
      entry.data[0] = t.data[0];
      entry.data[1] = t.data[1];
    }
    // Every result other than an ack (no device, nack, collision or engine busy) ends in the error
    // status bit alone.
    regs.poke(kEngineStatus, kStatusError);
  }
  log_.push_back(entry);
}

// ---------------------------------------------------------------- chipset host controller

bool MemorySystem::io_read(Access& a, u16 port, u8 size, u32& value) {
  // Only byte accesses are claimed. 0:31:3 must have I/O decode enabled (command bit 0) and its
  // base register bits 15-5 must equal 0x900; otherwise the access is left unclaimed.
  if (size != 1 || !ioh_) return false;
  RegisterFile* cfg = ioh_->registers(0, 31, 3);
  if (!(cfg->peek(0x04) & 1) || (cfg->peek(kSmbusBase) & 0xFFE0) != kHostBase) return false;
  const u16 r = static_cast<u16>(port - kHostBase);
  (void)a;
  if (r == kHostStatus) {
    // Reading the status acquires the controller: the first read returns in-use clear, and later
    // reads return it set until it is written back. When the description marks it stuck, in-use
    // always reads set.
    value = host_->regs[kHostStatus] | (desc_.smbus_in_use_stuck ? kHostInUse : 0);
    host_->regs[kHostStatus] |= kHostInUse;  // read to acquire
    return true;
  }
  value = host_->regs[r];
  return true;
}

bool MemorySystem::io_write(Access& a, u16 port, u8 size, u32 value) {
  if (size != 1 || !ioh_) return false;
  RegisterFile* cfg = ioh_->registers(0, 31, 3);
  if (!(cfg->peek(0x04) & 1) || (cfg->peek(kSmbusBase) & 0xFFE0) != kHostBase) return false;
  const u16 r = static_cast<u16>(port - kHostBase);
  const u8 v = static_cast<u8>(value);
  if (r == kHostStatus) {
    // Bits 1-4 and in-use are cleared by writing 1 to them. Bit 0 cannot be cleared this way.
    host_->regs[kHostStatus] &= static_cast<u8>(~(v & (0x1E | kHostInUse)));  // write 1 to clear
    return true;
  }
  host_->regs[r] = v;
  // Writing the control register with the start bit set runs a transaction at once. It uses the
  // command, address and data bytes already stored.
  if (r == kHostControl && (v & kHostStart)) host_start(a, v);
  return true;
}

void MemorySystem::host_start(Access& a, u8 control) {
  RegisterFile* cfg = ioh_->registers(0, 31, 3);
  if (!(cfg->peek(kSmbusHostConfig) & 1)) {
    machine_->violation(a, Space::Io, true, kHostBase + kHostControl, 1, control,
                        "chipset SMBus started with the host controller disabled (0:31:3 0x40 bit 0)");
    return;
  }
  SmbusLogEntry entry;
  entry.engine = SmbusEngine::Chipset;
  entry.cpu = a.cpu;
  entry.socket = a.cpu >= 0 ? machine_->socket_of(a.cpu) : -1;
  entry.address = host_->regs[kHostAddress] & 0xFE;
  entry.command = host_->regs[kHostCommand];
  const bool read = host_->regs[kHostAddress] & 1;
  // Protocol bits 4-2 equal to 2 select byte data; any other value is treated as a byte without a
  // command. For example, control 0x48 has start set and protocol 2, so with address bit 0 set it
  // becomes a read byte.
  const bool byte_data = ((control >> 2) & 7) == 2;
  entry.transfer = read ? (byte_data ? SmbusTransfer::ReadByte : SmbusTransfer::ReceiveByte)
                        : (byte_data ? SmbusTransfer::WriteByte : SmbusTransfer::SendByte);
  entry.data[0] = read ? 0 : host_->regs[kHostData];
  entry.result = SmbusResult::NoTarget;
  entry.start = entry.end = a.time;
  log_.push_back(entry);
  // The transaction is logged with no delay, and the status shows a device error right away.
  host_->regs[kHostStatus] |= kHostDeviceError;  // nothing answers behind it on this board
}

// ---------------------------------------------------------------- root complex window

bool MemorySystem::mem_read(Access&, u32 address, u8 size, u64& value) {
  // The window answers only while LPC register 0xF0 holds this base with its enable bit, and only
  // for accesses of up to 4 bytes.
  if (!ioh_ || (ioh_->peek(0, 31, 0, kLpcRootComplex) & 0xFFFFC001) != (kRootComplexBase | 1) || size > 4)
    return false;
  const u32 off = address - kRootComplexBase;
  if (off + size > kRootComplexSize) return false;
  value = 0;
  // Bytes are assembled little-endian from the window offset. For example, a 2-byte read at offset
  // 0x10 returns rc_[0x10] | rc_[0x11] << 8.
  for (int i = 0; i < size; ++i) value |= u64(rc_[off + i]) << (8 * i);
  return true;
}

bool MemorySystem::mem_write(Access& a, u32 address, u8 size, u64 value) {
  if (!ioh_ || (ioh_->peek(0, 31, 0, kLpcRootComplex) & 0xFFFFC001) != (kRootComplexBase | 1) || size > 4)
    return false;
  const u32 off = address - kRootComplexBase;
  if (off + size > kRootComplexSize) return false;
  for (int i = 0; i < size; ++i) rc_[off + i] = static_cast<u8>(value >> (8 * i));
  // Every accepted write is recorded with the writing CPU, the time, the offset and the value
  // truncated to 32 bits.
  rc_writes_.push_back({a.cpu, a.time, off, size, static_cast<u32>(value)});
  return true;
}

}  // namespace sim
