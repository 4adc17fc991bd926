/*
 * Runs the server model: each processor operation opens an access with begin(), which catches
 * global time up and fires due model events, routes it to DRAM, a memory range, a port range, an
 * MMCFG configuration register or the processor's MSR map, and closes it with end(), which charges
 * virtual time, hashes the access into the trace digest and updates that processor's poll
 * detection. pick_next() uses the poll state to decide whether every live processor is only
 * waiting, then jumps time ahead, reports a hang or picks the processor furthest behind. Stress
 * mode delays reads and writes of the cross-socket pipe and semaphore registers, landing delayed
 * writes as model events tagged with the reset pass. Unanswered accesses never throw: they are
 * recorded as violations and reads return all ones.
 */
#include "Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/Uart16550.h"
#include "memory/MemorySystem.h"
#include "devices/Uncore.h"
#include "devices/VgaMemory.h"

namespace sim {

namespace {

// A processor counts as polling after this many reads in a row that only
// repeated what it had read before (or read a clock).
constexpr unsigned kPollThreshold = 16;
// Reads remembered per processor for poll detection.
constexpr size_t kPollMemory = 16;
// When every live processor polls, time jumps by this fraction of the time
// they have been polling (bounded below), so a wait of length w ends at
// most w / kJumpFraction late.
constexpr Nanos kJumpFraction = 64;
// Floor for a time jump, so even a short polling stretch moves time forward by at least a
// microsecond.
constexpr Nanos kMinJump = kMicrosecond;
// How many polling-loop turns the jump is measured over; with kJumpFraction 64, a span of 8 turns
// gives a jump of 8/64, an eighth of a turn.
constexpr Nanos kTurnsMeasured = 8;
// Only a turn this long counts as one of a loop of timed waits; shorter
// ones are a register the access path itself reads every time (e.g. the
// MMCFG base before each configuration access inside one delay).
constexpr Nanos kMinTurn = 500 * kMicrosecond;

// Advances the 64-bit state and returns a mixed value, so the same seed always yields the same
// sequence and a seeded run replays exactly.
u64 splitmix(u64& state) {
  u64 z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Stress scheduling delays the accesses to the registers that sockets race
// on: the command pipe (uncore device 0 function 4: data 0xAC, command
// 0xB4, done 0xCC, start 0xD4 of any socket, bus 255 - socket) and the
// platform semaphores (bus 0 device 20 function 1: acquire 0x11C and 0x120,
// release 0xB8 and 0xBC).
constexpr u32 kLocalCsrWindow = 0xFEB20000;

// Matches the four pipe registers by their dword, so byte and word accesses inside them also
// count: reg 0xAE becomes 0xAC.
bool pipe_register(u16 reg) {
  reg &= 0xFC;
  return reg == 0xAC || reg == 0xB4 || reg == 0xCC || reg == 0xD4;
}

// Buses 0xFC-0xFF are 255 - socket for sockets 0 to 3, so only the first four sockets' pipes are
// stressed; reg < 0x100 keeps the masked compare from matching e.g. 0x1AC.
bool stressed_register(u8 bus, u8 dev, u8 fn, u16 reg) {
  if (bus >= 0xFC && dev == 0 && fn == 4 && reg < 0x100) return pipe_register(reg);
  if (bus == 0 && dev == 20 && fn == 1) {
    reg &= 0xFFC;
    return reg == 0x11C || reg == 0x120 || reg == 0xB8 || reg == 0xBC;
  }
  return false;
}

// Seeds the stress delays apart from the access-cost jitter, so that the
// two streams do not move together.
constexpr u64 kStressStream = 0x57E55D1A7E5EEDull;

// Short tag for a space in the kept text trace; the hash uses the enum value instead.
const char* space_name(Space s) {
  switch (s) {
    case Space::Io: return "io";
    case Space::Mem: return "mem";
    case Space::Config: return "cfg";
    case Space::Msr: return "msr";
  }
  return "?";
}

}  // namespace

// Processors are created in platform socket order, so processor index i always pairs with
// platform_.sockets[i], which cpuid() and perform_reset() rely on; devices are installed (each
// attaches itself) before the power-on reset so every range is claimed when reset runs.
Machine::Machine(Platform platform)
    : platform_(std::move(platform)), rng_(platform_.seed), stress_rng_(platform_.seed ^ kStressStream) {
  for (auto& p : platform_.sockets) {
    Cpu c;
    c.socket = p.socket;
    c.msrs = p.msrs;
    cpus_.push_back(std::move(c));
  }
  install_devices();
  for (auto& d : devices_) d->reset(ResetKind::PowerOn);
}

Machine::~Machine() = default;

// Linear scan over processors; sockets with no processor entry give -1.
int Machine::cpu_of_socket(int socket) const {
  for (size_t i = 0; i < cpus_.size(); ++i)
    if (cpus_[i].socket == socket) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- buses

template <class T>
T* Machine::lookup(const std::map<u32, Range>& ranges, u32 address) {
  // upper_bound finds the first range starting after the address; stepping back gives the one
  // starting at or before it. With a range 0x3F8-0x3FF, address 0x3FA lands on 0x3F8 and passes
  // the last check; 0x400 fails it.
  auto it = ranges.upper_bound(address);
  if (it == ranges.begin()) return nullptr;
  --it;
  if (address > it->second.last) return nullptr;
  return static_cast<T*>(it->second.device);
}

// Ends are inclusive: 0x3F8-0x3FF and 0x3FF-0x400 overlap. Overlap is a wiring error at build
// time, so it throws rather than recording a violation.
static void check_overlap(const std::map<sim::u32, sim::u32>& existing, sim::u32 first, sim::u32 last,
                          const char* what) {
  for (auto& [f, l] : existing)
    if (!(last < f || first > l)) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s range 0x%X-0x%X overlaps 0x%X-0x%X", what, first, last, f, l);
      throw std::logic_error(buf);
    }
}

// Copies the existing ranges into first-to-last spans only to share the overlap check with memory;
// ranges are keyed by their first port, which lookup() depends on.
void Machine::attach_ports(u16 first, u16 last, PortDevice& device) {
  std::map<u32, u32> spans;
  for (auto& [f, r] : ports_) spans[f] = r.last;
  check_overlap(spans, first, last, "port");
  ports_[first] = {first, last, &device};
}

void Machine::attach_memory(u32 first, u32 last, MemoryDevice& device) {
  std::map<u32, u32> spans;
  for (auto& [f, r] : memory_) spans[f] = r.last;
  check_overlap(spans, first, last, "memory");
  memory_[first] = {first, last, &device};
}

// Only one owner per bus under default routing; a second claim throws.
void Machine::attach_bus(u8 bus, ConfigDevice& device) {
  if (buses_.count(bus)) throw std::logic_error("configuration bus claimed twice");
  buses_[bus] = &device;
}

void Machine::set_config_router(std::unique_ptr<ConfigRouter> router) { router_ = std::move(router); }

ConfigDevice* Machine::bus_owner(u8 bus) const {
  auto it = buses_.find(bus);
  return it == buses_.end() ? nullptr : it->second;
}

Uncore* Machine::uncore(int socket) const {
  auto it = uncores_.find(socket);
  return it == uncores_.end() ? nullptr : it->second;
}

void Machine::register_uncore(int socket, Uncore& u) { uncores_[socket] = &u; }

// The low four bits of the socket uncore's register at 0x40E0 select the base in 256 MiB steps,
// e.g. 0x2 gives 0x20000000; peek() reads without making an access. No uncore means 0, which every
// caller treats as no MMCFG window.
u32 Machine::mmcfg_base(int cpu) const {
  Uncore* u = uncore(socket_of(cpu));
  if (!u) return 0;
  return (u->regs().peek(0x40E0) & 0xF) << 28;
}

// A router, once set, replaces bus ownership entirely; bus_owner() is consulted only without one.
u32 Machine::config_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size) {
  ConfigDevice* d = router_ ? router_->route(a, bus, dev, fn) : bus_owner(bus);
  u32 v = 0;
  if (d && d->cfg_read(a, bus, dev, fn, reg, size, v)) return v;
  char what[96];
  std::snprintf(what, sizeof what, "no device at bus 0x%02X dev %u fn %u reg 0x%03X", bus, dev, fn, reg);
  // Violation address packs bus, device, function and register as an MMCFG offset does: bus 0xFF
  // dev 0 fn 4 reg 0xAC gives 0xFF040AC.
  violation(a, Space::Config, false, (u64(bus) << 20) | (dev << 15) | (fn << 12) | reg, size, 0, what);
  // Size 4 is handled apart because shifting a 32-bit 1 by 32 is undefined; size 2 gives 0xFFFF.
  return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
}

void Machine::config_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) {
  ConfigDevice* d = router_ ? router_->route(a, bus, dev, fn) : bus_owner(bus);
  if (d && d->cfg_write(a, bus, dev, fn, reg, size, value)) return;
  char what[96];
  std::snprintf(what, sizeof what, "no device at bus 0x%02X dev %u fn %u reg 0x%03X", bus, dev, fn, reg);
  violation(a, Space::Config, true, (u64(bus) << 20) | (dev << 15) | (fn << 12) | reg, size, value,
            what);
}

