/*
 * Runs one processor of the model on a unicorn engine executing the flash image in place. The
 * constructor maps the image read-only, a zeroed cache-as-RAM and a host page (filled with hlt,
 * plus a flat descriptor table), and maps every remaining low range as an MMIO window forwarded to
 * the Machine. Hooks forward port I/O, CPUID and MMIO to the Machine, and emulate the patched MSR
 * instructions through the invalid-instruction hook. run_turn repeatedly starts the engine and
 * classifies why it stopped: the block hook's turn budget or yield, a host stop, the return trap,
 * a hlt, or repeated stops with no progress. The real-mode reset view and the window that replaces
 * it are swapped as protected mode comes and goes.
 */
#include "emu/EmuProcessor.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace sim::emu {

namespace {

constexpr u32 kHlt = 0xF4;
constexpr u32 kResetSegment = 0xF000;
constexpr u32 kResetIp = 0xFFF0;
constexpr u32 kCr0AtReset = 0x60000010;  // CD, NW, ET
constexpr u32 kCr0ProtectionEnable = 1;
// The number of consecutive engine stops at an unchanged EIP tolerated before the run is declared
// stuck.
constexpr int kSpuriousStopsAllowed = 4;
constexpr u32 kCodeSelector = 0x10;
constexpr u32 kDataSelector = 0x08;
constexpr u32 kHostGdtOffset = 0x100;
constexpr u64 kFlatGdt[] = {0, 0x00CF93000000FFFFull, 0x00CF9B000000FFFFull};  // null, data, code

// Every engine error raised this way becomes a runtime_error carrying the step name and unicorn's
// message.
void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
}

u32 reg(uc_engine* uc, int id) {
  u32 value = 0;
  uc_reg_read(uc, id, &value);
  return value;
}

void set_reg(uc_engine* uc, int id, u32 value) { uc_reg_write(uc, id, &value); }

std::string hex(u32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

EmuProcessor::EmuProcessor(Machine& machine, int cpu, const FlashImage& image, EmuTuning tuning)
    : machine_(machine), cpu_(cpu), image_(image), tuning_(tuning) {
  check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "open");
  // The engine runs the image's own buffer, so the image must outlive this object. The mapping has
  // no write permission.
  auto* flash = const_cast<u8*>(image_.bytes().data());  // mapped read-only
  check(uc_mem_map_ptr(uc_, FlashImage::kBase, FlashImage::kSize, UC_PROT_READ | UC_PROT_EXEC, flash),
        "map flash");
  check(uc_mem_map(uc_, kCarBase, kCarSize, UC_PROT_READ | UC_PROT_WRITE), "map cache-as-RAM");
  // These three windows cover the gaps below the reset view, between it and cache-as-RAM, and
  // between cache-as-RAM and the host page. Each access in them goes to the model.
  map_model_range(0, kResetAliasBase);
  map_model_range(kResetAliasBase + kResetAliasSize, kCarBase);
  map_model_range(kCarBase + kCarSize, kHostPage);
  check(uc_mem_map(uc_, kHostPage, kHostPageSize, UC_PROT_READ | UC_PROT_EXEC), "map host page");
  // The page is all hlt, so the return trap at its start halts, and the descriptor table is copied
  // over it at its offset.
  std::vector<u8> page(kHostPageSize, kHlt);
  std::memcpy(page.data() + kHostGdtOffset, kFlatGdt, sizeof kFlatGdt);
  check(uc_mem_write(uc_, kHostPage, page.data(), page.size()), "fill host page");

  uc_hook hook;
  // The hook handles are not kept; the hooks live until uc_close.
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&on_in), this, 1, 0,
                    UC_X86_INS_IN),
        "in hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&on_out), this, 1, 0,
                    UC_X86_INS_OUT),
        "out hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&on_cpuid), this, 1, 0,
                    UC_X86_INS_CPUID),
        "cpuid hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&on_invalid), this,
                    1, 0),
        "invalid-instruction hook");
  // The constructor ends in the reset state, so a new processor starts at F000:FFF0 like one after
  // a reset.
  reset();
}

