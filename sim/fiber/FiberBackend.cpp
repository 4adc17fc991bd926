#include "FiberBackend.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "frame/HostPort.h"

// Fiber switches must be announced to AddressSanitizer, or it reports the
// other stacks as overflows.
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif

#ifdef SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

void start_switch(void** fake_stack_save, const void* bottom, size_t size) {
#ifdef SIM_ASAN
  __sanitizer_start_switch_fiber(fake_stack_save, bottom, size);
#else
  (void)fake_stack_save, (void)bottom, (void)size;
#endif
}

void finish_switch(void* fake_stack_save, const void** bottom_old, size_t* size_old) {
#ifdef SIM_ASAN
  __sanitizer_finish_switch_fiber(fake_stack_save, bottom_old, size_old);
#else
  (void)fake_stack_save, (void)bottom_old, (void)size_old;
#endif
}

}  // namespace

FiberBackend* FiberBackend::active_ = nullptr;

struct FiberBackend::MainContext {
  ucontext_t ctx;
  void* fake_stack = nullptr;
  const void* bottom = nullptr;
  size_t size = 0;
};

struct FiberBackend::Fiber final : sillet::HostPort {
  FiberBackend* owner = nullptr;
  int cpu = 0;
  ucontext_t ctx{};
  void* stack = nullptr;
  size_t stack_bytes = 0;
  void* fake_stack = nullptr;

  Fiber(FiberBackend* o, int c, size_t bytes) : owner(o), cpu(c), stack_bytes(bytes) {
    // Below 2 GiB: firmware structures keep stack addresses in 32-bit fields.
    stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (stack == MAP_FAILED) throw std::runtime_error("cannot map a fiber stack below 4 GiB");
    mprotect(stack, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);  // guard page
  }
  ~Fiber() { munmap(stack, stack_bytes); }

  Machine& m() { return owner->machine_; }

  sillet::u32 IoRead(sillet::u16 port, sillet::u8 size) override {
    const u32 v = m().io_read(cpu, port, size);
    owner->after_access();
    return v;
  }
  void IoWrite(sillet::u16 port, sillet::u8 size, sillet::u32 value) override {
    m().io_write(cpu, port, size, value);
    owner->after_access();
  }
  sillet::u64 MsrRead(sillet::u32 index) override { return m().msr_read(cpu, index); }
  void MsrWrite(sillet::u32 index, sillet::u64 value) override { m().msr_write(cpu, index, value); }
  void Cpuid(sillet::u32 leaf, sillet::u32 subleaf, sillet::u32 regs[4]) override {
    m().cpuid(cpu, leaf, subleaf, regs);
  }
  sillet::u64 MemRead(sillet::PhysAddr address, sillet::u8 size) override {
    const u64 v = m().mem_read(cpu, address, size);
    owner->after_access();
    return v;
  }
  void MemWrite(sillet::PhysAddr address, sillet::u8 size, sillet::u64 value) override {
    m().mem_write(cpu, address, size, value);
    owner->after_access();
  }
  void MemReadBlock(sillet::PhysAddr address, void* dst, sillet::u32 length) override {
    m().mem_read_block(cpu, address, dst, length);
    owner->after_access();
  }
  void MemWriteBlock(sillet::PhysAddr address, const void* src, sillet::u32 length) override {
    m().mem_write_block(cpu, address, src, length);
    owner->after_access();
  }
  void Cache(sillet::CacheOp op) override { m().cache(cpu, static_cast<CacheOp>(op)); }
  [[noreturn]] void Halt() override {
    m().halt(cpu);
    owner->leave_for_good(*this);
  }
};

FiberBackend::FiberBackend(Machine& machine, Options options)
    : machine_(machine), options_(options), main_(std::make_unique<MainContext>()) {}

FiberBackend::~FiberBackend() {
  if (active_ == this) active_ = nullptr;
}

