#include "FiberBackend.h"

#include <sys/mman.h>
#include <pthread.h>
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

void finish_switch(void* fake_stack_save) {
#ifdef SIM_ASAN
  __sanitizer_finish_switch_fiber(fake_stack_save, nullptr, nullptr);
#else
  (void)fake_stack_save;
#endif
}

}  // namespace

// Context switch: saves the callee-saved registers, the SSE control/status
// word and the x87 control word on the current stack, stores the stack
// pointer in *save and continues on `to` (a stack saved the same way).
extern "C" void sim_switch_stack(void** save, void* to);
// First code of a new fiber: the fiber is in r12.
extern "C" void sim_fiber_start();
extern "C" void sim_fiber_main(void* fiber);

asm(R"(
  .text
  .globl sim_switch_stack
  .type sim_switch_stack, @function
sim_switch_stack:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size sim_switch_stack, .-sim_switch_stack

  .globl sim_fiber_start
  .type sim_fiber_start, @function
sim_fiber_start:
  andq $-16, %rsp
  movq %r12, %rdi
  call sim_fiber_main
  ud2
  .size sim_fiber_start, .-sim_fiber_start
)");

FiberBackend* FiberBackend::active_ = nullptr;

struct FiberBackend::MainContext {
  void* sp = nullptr;
  void* fake_stack = nullptr;
  const void* bottom = nullptr;
  size_t size = 0;
};

struct FiberBackend::Fiber final : sillet::HostPort {
  FiberBackend* owner = nullptr;
  int cpu = 0;
  void* sp = nullptr;  // saved stack pointer while not running
  void* stack = nullptr;
  size_t stack_bytes = 0;
  void* fake_stack = nullptr;

  static constexpr std::uintptr_t kStackArea = 0x30000000;

  Fiber(FiberBackend* o, int c, size_t bytes) : owner(o), cpu(c), stack_bytes(bytes) {
    // Below 2 GiB: firmware structures keep stack addresses in 32-bit fields.
    // Each processor's stack at a fixed place when it is free, so that the
    // stack addresses firmware writes into registers repeat run after run.
    void* place = reinterpret_cast<void*>(kStackArea + std::uintptr_t(c) * bytes);
    stack = mmap(place, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (stack == MAP_FAILED)
      stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (stack == MAP_FAILED) throw std::runtime_error("cannot map a fiber stack below 4 GiB");
    mprotect(stack, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);  // guard page
    // A frame that sim_switch_stack pops into sim_fiber_start, the fiber in r12.
    auto* top = reinterpret_cast<std::uint64_t*>((reinterpret_cast<std::uintptr_t>(stack) + bytes) & ~std::uintptr_t(15));
    std::uint64_t* frame = top - 9;
    frame[0] = 0x037F00001F80ull;  // mxcsr, x87 control word: defaults
    frame[1] = 0;                  // r15
    frame[2] = 0;                  // r14
    frame[3] = 0;                  // r13
    frame[4] = reinterpret_cast<std::uintptr_t>(this);  // r12
    frame[5] = 0;                  // rbx
    frame[6] = 0;                  // rbp
    frame[7] = reinterpret_cast<std::uintptr_t>(&sim_fiber_start);
    frame[8] = 0;
    sp = frame;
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

extern "C" void sim_fiber_main(void* fiber) { FiberBackend::enter_fiber(fiber); }

FiberBackend::FiberBackend(Machine& machine, Options options)
    : machine_(machine), options_(options), main_(std::make_unique<MainContext>()) {
  // The host thread's own stack, for switches back to it.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* bottom = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &bottom, &size);
    main_->bottom = bottom;
    main_->size = size;
    pthread_attr_destroy(&attr);
  }
}

FiberBackend::~FiberBackend() {
  if (active_ == this) active_ = nullptr;
}

void FiberBackend::enter_fiber(void* fiber) {
  finish_switch(nullptr);
  auto* f = static_cast<Fiber*>(fiber);
  FiberBackend* self = f->owner;
  try {
    (*self->entry_)(f->cpu);
    self->machine_.finish(f->cpu);
  } catch (...) {
    self->failure_ = std::current_exception();
  }
  self->leave_for_good(*f);
}

// The fiber is done (returned, halted, or dropped by a reset): back to the
// main loop, never to return to this stack.
void FiberBackend::leave_for_good(Fiber& f) {
  decided_ = failure_ ? -1 : machine_.reset_pending() ? kReset : machine_.pick_next();
  start_switch(nullptr, main_->bottom, main_->size);
  sim_switch_stack(&f.sp, main_->sp);
  std::abort();
}

sillet::HostPort& FiberBackend::current_port() { return *fibers_.at(current_); }

void FiberBackend::switch_between(Fiber& from, Fiber& to) {
  current_ = to.cpu;
  start_switch(&from.fake_stack, to.stack, to.stack_bytes);
  sim_switch_stack(&from.sp, to.sp);
  finish_switch(from.fake_stack);
}

// Every shared access is a switch point: the machine picks who runs next,
// and the switch goes straight to that fiber.
void FiberBackend::after_access() {
  Fiber& self = *fibers_[current_];
  if (machine_.reset_pending()) leave_for_good(self);  // the writer never continues
  const int next = machine_.pick_next();
  if (next == self.cpu) return;
  if (next >= 0) {
    switch_between(self, *fibers_[next]);
    return;
  }
  decided_ = next;  // the run is over
  start_switch(&self.fake_stack, main_->bottom, main_->size);
  sim_switch_stack(&self.sp, main_->sp);
  std::abort();  // never resumed
}

void FiberBackend::resume(Fiber& f) {
  current_ = f.cpu;
  start_switch(&main_->fake_stack, f.stack, f.stack_bytes);
  sim_switch_stack(&main_->sp, f.sp);
  finish_switch(main_->fake_stack);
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
    fibers_[cpu] = std::make_unique<Fiber>(this, cpu, options_.stack_bytes);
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