EmuProcessor::~EmuProcessor() {
  if (uc_) uc_close(uc_);
}

void EmuProcessor::map_model_range(u32 first, u32 end_exclusive) {
  // Each window's address is handed to the engine as callback data, so the fixed array must never
  // reallocate. The fourth slot is for the range that replaces the reset view.
  if (window_count_ == static_cast<int>(windows_.size())) throw std::logic_error("too many windows");
  Window& w = windows_[window_count_++];
  w = {this, first};
  check(uc_mmio_map(uc_, first, end_exclusive - first, &on_mmio_read, &w, &on_mmio_write, &w),
        "map model range");
}

void EmuProcessor::reset() {
  if (!reset_view_) {
    // The model range that replaced the reset view goes; the view returns.
    if (window_count_ == static_cast<int>(windows_.size())) {
      check(uc_mem_unmap(uc_, kResetAliasBase, kResetAliasSize), "unmap model range");
      --window_count_;
    }
    // The reset view shows the top 64 KiB of the image's buffer.
    auto* top = const_cast<u8*>(image_.bytes().data()) + (FlashImage::kSize - kResetAliasSize);
    check(uc_mem_map_ptr(uc_, kResetAliasBase, kResetAliasSize, UC_PROT_READ | UC_PROT_EXEC, top),
          "map reset view");
    reset_view_ = true;
  }
  // Cache-as-RAM is cleared on every reset, so no pass sees data left by the one before.
  std::vector<u8> zeros(kCarSize, 0);
  uc_mem_write(uc_, kCarBase, zeros.data(), zeros.size());

  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                 UC_X86_REG_EBP, UC_X86_REG_ESP})
    set_reg(uc_, id, 0);
  // EDX holds the processor signature after reset.
  u32 signature = 0;
  const auto& desc = machine_.platform().sockets.at(cpu_);
  // EDX gets the EAX value the platform lists for CPUID leaf 1, or 0 if that leaf is absent.
  if (auto it = desc.cpuid.find(1); it != desc.cpuid.end()) signature = it->second[0];
  set_reg(uc_, UC_X86_REG_EDX, signature);
  set_reg(uc_, UC_X86_REG_EFLAGS, 0x2);
  // Real mode first: writing CS then sets its base from the selector.
  set_reg(uc_, UC_X86_REG_CR0, kCr0AtReset);
  set_reg(uc_, UC_X86_REG_CS, kResetSegment);
  for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS})
    set_reg(uc_, id, 0);
  set_reg(uc_, UC_X86_REG_EIP, kResetIp);
  state_ = EmuState::Running;
  // A pass-through granted before the reset does not carry over.
  pass_stop_ = false;
  fault_.clear();
}

void EmuProcessor::leave_reset_view() {
  check(uc_mem_unmap(uc_, kResetAliasBase, kResetAliasSize), "unmap reset view");
  reset_view_ = false;
  // The same addresses now reach the model, as they do once the image is in protected mode.
  map_model_range(kResetAliasBase, kResetAliasBase + kResetAliasSize);
}

void EmuProcessor::enter_flat_mode() {
  uc_x86_mmr gdtr{};
  gdtr.base = kHostPage + kHostGdtOffset;
  // The limit is one less than the byte size: three 8-byte entries give 23.
  gdtr.limit = sizeof kFlatGdt - 1;
  check(uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr), "load descriptor table");
  set_reg(uc_, UC_X86_REG_CR0, reg(uc_, UC_X86_REG_CR0) | kCr0ProtectionEnable);
  set_reg(uc_, UC_X86_REG_CS, kCodeSelector);
  for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS})
    set_reg(uc_, id, kDataSelector);
  // Code entered this way never passes through the run_turn check, so the reset view is swapped
  // out here too.
  if (reset_view_) leave_reset_view();
}

