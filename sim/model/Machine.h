// The server model: processors, buses, devices, virtual time and the logs a
// run leaves behind. Processor back-ends (host fibers, the emulator) call
// the per-processor operations below; every call names the processor.
//
// Scheduling contract for back-ends:
//   while ((cpu = machine.pick_next()) >= 0) run `cpu` until its next
//   access to shared state, then ask again.
// Each access costs virtual time on the processor's own clock;
// pick_next() always chooses the processor that is furthest behind, jumps
// time ahead when every live processor only polls, and ends the run when
// no processor can progress (hang) or the time limit is reached.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "Device.h"
#include "Platform.h"
#include "RegisterFile.h"
#include "Types.h"

namespace sim {

class Uncore;
class MemorySystem;

struct Violation {
  int cpu;
  Nanos time;
  Space space;
  bool write;
  u64 address;
  u8 size;
  u64 value;  // written value (writes only)
  std::string what;
};

struct TraceLine {  // a line of the firmware's trace channel (host build)
  int cpu;
  Nanos time;
  u32 level;
  std::string text;
};

struct PortEvent {  // checkpoint port writes
  int cpu;
  Nanos time;
  u16 port;
  u8 size;
  u32 value;
};

struct ResetRecord {
  int cpu;  // writer
  Nanos time;
  ResetKind kind;
  int pass;  // the pass the reset ended (1 = first after power-on)
  u32 value;
};

enum class CpuState : u8 { Running, Halted, Finished };

enum class RunOutcome : u8 {
  Running,    // not over yet
  Finished,   // every processor halted or returned
  Hang,       // every live processor polls and nothing can change
  TimeLimit,  // virtual time passed the platform's limit
};

// What a processor was polling when a run ended.
struct PollTarget {
  Space space;
  u64 address;
  u8 size;
  u64 value;
};

struct CpuStatus {
  int cpu;
  int socket;
  CpuState state;
  Nanos time;
  bool polling;
  std::vector<PollTarget> polled;
};

class Machine {
 public:
  explicit Machine(Platform platform);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Platform& platform() const { return platform_; }
  int cpu_count() const { return static_cast<int>(cpus_.size()); }
  int socket_of(int cpu) const { return cpus_.at(cpu).socket; }
  int cpu_of_socket(int socket) const;  // -1 when the socket is empty

  // ---- per-processor operations (back-ends) ----
  u32 io_read(int cpu, u16 port, u8 size);
  void io_write(int cpu, u16 port, u8 size, u32 value);
  u64 msr_read(int cpu, u32 index);
  void msr_write(int cpu, u32 index, u64 value);
  void cpuid(int cpu, u32 leaf, u32 subleaf, u32 regs[4]);
  u64 mem_read(int cpu, u32 address, u8 size);
  void mem_write(int cpu, u32 address, u8 size, u64 value);
  void mem_read_block(int cpu, u32 address, void* dst, u32 length);
  void mem_write_block(int cpu, u32 address, const void* src, u32 length);
  void cache(int cpu, CacheOp op);
  void halt(int cpu);    // the processor stops for good
  void finish(int cpu);  // the firmware routine returned to the back-end
  // Instruction time a back-end wants to charge (e.g. per emulated block).
  void advance(int cpu, Nanos ns);

  // ---- scheduling (back-ends) ----
  // -1 when the run is over, or when a reset is pending: then the back-end
  // drops every processor context, calls perform_reset() and starts every
  // processor again at its entry (the reset vector).
  int pick_next();
  bool reset_pending() const { return reset_pending_; }
  void perform_reset();
  int pass() const { return pass_; }
  RunOutcome outcome() const { return outcome_; }
  u64 access_count() const { return accesses_; }  // every access of every processor so far
  // Stress scheduling (platform `timing.stress`): how many pipe and
  // semaphore accesses were delayed, and by how much in all.
  bool stress() const { return platform_.stress; }
  u64 stress_delays() const { return stress_count_; }
  Nanos stress_delayed() const { return stress_total_; }
  Nanos now() const { return now_; }
  Nanos cpu_time(int cpu) const { return cpus_.at(cpu).time; }
  CpuState cpu_state(int cpu) const { return cpus_.at(cpu).state; }
  std::vector<CpuStatus> cpu_status() const;
  // A held processor has not started (its socket waits for a release, or
  // never starts): it is not scheduled and does not count as live. A hold
  // set while a reset is performed (from a device's reset()) applies to the
  // next pass; a released processor starts at the releaser's time.
  void hold(int cpu) { cpus_.at(cpu).held = true; }
  void release(int cpu, Nanos at);
  bool held(int cpu) const { return cpus_.at(cpu).held; }

  // ---- building blocks for devices ----
  template <class D, class... Args>
  D& add_device(Args&&... args) {
    auto owned = std::make_unique<D>(std::forward<Args>(args)...);
    D& ref = *owned;
    devices_.push_back(std::move(owned));
    ref.attach(*this);
    return ref;
  }
  void attach_ports(u16 first, u16 last, PortDevice& device);
  void attach_memory(u32 first, u32 last, MemoryDevice& device);
  void attach_bus(u8 bus, ConfigDevice& device);  // default routing
  void set_config_router(std::unique_ptr<ConfigRouter> router);
  ConfigDevice* bus_owner(u8 bus) const;
  Uncore* uncore(int socket) const;  // nullptr when the socket is empty
  void register_uncore(int socket, Uncore& uncore);
  // DRAM behind the memory decoders: asked before the memory ranges for
  // every physical access outside the MMCFG window; it answers (returns
  // true) only for what the requester's decoders send to DRAM.
  void set_dram(MemoryDevice& dram) { dram_ = &dram; }