// ---------------------------------------------------------------- events and logs

void Machine::schedule(Nanos at, std::function<void()> action) {
  // The sequence number breaks ties so events due at the same time run in the order they were
  // scheduled.
  events_.push({at, event_seq_++, std::move(action)});
}

// The action is copied out before pop() destroys the top, and may itself schedule more events,
// which this loop also runs if due by upto.
void Machine::run_events(Nanos upto) {
  while (!events_.empty() && events_.top().at <= upto) {
    auto action = events_.top().action;
    events_.pop();
    action();
    // An event may have changed what anyone polls, so every processor must read its polled set
    // again before it counts as polling.
    for (Cpu& c : cpus_) c.fresh = 0;
  }
}

void Machine::violation(const Access& a, Space space, bool write, u64 address, u8 size, u64 value,
                        std::string what) {
  violations_.push_back({a.cpu, a.time, space, write, address, size, value, std::move(what)});
}

void Machine::log_port(const Access& a, u16 port, u8 size, u32 value) {
  port_log_.push_back({a.cpu, a.time, port, size, value});
}

std::string Machine::serial_output() const {
  auto* u = find_device<Uart16550>();
  return u ? u->output() : std::string();
}

const MemorySystem& Machine::memory() const { return *find_device<MemorySystem>(); }

