// One emulated processor running the real flash image: a unicorn engine
// with its own cache-as-RAM, the image mapped at the top of the address
// space, and every port, memory-mapped, CPUID and model-specific register
// access forwarded to the model under this processor's number.
//
// Quirks of the emulator this works around:
//  - rdmsr/wrmsr cannot be hooked: the image copy has ud2 in their place
//    (FlashImage) and the invalid-instruction handler emulates them;
//  - the engine starts in 32-bit mode with CR0.PE clear at F000:FFF0, the
//    top 64 KiB of the image also mapped at 0xF0000 (the real-mode view of
//    the reset segment) until protected mode is on;
//  - stopping from inside a memory-mapped access callback replays the
//    access, so callbacks only ask for a stop and the per-block hook
//    performs it at the next block boundary (straight-line code after an
//    access runs on in the same turn, up to the next branch);
//  - no per-instruction or narrow address-range code hooks (they upset the
//    resume address).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "emu/FlashImage.h"
#include "model/Machine.h"

struct uc_struct;

namespace sim::emu {

// Tunables of the emulator back-end.
struct EmuTuning {
  // Virtual time charged per translated block executed.
  Nanos block_ns = 2;
  // A processor that runs this many blocks without touching the model
  // (a tight loop on its own cache-as-RAM) gives the others a turn.
  u64 blocks_per_turn = 200000;
};

// Stopped: at one of the host's stops (the block at a stop address was not
// run yet); the host then resumes it, returns from it or calls a routine.
enum class EmuState : u8 { Running, Halted, Faulted, Returned, Stopped };

class EmuProcessor {
 public:
  static constexpr u32 kCarBase = 0xFF700000;
  static constexpr u32 kCarSize = 0x00020000;
  static constexpr u32 kResetAliasBase = 0x000F0000;
  static constexpr u32 kResetAliasSize = 0x00010000;
  // A page of the back-end's own below the image, which the platform does
  // not decode: the return address of calls into the image (a hlt) and a
  // flat descriptor table for entering protected mode without the stub.
  static constexpr u32 kHostPage = 0xFFEFF000;
  static constexpr u32 kHostPageSize = 0x1000;
  static constexpr u32 kReturnTrap = kHostPage;
  // Where set_host_code puts the host's own routines.
  static constexpr u32 kHostCode = kHostPage + 0x200;
  static constexpr u32 kHostCodeSize = 0x200;

  // The image must outlive the processor (the engine executes it in place).
  EmuProcessor(Machine& machine, int cpu, const FlashImage& image, EmuTuning tuning = {});
  EmuProcessor(Machine& machine, int cpu, FlashImage&& image, EmuTuning tuning = {}) = delete;
  ~EmuProcessor();
  EmuProcessor(const EmuProcessor&) = delete;
  EmuProcessor& operator=(const EmuProcessor&) = delete;

  // Puts the processor in its reset state at F000:FFF0 (cache-as-RAM
  // contents are lost, the real-mode view of the reset segment returns).
  void reset();
  // Calls a routine of the image the way the host firmware does: flat
  // protected mode, cdecl arguments on a stack at the top of cache-as-RAM
  // (or at stack_top), returning to the back-end. Turns then run the
  // routine; when it returns the state is Returned, the model is told the
  // processor finished, and return_value() holds eax.
  void start_call(u32 routine, const std::vector<u32>& args, u32 stack_top = kCarBase + kCarSize);
  u32 return_value() const { return return_value_; }
  // Runs until the processor next touched shared state (it then lets the
  // scheduler choose again), halted, faulted or used up its turn.
  void run_turn();

  // ---- the host firmware's hold on the processor ----
  // The processor stops (state Stopped) before it runs code at `address`.
  // Stops survive resets.
  void add_stop(u32 address) { stops_.push_back(address); }
  u32 stop_address() const { return stop_address_; }
  // Goes on from a stop as if it were not there.
  void resume();
  // Ends the routine the processor stopped at the entry of, as a cdecl
  // `ret` with `eax` as its value: the host ran it in its stead.
  void return_from_stop(u32 eax);
  // The i-th cdecl argument at a routine's entry (at a stop there).
  u32 stack_argument(int i) const;
  // With the host in charge a return to the back-end leaves the state
  // Returned without telling the model; the host calls another routine or
  // finish(). Without it the model is told at once.
  void set_host_managed(bool managed) { host_managed_ = managed; }
  void finish();
  // The host's own code in its page (at kHostCode); returns its address.
  u32 set_host_code(const std::vector<u8>& code);
  // The processor's view of memory: its cache-as-RAM or the model.
  void read_memory(u32 address, void* dst, u32 length);
  void write_memory(u32 address, const void* src, u32 length);

  EmuState state() const { return state_; }
  const std::string& fault() const { return fault_; }
  int cpu() const { return cpu_; }
  Machine& machine() { return machine_; }
  u32 eip() const;

 private:
  struct Window {  // one memory-mapped range forwarded to the model
    EmuProcessor* self;
    u32 base;
  };

  void map_model_range(u32 first, u32 end_exclusive);
  void leave_reset_view();
  void enter_flat_mode();
  void fail(const std::string& what, u32 at);
  u32 linear_eip() const;
  u32 image_address(u32 linear) const;  // the reset view seen as the image

  static void on_block(uc_struct* uc, u64 address, u32 size, void* user);
  static u32 on_in(uc_struct* uc, u32 port, int size, void* user);
  static void on_out(uc_struct* uc, u32 port, int size, u32 value, void* user);
  static int on_cpuid(uc_struct* uc, void* user);
  static bool on_invalid(uc_struct* uc, void* user);
  static u64 on_mmio_read(uc_struct* uc, u64 offset, unsigned size, void* user);
  static void on_mmio_write(uc_struct* uc, u64 offset, unsigned size, u64 value, void* user);

  Machine& machine_;
  const int cpu_;
  const FlashImage& image_;
  const EmuTuning tuning_;
  uc_struct* uc_ = nullptr;
  std::array<Window, 4> windows_{};
  int window_count_ = 0;
  bool reset_view_ = false;
  bool yield_ = false;       // a callback touched shared state
  bool stopped_ = false;     // the block hook stopped the engine
  u64 blocks_ = 0;           // blocks run in this turn
  std::vector<u32> stops_;
  u32 stop_address_ = 0;
  bool pass_stop_ = false;   // the next block may start at a stop address
  bool host_managed_ = false;
  EmuState state_ = EmuState::Running;
  u32 return_value_ = 0;
  std::string fault_;
};

}  // namespace sim::emu