void EmuProcessor::start_call(u32 routine, const std::vector<u32>& args, u32 stack_top) {
  if (state_ == EmuState::Faulted) throw std::logic_error("start_call on a faulted processor");
  // A processor already in protected mode keeps its descriptors, and only one still in real mode
  // gets the flat table.
  if (!(reg(uc_, UC_X86_REG_CR0) & kCr0ProtectionEnable)) enter_flat_mode();
  // cdecl: arguments from the lowest address up, 16-byte aligned as the
  // compiler assumes at a call, then the return address.
  u32 sp = (stack_top - 4 * static_cast<u32>(args.size())) & ~15u;
  for (size_t i = 0; i < args.size(); ++i)
    check(uc_mem_write(uc_, sp + 4 * static_cast<u32>(i), &args[i], 4), "write call arguments");
  const u32 trap = kReturnTrap;
  sp -= 4;
  // Returning to kReturnTrap executes the hlt there, which run_turn recognises as the end of the
  // call.
  check(uc_mem_write(uc_, sp, &trap, 4), "write return address");
  set_reg(uc_, UC_X86_REG_ESP, sp);
  set_reg(uc_, UC_X86_REG_EBP, 0);
  set_reg(uc_, UC_X86_REG_EFLAGS, 0x2);
  set_reg(uc_, UC_X86_REG_EIP, routine);
  state_ = EmuState::Running;
  return_value_ = 0;
}

void EmuProcessor::resume() {
  if (state_ != EmuState::Stopped) throw std::logic_error("resume: not at a stop");
  state_ = EmuState::Running;
  // The flag lets exactly the next block run even if it starts at a stop address.
  pass_stop_ = true;
}

void EmuProcessor::return_from_stop(u32 eax) {
  if (state_ != EmuState::Stopped) throw std::logic_error("return_from_stop: not at a stop");
  const u32 sp = reg(uc_, UC_X86_REG_ESP);
  u32 to = 0;
  // Emulates the `ret` of the skipped routine. Its arguments stay on the stack for the caller to
  // remove, as cdecl requires.
  read_memory(sp, &to, 4);
  set_reg(uc_, UC_X86_REG_ESP, sp + 4);
  set_reg(uc_, UC_X86_REG_EAX, eax);
  set_reg(uc_, UC_X86_REG_EIP, to);
  state_ = EmuState::Running;
}

u32 EmuProcessor::stack_argument(int i) const {
  u32 value = 0;
  // ESP points at the return address, so argument i is at ESP + 4 + 4i: argument 1 is at ESP + 8.
  const u32 at = reg(uc_, UC_X86_REG_ESP) + 4 + 4 * static_cast<u32>(i);
  const_cast<EmuProcessor*>(this)->read_memory(at, &value, 4);
  return value;
}

void EmuProcessor::finish() {
  // A halted or faulted processor has already been reported to the model, so it is left alone.
  if (state_ == EmuState::Halted || state_ == EmuState::Faulted) return;
  state_ = EmuState::Returned;
  machine_.finish(cpu_);
}

u32 EmuProcessor::set_host_code(const std::vector<u8>& code) {
  if (code.size() > kHostCodeSize) throw std::logic_error("host code too long");
  check(uc_mem_write(uc_, kHostCode, code.data(), code.size()), "write host code");
  return kHostCode;
}

void EmuProcessor::read_memory(u32 address, void* dst, u32 length) {
  // Only a range lying wholly inside cache-as-RAM is served by the engine. The u64 keeps the sum
  // from wrapping, so kCarBase + 0x1FFFC with length 8 goes to the model.
  if (address >= kCarBase && address - kCarBase + u64(length) <= kCarSize)
    check(uc_mem_read(uc_, address, dst, length), "read cache-as-RAM");
  else
    machine_.mem_read_block(cpu_, address, dst, length);
}

void EmuProcessor::write_memory(u32 address, const void* src, u32 length) {
  if (address >= kCarBase && address - kCarBase + u64(length) <= kCarSize)
    check(uc_mem_write(uc_, address, src, length), "write cache-as-RAM");
  else
    machine_.mem_write_block(cpu_, address, src, length);
}

u32 EmuProcessor::eip() const { return reg(uc_, UC_X86_REG_EIP); }