std::string Machine::vga_text() const {
  auto* v = find_device<VgaMemory>();
  return v ? v->text() : std::string();
}

// Processor -1 means a trace line from outside a processor, stamped with global time instead of a
// processor clock.
void Machine::add_trace_line(int cpu, u32 level, const std::string& text) {
  const Nanos t = cpu >= 0 ? cpus_.at(cpu).time : now_;
  trace_lines_.push_back({cpu, t, level, text});
  // Text lines enter the digest byte by byte, so two runs with the same trace text and accesses
  // compare equal by digest alone.
  for (unsigned char ch : text) trace_hash_ = (trace_hash_ ^ ch) * 0x100000001B3ull;
  if (keep_trace_) {
    char head[48];
    std::snprintf(head, sizeof head, "%12llu cpu%d trace ",
                  static_cast<unsigned long long>(t), cpu);
    trace_ += head;
    trace_ += text;
    if (text.empty() || text.back() != '\n') trace_ += '\n';
  }
}

// Packs processor, clock, space, direction, size, address and value into five words; the clock is
// taken before end() adds the access cost.
void Machine::trace_access(int cpu, Space space, bool write, u64 address, u8 size, u64 value) {
  const u64 words[] = {u64(cpu), cpus_[cpu].time, u64(space) | (u64(write) << 8) | (u64(size) << 16),
                       address, value};
  // A word at a time: every access of a boot goes through here.
  for (u64 w : words) trace_hash_ = ((trace_hash_ ^ w) * 0x100000001B3ull) ^ (trace_hash_ >> 29);
  if (keep_trace_) {
    char line[112];
    std::snprintf(line, sizeof line, "%12llu cpu%d %-3s %c 0x%08llX/%u 0x%llX\n",
                  static_cast<unsigned long long>(cpus_[cpu].time), cpu, space_name(space),
                  write ? 'W' : 'R', static_cast<unsigned long long>(address), size,
                  static_cast<unsigned long long>(value));
    trace_ += line;
  }
}

// ---------------------------------------------------------------- accesses

Access Machine::begin(int cpu) {
  // now_ only ever rises to the largest processor clock seen; events due by this processor's clock
  // run first so the access sees their effects.
  Access a;
  a.cpu = cpu;
  a.time = cpus_.at(cpu).time;
  if (a.time > now_) now_ = a.time;
  run_events(a.time);
  return a;
}