void FiberBackend::trampoline(unsigned lo, unsigned hi) {
  auto* f = reinterpret_cast<Fiber*>(static_cast<std::uintptr_t>(lo) | (static_cast<std::uintptr_t>(hi) << 32));
  FiberBackend* self = f->owner;
  finish_switch(nullptr, &self->main_->bottom, &self->main_->size);
  try {
    (*self->entry_)(f->cpu);
    self->machine_.finish(f->cpu);
  } catch (...) {
    self->failure_ = std::current_exception();
  }
  self->leave_for_good(*f);
}

void FiberBackend::switch_to_main(Fiber& f) {
  start_switch(&f.fake_stack, main_->bottom, main_->size);
  swapcontext(&f.ctx, &main_->ctx);
  finish_switch(f.fake_stack, nullptr, nullptr);
}

void FiberBackend::leave_for_good(Fiber&) {
  decided_ = failure_ ? -1 : machine_.reset_pending() ? kReset : machine_.pick_next();
  start_switch(nullptr, main_->bottom, main_->size);  // this stack is done
  setcontext(&main_->ctx);
  std::abort();
}

sillet::HostPort& FiberBackend::current_port() { return *fibers_.at(current_); }

void FiberBackend::after_access() {
  // A reset: this processor never continues; every stack is dropped.
  if (machine_.reset_pending()) leave_for_good(*fibers_[current_]);
  const int next = machine_.pick_next();
  if (next == current_) return;
  decided_ = next;
  switch_to_main(*fibers_[current_]);
}

void FiberBackend::resume(Fiber& f) {
  current_ = f.cpu;
  start_switch(&main_->fake_stack, f.stack, f.stack_bytes);
  swapcontext(&main_->ctx, &f.ctx);
  finish_switch(main_->fake_stack, nullptr, nullptr);
  current_ = -1;
}

void FiberBackend::start_fibers() {
  fibers_.clear();
  fibers_.resize(machine_.cpu_count());
  for (int cpu = 0; cpu < machine_.cpu_count(); ++cpu) {
    if (!chosen_[cpu]) {
      if (machine_.cpu_state(cpu) == CpuState::Running) machine_.finish(cpu);
      continue;
    }
    auto f = std::make_unique<Fiber>(this, cpu, options_.stack_bytes);
    getcontext(&f->ctx);
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = f->stack_bytes;
    f->ctx.uc_link = nullptr;
    const auto p = reinterpret_cast<std::uintptr_t>(f.get());
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(&FiberBackend::trampoline), 2,
                static_cast<unsigned>(p), static_cast<unsigned>(p >> 32));
    fibers_[cpu] = std::move(f);
  }
}

RunOutcome FiberBackend::run(const Entry& entry, std::vector<int> cpus) {
  if (active_ && active_ != this) throw std::logic_error("another fiber back-end is running");
  if (cpus.empty())
    for (int i = 0; i < machine_.cpu_count(); ++i) cpus.push_back(i);
  chosen_.assign(machine_.cpu_count(), false);
  for (int cpu : cpus) {
    if (cpu < 0 || cpu >= machine_.cpu_count()) throw std::out_of_range("no such processor");
    chosen_[cpu] = true;
  }
  entry_ = &entry;
  start_fibers();

  active_ = this;
  decided_ = kUndecided;
  failure_ = nullptr;
  for (;;) {
    int next = decided_;
    decided_ = kUndecided;
    if (next == kUndecided) next = machine_.reset_pending() ? kReset : machine_.pick_next();
    if (failure_) break;
    if (next == kReset) {
      machine_.perform_reset();
      start_fibers();
      continue;
    }
    if (next < 0) break;
    resume(*fibers_[next]);
  }
  fibers_.clear();
  active_ = nullptr;
  entry_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
  return machine_.outcome();
}

}  // namespace sim

namespace sillet {

HostPort& ActiveHostPort() {
  sim::FiberBackend* b = sim::FiberBackend::active();
  if (!b || b->current_cpu() < 0) {
    std::fprintf(stderr, "sim: firmware touched hardware outside a processor fiber\n");
    std::abort();
  }
  return b->current_port();
}

}  // namespace sillet