u32 EmuProcessor::linear_eip() const {
  const u32 ip = eip();
  // With protection on, the flat descriptors give segment bases of 0.
  if (reg(uc_, UC_X86_REG_CR0) & kCr0ProtectionEnable) return ip;  // flat segments
  // Real mode: F000:FFF0 gives 0xF0000 + 0xFFF0 = 0xFFFF0.
  return (reg(uc_, UC_X86_REG_CS) << 4) + ip;
}

u32 EmuProcessor::image_address(u32 linear) const {
  // 0xFFFF0 in the reset view maps to 16 bytes below the end of the image.
  if (reset_view_ && linear >= kResetAliasBase && linear - kResetAliasBase < kResetAliasSize)
    return linear - kResetAliasBase + (FlashImage::kBase + FlashImage::kSize - kResetAliasSize);
  return linear;
}

void EmuProcessor::fail(const std::string& what, u32 at) {
  state_ = EmuState::Faulted;
  fault_ = "cpu" + std::to_string(cpu_) + ": " + what + " at " + hex(at);
  Access a;
  a.cpu = cpu_;
  a.time = machine_.cpu_time(cpu_);
  // The fault is also reported to the model as a memory violation at the faulting address and
  // halts this cpu there.
  machine_.violation(a, Space::Mem, false, at, 0, 0, "emulator: " + what);
  machine_.halt(cpu_);
}

void EmuProcessor::run_turn() {
  if (state_ != EmuState::Running) return;
  yield_ = false;
  stopped_ = false;
  blocks_ = 0;
  int idle = 0;
  for (;;) {
    const u32 start = eip();
    // No end address, timeout or instruction count is given: the engine runs until a hook, an
    // error or a hlt stops it.
    const uc_err err = uc_emu_start(uc_, start, 0, 0, 0);
    if (err != UC_ERR_OK) {
      fail(uc_strerror(err), linear_eip());
      return;
    }
    // Once the image has turned protection on, the reset view gives way to the model window at the
    // same addresses.
    if (reset_view_ && (reg(uc_, UC_X86_REG_CR0) & kCr0ProtectionEnable)) leave_reset_view();
    if (stopped_) return;
    // The engine stopped by itself: on a hlt, or after an instruction the
    // invalid-instruction handler emulated (sometimes once more without
    // running anything). Anything else continues the turn.
    const u32 at = linear_eip();
    // After the hlt at the trap, EIP is one past it.
    if (at - 1 == kReturnTrap) {
      state_ = EmuState::Returned;
      return_value_ = reg(uc_, UC_X86_REG_EAX);
      // With a host in charge, the host decides when the model hears the processor finished.
      if (!host_managed_) machine_.finish(cpu_);
      return;
    }
    // A hlt is one byte, so the instruction just run starts at EIP - 1. This is mapped through the
    // reset view to check it in the image.
    const u32 last = image_address(at - 1);
    if (image_.contains(last) && image_.byte_at(last) == kHlt) {
      state_ = EmuState::Halted;
      machine_.halt(cpu_);
      return;
    }
    // Any movement of EIP resets the count, so only consecutive stops at one address count toward
    // a fault.
    if (eip() != start) {
      idle = 0;
    } else if (++idle > kSpuriousStopsAllowed) {
      fail("emulation makes no progress", at);
      return;
    }
  }
}

// ------------------------------------------------------------------ hooks

void EmuProcessor::on_block(uc_struct* uc, u64 address, u32, void* user) {
  auto* self = static_cast<EmuProcessor*>(user);
  // A yield asked for by a callback, or a spent budget, stops the engine here at a block boundary,
  // because stopping inside the callback would replay the access.
  if (self->yield_ || self->blocks_ >= self->tuning_.blocks_per_turn) {
    self->stopped_ = true;
    uc_emu_stop(uc);
    return;
  }
  if (!self->stops_.empty()) {
    // The pass-through is consumed by the first block after it is granted, whether or not that
    // block is at a stop.
    const bool passing = self->pass_stop_;
    self->pass_stop_ = false;
    const u32 at = static_cast<u32>(address);
    if (!passing && std::find(self->stops_.begin(), self->stops_.end(), at) != self->stops_.end()) {
      // The block at the stop has not run: EIP still points at it, so the host can resume, return
      // or call from there.
      self->state_ = EmuState::Stopped;
      self->stop_address_ = at;
      self->stopped_ = true;
      uc_emu_stop(uc);
      return;
    }
  }
  ++self->blocks_;
  // Each executed block advances this cpu's virtual time by block_ns.
  self->machine_.advance(self->cpu_, self->tuning_.block_ns);
}