// Cost jitter in seeded mode: access_ns 100 gives cost/2 + 0..100, i.e. 50 to 150, averaging the
// configured 100.
void Machine::end(int cpu, Access& a, Space space, bool write, u64 address, u8 size, u64 value) {
  Cpu& c = cpus_[cpu];
  ++accesses_;
  trace_access(cpu, space, write, address, size, value);
  Nanos cost = platform_.access_ns;
  if (platform_.seed != 0 && cost > 1) cost = cost / 2 + splitmix(rng_) % (cost + 1);
  c.time += cost;

  // MSR, cpuid and cache operations take time and enter the trace but leave poll state untouched.
  if (space == Space::Msr) return;  // private to the processor
  if (write && a.no_effect) return;  // nothing changed: the loop goes on polling
  // A real write clears the writer's own streak and seen set, since it is doing work rather than
  // waiting.
  if (write) {
    c.streak = 0;
    c.streak_timed = false;
    c.streak_max_jump = 0;
    c.seen.clear();
    // What the others poll may have changed: they must look again before
    // they count as polling.
    for (Cpu& other : cpus_) other.fresh = 0;
    return;
  }
  ++c.fresh;
  auto it = std::find_if(c.seen.begin(), c.seen.end(), [&](const Cpu::Seen& s) {
    return s.space == space && s.address == address && s.size == size;
  });
  // A clock read (time_dependent) counts as a repeat even though its value changed, so a loop
  // watching a timer still builds a streak.
  const bool repeat = it != c.seen.end() && (it->value == value || a.time_dependent);
  // A register (not a clock) read again with the same value at least
  // kMinTurn later ends a turn of a polling loop. Jumps are measured over
  // the last kTurnsMeasured turns only, so one is about an eighth of a
  // turn: a loop of short timed waits keeps its pace (about 1/7 slow)
  // instead of drifting ever further ahead.
  if (repeat && !a.time_dependent && c.streak > 0) {
    // Example: turn 1 ms at time 20 ms moves streak_start to 12 ms at least, so the polling span
    // stays near 8 ms and the jump near 125 us.
    const Nanos turn = a.time - it->when;
    if (turn >= kMinTurn && a.time > kTurnsMeasured * turn)
      c.streak_start = std::max(c.streak_start, a.time - kTurnsMeasured * turn);
  }
  if (it != c.seen.end()) {
    it->value = value;
    it->when = a.time;
  } else {
    // The seen set is a FIFO of kPollMemory entries; the oldest read is forgotten first.
    if (c.seen.size() >= kPollMemory) c.seen.erase(c.seen.begin());
    c.seen.push_back({space, address, size, value, a.time});
  }
  if (repeat) {
    // The first repeat starts the streak clock and forgets any jump limit from an earlier streak.
    if (c.streak++ == 0) {
      c.streak_start = a.time;
      c.streak_max_jump = 0;
    }
    if (a.time_dependent) c.streak_timed = true;
    // Keeps the smallest non-zero limit any polled device set during this streak.
    if (a.max_jump && (!c.streak_max_jump || a.max_jump < c.streak_max_jump)) c.streak_max_jump = a.max_jump;
  } else {
    c.streak = 0;
    c.streak_timed = false;
    c.streak_max_jump = 0;
  }
}

// A missing device and a device that declines both yield all ones and a violation; the access
// still costs time.
u32 Machine::io_read(int cpu, u16 port, u8 size) {
  Access a = begin(cpu);
  u32 v = 0;
  auto* d = lookup<PortDevice>(ports_, port);
  if (!d || !d->io_read(a, port, size, v)) {
    v = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    violation(a, Space::Io, false, port, size, 0, "no device answers the port");
  }
  end(cpu, a, Space::Io, false, port, size, v);
  return v;
}

void Machine::io_write(int cpu, u16 port, u8 size, u32 value) {
  Access a = begin(cpu);
  auto* d = lookup<PortDevice>(ports_, port);
  if (!d || !d->io_write(a, port, size, value))
    violation(a, Space::Io, true, port, size, value, "no device answers the port");
  end(cpu, a, Space::Io, true, port, size, value);
}