  // Configuration access as issued by a processor through MMCFG.
  u32 config_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size);
  void config_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value);
  u32 mmcfg_base(int cpu) const;  // 0 when the socket has none

  // A processor's MSR as the model holds it (no access, no time); false
  // when the processor has no such MSR.
  bool msr_value(int cpu, u32 index, u64& value) const;
  // Asked before an MSR write lands (the MSR exists): false refuses the
  // write without effect (the filter records why). One filter per machine.
  using MsrWriteFilter = std::function<bool(Access& a, u32 index, u64 value)>;
  void set_msr_write_filter(MsrWriteFilter filter) { msr_write_filter_ = std::move(filter); }

  // Model events: run `action` once virtual time reaches `at`.
  void schedule(Nanos at, std::function<void()> action);

  // Records an access nobody answered, or another model-detected fault.
  void violation(const Access& a, Space space, bool write, u64 address, u8 size, u64 value,
                 std::string what);

  // The reset engine asks for a reset of the whole platform; the writer
  // never continues (the back-end sees reset_pending()).
  void request_reset(const Access& a, ResetKind kind, u32 value);
  const std::vector<ResetRecord>& resets() const { return resets_; }

  // Output devices report here so that runs can be compared and shown.
  void log_port(const Access& a, u16 port, u8 size, u32 value);

  // ---- results ----
  const std::vector<Violation>& violations() const { return violations_; }
  const std::vector<PortEvent>& port_log() const { return port_log_; }
  std::string serial_output() const;  // bytes the UART transmitted
  std::string vga_text() const;       // 80 x 25 screen, trailing blanks cut
  u64 trace_digest() const { return trace_hash_; }
  void keep_trace(bool on) { keep_trace_ = on; }
  const std::string& trace() const { return trace_; }
  void add_trace_line(int cpu, u32 level, const std::string& text);  // firmware trace hook
  const std::vector<TraceLine>& trace_lines() const { return trace_lines_; }

  // DIMMs, SPD EEPROMs, SMBus log (read-only, for checks and the runner).
  const MemorySystem& memory() const;

  // Devices the runner and tests read directly.
  template <class D>
  D* find_device() const {
    for (auto& d : devices_)
      if (auto* p = dynamic_cast<D*>(d.get())) return p;
    return nullptr;
  }

 private:
  struct Cpu {
    int socket = 0;
    CpuState state = CpuState::Running;
    bool held = false;
    Nanos time = 0;
    std::map<u32, u64> msrs;
    // Poll detection: recent reads and whether they all repeat.
    struct Seen {
      Space space;
      u64 address;
      u8 size;
      u64 value;
      Nanos when;  // last read
    };
    std::vector<Seen> seen;
    unsigned streak = 0;  // consecutive reads that repeated a value
    unsigned fresh = 0;   // reads since anything else could have changed
    bool streak_timed = false;
    Nanos streak_start = 0;
    Nanos streak_max_jump = 0;  // smallest limit the polled devices set, 0: none
  };

  Access begin(int cpu);
  void end(int cpu, Access& a, Space space, bool write, u64 address, u8 size, u64 value);
  void run_events(Nanos upto);
  bool is_polling(const Cpu& c) const;
  u32 mem_read_piece(Access& a, u32 address, u8 size, u64& value, bool& answered);
  void mem_write_now(Access& a, u32 address, u8 size, u64 value);
  bool stressed(int cpu, u32 address) const;
  Nanos stress_delay();
  void deferred_write(int cpu, u32 address, u8 size, u64 value);
  void install_devices();
  void trace_access(int cpu, Space space, bool write, u64 address, u8 size, u64 value);

  struct Range {
    u32 first, last;
    void* device;
  };
  template <class T>
  static T* lookup(const std::map<u32, Range>& ranges, u32 address);

  Platform platform_;
  std::vector<Cpu> cpus_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::map<u32, Range> ports_;
  std::map<u32, Range> memory_;
  std::map<u8, ConfigDevice*> buses_;
  std::map<int, Uncore*> uncores_;
  std::unique_ptr<ConfigRouter> router_;
  MsrWriteFilter msr_write_filter_;
  MemoryDevice* dram_ = nullptr;

  struct Event {
    Nanos at;
    u64 seq;
    std::function<void()> action;
  };
  struct EventLater {
    bool operator()(const Event& x, const Event& y) const {
      return x.at != y.at ? x.at > y.at : x.seq > y.seq;
    }
  };
  std::priority_queue<Event, std::vector<Event>, EventLater> events_;
  u64 event_seq_ = 0;
  u64 accesses_ = 0;

  Nanos now_ = 0;
  bool reset_pending_ = false;
  ResetKind pending_kind_ = ResetKind::Warm;
  int pass_ = 1;
  std::vector<ResetRecord> resets_;
  RunOutcome outcome_ = RunOutcome::Running;
  u64 rng_;
  u64 stress_rng_;
  u64 stress_count_ = 0;
  Nanos stress_total_ = 0;
  unsigned deferred_ = 0;      // delayed writes not landed yet
  Nanos deferred_until_ = 0;   // when the last of them lands
  std::vector<Violation> violations_;
  std::vector<PortEvent> port_log_;
  std::vector<TraceLine> trace_lines_;
  u64 trace_hash_ = 0xCBF29CE484222325ull;
  bool keep_trace_ = false;
  std::string trace_;
};

}  // namespace sim