// Once a reset is pending the writer never continues: whatever it still
// runs before the turn ends no longer reaches the platform.
u32 EmuProcessor::on_in(uc_struct*, u32 port, int size, void* user) {
  auto* self = static_cast<EmuProcessor*>(user);
  self->yield_ = true;
  // All-ones is returned to the port read.
  if (self->machine_.reset_pending()) return ~0u;
  return self->machine_.io_read(self->cpu_, static_cast<u16>(port), static_cast<u8>(size));
}

void EmuProcessor::on_out(uc_struct*, u32 port, int size, u32 value, void* user) {
  auto* self = static_cast<EmuProcessor*>(user);
  self->yield_ = true;
  if (self->machine_.reset_pending()) return;
  self->machine_.io_write(self->cpu_, static_cast<u16>(port), static_cast<u8>(size), value);
}

// CPUID and model-specific registers are private to the processor: no
// other processor can change what they return, so they need no turn.
int EmuProcessor::on_cpuid(uc_struct* uc, void* user) {
  auto* self = static_cast<EmuProcessor*>(user);
  u32 regs[4];
  self->machine_.cpuid(self->cpu_, reg(uc, UC_X86_REG_EAX), reg(uc, UC_X86_REG_ECX), regs);
  set_reg(uc, UC_X86_REG_EAX, regs[0]);
  set_reg(uc, UC_X86_REG_EBX, regs[1]);
  set_reg(uc, UC_X86_REG_ECX, regs[2]);
  set_reg(uc, UC_X86_REG_EDX, regs[3]);
  // A nonzero result tells the engine the hook handled CPUID.
  return 1;  // the instruction is done
}

bool EmuProcessor::on_invalid(uc_struct* uc, void* user) {
  auto* self = static_cast<EmuProcessor*>(user);
  // EIP is translated to an image address first, since real-mode code runs through the reset view.
  const MsrOp* op = self->image_.msr_site(self->image_address(self->linear_eip()));
  // A false result makes the engine stop with an error, which run_turn turns into a fault.
  if (!op) return false;  // a real invalid instruction: the run fails
  const u32 index = reg(uc, UC_X86_REG_ECX);
  if (*op == MsrOp::Read) {
    const u64 value = self->machine_.msr_read(self->cpu_, index);
    set_reg(uc, UC_X86_REG_EAX, static_cast<u32>(value));
    set_reg(uc, UC_X86_REG_EDX, static_cast<u32>(value >> 32));
  } else {
    // wrmsr takes its value from EDX:EAX.
    const u64 value = (u64(reg(uc, UC_X86_REG_EDX)) << 32) | reg(uc, UC_X86_REG_EAX);
    self->machine_.msr_write(self->cpu_, index, value);
  }
  // The two-byte ud2 that replaced the instruction is skipped.
  set_reg(uc, UC_X86_REG_EIP, self->eip() + 2);
  return true;
}

u64 EmuProcessor::on_mmio_read(uc_struct*, u64 offset, unsigned size, void* user) {
  auto* w = static_cast<Window*>(user);
  w->self->yield_ = true;
  if (w->self->machine_.reset_pending()) return ~0ull;
  // The offset is relative to the window, so the window's base restores the absolute address.
  return w->self->machine_.mem_read(w->self->cpu_, static_cast<u32>(w->base + offset),
                                    static_cast<u8>(size));
}

void EmuProcessor::on_mmio_write(uc_struct*, u64 offset, unsigned size, u64 value, void* user) {
  auto* w = static_cast<Window*>(user);
  w->self->yield_ = true;
  if (w->self->machine_.reset_pending()) return;
  w->self->machine_.mem_write(w->self->cpu_, static_cast<u32>(w->base + offset),
                              static_cast<u8>(size), value);
}

}  // namespace sim::emu