u64 Machine::msr_read(int cpu, u32 index) {
  Access a = begin(cpu);
  // Unimplemented MSRs read as all ones; the map holds only what the platform description lists.
  u64 v = ~0ull;
  auto& msrs = cpus_[cpu].msrs;
  if (auto it = msrs.find(index); it != msrs.end())
    v = it->second;
  else
    violation(a, Space::Msr, false, index, 8, 0, "register not implemented");
  end(cpu, a, Space::Msr, false, index, 8, v);
  return v;
}

void Machine::msr_write(int cpu, u32 index, u64 value) {
  Access a = begin(cpu);
  auto& msrs = cpus_[cpu].msrs;
  if (auto it = msrs.find(index); it != msrs.end()) {
    // A refused write leaves the MSR unchanged and records no violation here; the filter records
    // why.
    if (!msr_write_filter_ || msr_write_filter_(a, index, value)) it->second = value;
  } else {
    violation(a, Space::Msr, true, index, 8, value, "register not implemented");
  }
  end(cpu, a, Space::Msr, true, index, 8, value);
}

bool Machine::msr_value(int cpu, u32 index, u64& value) const {
  const auto& msrs = cpus_.at(cpu).msrs;
  auto it = msrs.find(index);
  if (it == msrs.end()) return false;
  value = it->second;
  return true;
}

void Machine::cpuid(int cpu, u32 leaf, u32 subleaf, u32 regs[4]) {
  Access a = begin(cpu);
  // Indexed by processor, matching the socket order the constructor built.
  const ProcessorDesc& p = platform_.sockets.at(cpu);
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  if (auto it = p.cpuid.find(leaf); it != p.cpuid.end())
    for (int i = 0; i < 4; ++i) regs[i] = it->second[i];
  // Leaf 1 carries the initial APIC ID in EBX bits 31-24 and leaf 0xB the x2APIC ID in EDX, so
  // both come from the description's apic_id rather than the stored table.
  if (leaf == 1) regs[1] = (regs[1] & 0x00FFFFFFu) | (p.apic_id << 24);
  if (leaf == 0xB) regs[3] = p.apic_id;
  (void)subleaf;
  // Traced in the MSR space with the leaf in the address, so it is hashed and charged but never
  // affects poll state.
  end(cpu, a, Space::Msr, false, 0xC0000000ull | leaf, 4, regs[0]);
}

// Decode order is MMCFG window, then DRAM, then memory ranges; the result is reported through
// answered, the return value is always 0.
u32 Machine::mem_read_piece(Access& a, u32 address, u8 size, u64& value, bool& answered) {
  answered = true;
  const u32 base = mmcfg_base(a.cpu);
  if (base && address >= base && address - base < 0x10000000u) {
    const u32 off = address - base;
    const u8 bus = off >> 20, dev = (off >> 15) & 31, fn = (off >> 12) & 7;
    const u16 reg = off & 0xFFF;
    if (size == 8) {
      // An 8-byte MMCFG read is two 4-byte configuration reads, low dword at reg and high dword at
      // reg + 4.
      value = config_read(a, bus, dev, fn, reg, 4) | (u64(config_read(a, bus, dev, fn, reg + 4, 4)) << 32);
    } else {
      value = config_read(a, bus, dev, fn, reg, size);
    }
    return 0;
  }
  if (dram_ && dram_->mem_read(a, address, size, value)) return 0;
  auto* d = lookup<MemoryDevice>(memory_, address);
  if (!d || !d->mem_read(a, address, size, value)) {
    answered = false;
    value = size >= 8 ? ~0ull : ((1ull << (8 * size)) - 1);
  }
  return 0;
}

u64 Machine::mem_read(int cpu, u32 address, u8 size) {
  // Decided before begin() so the stall applies to this access even if a due event changes the
  // MMCFG base.
  const bool stall = stressed(cpu, address);
  Access a = begin(cpu);
  u64 v = 0;
  bool answered;
  mem_read_piece(a, address, size, v, answered);
  if (!answered) violation(a, Space::Mem, false, address, size, 0, "no device answers the address");
  end(cpu, a, Space::Mem, false, address, size, v);
  // The value is the register's when the processor reached it; the
  // processor then stalls, so whatever it does next comes late.
  if (stall) cpus_[cpu].time += stress_delay();
  return v;
}

void Machine::mem_write(int cpu, u32 address, u8 size, u64 value) {
  // A stressed write takes no effect now; deferred_write() lands it later as an event.
  if (stressed(cpu, address)) {
    deferred_write(cpu, address, size, value);
    return;
  }
  Access a = begin(cpu);
  mem_write_now(a, address, size, value);
  end(cpu, a, Space::Mem, true, address, size, value);
}

bool Machine::stressed(int cpu, u32 address) const {
  if (!platform_.stress) return false;
  const u32 base = mmcfg_base(cpu);
  if (base && address >= base && address - base < 0x10000000u) {
    const u32 off = address - base;
    return stressed_register(off >> 20, (off >> 15) & 31, (off >> 12) & 7, off & 0xFFF);
  }
  if (address >= kLocalCsrWindow && address - kLocalCsrWindow < 0x10000u) {
    const u32 off = address - kLocalCsrWindow;
    // Offset bits 15-8 equal to 0x04 select device 0 function 4 in the local window, so the low
    // byte is the pipe register, e.g. 0xFEB204AC.
    return (off >> 8) == 0x04 && pipe_register(off & 0xFF);  // device 0 function 4
  }
  return false;
}

Nanos Machine::stress_delay() {
  // Delay is uniform over 0 to stress_max_ns inclusive, drawn from its own stream so it does not
  // disturb access-cost jitter.
  const Nanos d = splitmix(stress_rng_) % (platform_.stress_max_ns + 1);
  ++stress_count_;
  stress_total_ += d;
  return d;
}

// A delayed write: issued now (the trace shows it at the issuing time),
// landing `delay` later as a model event, with the writer continuing only
// then. Others see the old value until the write lands; the writer's own
// next access comes after it. A reset drops writes still on their way.
void Machine::deferred_write(int cpu, u32 address, u8 size, u64 value) {
  Access a = begin(cpu);
  const Nanos at = a.time + stress_delay();
  // Captured pass: if a reset happens before landing, pass_ has moved on and the write is dropped.
  const int pass = pass_;
  ++deferred_;
  deferred_until_ = std::max(deferred_until_, at);
  schedule(at, [this, cpu, address, size, value, at, pass] {
    --deferred_;
    if (pass != pass_) return;
    Access w;
    w.cpu = cpu;
    w.time = at;
    mem_write_now(w, address, size, value);
    // A write that changed nothing leaves the writer's poll state alone; otherwise the writer,
    // whose clock already waited for this landing, starts a fresh streak.
    if (w.no_effect) return;
    Cpu& c = cpus_[cpu];
    c.streak = 0;
    c.streak_timed = false;
    c.streak_max_jump = 0;
    c.seen.clear();
  });
  // Marked no_effect so end() does not clear others' fresh counts for a value not yet visible.
  a.no_effect = true;  // nothing has changed yet
  end(cpu, a, Space::Mem, true, address, size, value);
  Cpu& c = cpus_[cpu];
  // The writer resumes only once its write has landed.
  c.time = std::max(c.time, at);
}

void Machine::mem_write_now(Access& a, u32 address, u8 size, u64 value) {
  const int cpu = a.cpu;
  const u32 base = mmcfg_base(cpu);
  if (base && address >= base && address - base < 0x10000000u) {
    const u32 off = address - base;
    const u8 bus = off >> 20, dev = (off >> 15) & 31, fn = (off >> 12) & 7;
    const u16 reg = off & 0xFFF;
    if (size == 8) {
      config_write(a, bus, dev, fn, reg, 4, static_cast<u32>(value));
      config_write(a, bus, dev, fn, reg + 4, 4, static_cast<u32>(value >> 32));
    } else {
      config_write(a, bus, dev, fn, reg, size, static_cast<u32>(value));
    }
  } else if (!dram_ || !dram_->mem_write(a, address, size, value)) {
    auto* d = lookup<MemoryDevice>(memory_, address);
    if (!d || !d->mem_write(a, address, size, value))
      violation(a, Space::Mem, true, address, size, value, "no device answers the address");
  }
}

// One access for the whole block: a single time charge and one trace record whose size is 0 and
// whose value is a byte digest xored with the length.
void Machine::mem_read_block(int cpu, u32 address, void* dst, u32 length) {
  Access a = begin(cpu);
  auto* out = static_cast<u8*>(dst);
  u64 digest = 0;
  for (u32 i = 0; i < length; ++i) {
    u64 v;
    bool answered;
    mem_read_piece(a, address + i, 1, v, answered);
    if (!answered) violation(a, Space::Mem, false, address + i, 1, 0, "no device answers the address");
    out[i] = static_cast<u8>(v);
    digest = (digest ^ out[i]) * 0x100000001B3ull;
  }
  end(cpu, a, Space::Mem, false, address, 0, digest ^ length);
}

void Machine::mem_write_block(int cpu, u32 address, const void* src, u32 length) {
  Access a = begin(cpu);
  auto* in = static_cast<const u8*>(src);
  u64 digest = 0;
  for (u32 i = 0; i < length; ++i) {
    // Block writes go to DRAM first, then memory ranges, byte by byte; a byte nobody takes is a
    // violation but still enters the digest.
    if (dram_ && dram_->mem_write(a, address + i, 1, in[i])) {
      digest = (digest ^ in[i]) * 0x100000001B3ull;
      continue;
    }
    auto* d = lookup<MemoryDevice>(memory_, address + i);
    if (!d || !d->mem_write(a, address + i, 1, in[i]))
      violation(a, Space::Mem, true, address + i, 1, in[i], "no device answers the address");
    digest = (digest ^ in[i]) * 0x100000001B3ull;
  }
  end(cpu, a, Space::Mem, true, address, 0, digest ^ length);
}

void Machine::cache(int cpu, CacheOp op) {
  Access a = begin(cpu);
  // Recorded as an MSR-space write carrying the operation in the address, so it costs time and is
  // traced without touching poll state.
  end(cpu, a, Space::Msr, true, 0xCAC0000000ull | u32(op), 0, 0);
}

void Machine::halt(int cpu) {
  Access a = begin(cpu);
  // Traced directly, not through end(), so halting costs no time and is not counted as an access;
  // begin() still runs due events.
  trace_access(cpu, Space::Msr, true, 0x4A17ull << 32, 0, 0);
  cpus_[cpu].state = CpuState::Halted;
  (void)a;
}

void Machine::finish(int cpu) {
  // No begin(): finishing neither advances global time nor runs events.
  trace_access(cpu, Space::Msr, true, 0xF1A1ull << 32, 0, 0);
  cpus_[cpu].state = CpuState::Finished;
}

void Machine::advance(int cpu, Nanos ns) { cpus_.at(cpu).time += ns; }

// ---------------------------------------------------------------- scheduling

// Polling: a run of repeating reads, and since the last change anywhere
// (a write, a model event, a time jump) the processor has read its whole
// polled set again.
bool Machine::is_polling(const Cpu& c) const {
  // Streak of 16 repeats required; then every entry read since the streak began must have been
  // read again since the last change, e.g. 3 polled registers need fresh >= 3.
  if (c.streak < kPollThreshold) return false;
  unsigned polled = 0;
  for (auto& s : c.seen) polled += s.when >= c.streak_start;
  return c.fresh >= polled;
}

void Machine::request_reset(const Access& a, ResetKind kind, u32 value) {
  // Later requests before perform_reset() are ignored and leave no record.
  if (reset_pending_) return;  // one at a time; the first writer wins
  reset_pending_ = true;
  pending_kind_ = kind;
  resets_.push_back({a.cpu, a.time, kind, pass_, value});
}

void Machine::perform_reset() {
  if (!reset_pending_) return;
  Nanos t = now_;
  // The reset happens at the latest processor clock, so no processor's time goes backwards.
  for (const Cpu& c : cpus_) t = std::max(t, c.time);
  now_ = t;
  // Devices reset before processors are rebuilt, so a hold() set in a device's reset() is copied
  // into the new processor state below.
  for (auto& d : devices_) d->reset(pending_kind_);
  for (size_t i = 0; i < cpus_.size(); ++i) {
    Cpu fresh_cpu;
    fresh_cpu.socket = cpus_[i].socket;
    fresh_cpu.msrs = platform_.sockets[i].msrs;
    fresh_cpu.time = t;
    fresh_cpu.held = cpus_[i].held;
    cpus_[i] = std::move(fresh_cpu);
  }
  // The reset is folded into the digest so runs that reset at different times or passes differ.
  const u64 mark[] = {u64(pass_), u64(pending_kind_), t};
  for (u64 w : mark) trace_hash_ = (trace_hash_ ^ w) * 0x100000001B3ull;
  if (keep_trace_) trace_ += "---- reset: pass " + std::to_string(pass_ + 1) + "\n";
  reset_pending_ = false;
  ++pass_;
}

void Machine::release(int cpu, Nanos at) {
  Cpu& c = cpus_.at(cpu);
  if (!c.held) return;
  c.held = false;
  // A released processor never starts earlier than its own clock.
  c.time = std::max(c.time, at);
}

int Machine::pick_next() {
  // A pending reset stops scheduling until the back-end calls perform_reset().
  if (outcome_ != RunOutcome::Running || reset_pending_) return -1;
  const int n = static_cast<int>(cpus_.size());
  bool any_live = false, all_polling = true, any_timed = false;
  Nanos latest = 0, earliest_streak = ~Nanos(0), max_jump = 0;
  for (const Cpu& c : cpus_) {
    if (c.state != CpuState::Running || c.held) continue;
    any_live = true;
    all_polling = all_polling && is_polling(c);
    any_timed = any_timed || c.streak_timed;
    if (c.streak_max_jump && (!max_jump || c.streak_max_jump < max_jump)) max_jump = c.streak_max_jump;
    latest = std::max(latest, c.time);
    earliest_streak = std::min(earliest_streak, c.streak_start);
  }
  // Held, halted and finished processors are not live; with none left the run ends as finished.
  if (!any_live) {
    // Delayed writes still on their way land before the run ends.
    if (deferred_) run_events(deferred_until_);
    outcome_ = RunOutcome::Finished;
    return -1;
  }
  if (all_polling) {
    const bool event_pending = !events_.empty();
    // Nothing timed and no event means no read can ever return something new: a hang.
    if (!any_timed && !event_pending) {
      outcome_ = RunOutcome::Hang;
      return -1;
    }
    Nanos target = latest;
    if (any_timed) {
      // Example: latest 70 ms, earliest streak start 6 ms gives (64 ms)/64 = 1 ms, then capped by
      // the smallest device limit but never below 1 us.
      Nanos jump = std::max(kMinJump, (latest - earliest_streak) / kJumpFraction);
      if (max_jump) jump = std::max(kMinJump, std::min(jump, max_jump));
      target = latest + jump;
    }
    if (event_pending) {
      const Nanos at = events_.top().at;
      // A due event stops the jump at its time (but never before latest); without a timed wait
      // time moves straight to the event.
      target = any_timed ? std::min(target, std::max(at, latest)) : std::max(at, latest);
    }
    for (Cpu& c : cpus_) {
      if (c.state != CpuState::Running || c.held) continue;
      c.time = std::max(c.time, target);
      // Time moved, so each processor must re-read its polled set before it counts as polling
      // again.
      c.fresh = 0;
    }
  }

  int best = -1;
  unsigned ties = 1;
  for (int i = 0; i < n; ++i) {
    if (cpus_[i].state != CpuState::Running || cpus_[i].held) continue;
    if (best < 0 || cpus_[i].time < cpus_[best].time) {
      best = i;
      ties = 1;
    } else if (cpus_[i].time == cpus_[best].time && platform_.seed != 0) {
      // Seeded mode: pick uniformly among processors at the same time.
      if (splitmix(rng_) % ++ties == 0) best = i;
    }
  }
  // Checked on the processor that would run next, so the run ends only when even the
  // furthest-behind clock has passed the limit.
  if (cpus_[best].time > platform_.time_limit_ns) {
    outcome_ = RunOutcome::TimeLimit;
    now_ = cpus_[best].time;
    return -1;
  }
  return best;
}

std::vector<CpuStatus> Machine::cpu_status() const {
  std::vector<CpuStatus> out;
  for (size_t i = 0; i < cpus_.size(); ++i) {
    const Cpu& c = cpus_[i];
    // The polled list is filled only for polling processors: the seen entries read since their
    // streak began.
    CpuStatus s{static_cast<int>(i), c.socket, c.state, c.time, is_polling(c), {}};
    if (s.polling)
      for (auto& seen : c.seen)
        if (seen.when >= c.streak_start) s.polled.push_back({seen.space, seen.address, seen.size, seen.value});
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace sim
