// A small deterministic fiber scheduler and register bus for testing the
// pipe protocol without the server model: one fiber per socket, a switch
// before every register access, round robin or a seeded random choice.
#pragma once

#include <ucontext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "frame/Types.h"

namespace mrctest {

class Fibers {
 public:
  explicit Fibers(uint64_t seed = 0) : seed_(seed), rng_(seed) {}

  void Spawn(int id, std::function<void()> body) {
    auto f = std::make_unique<Fiber>();
    f->id = id;
    f->body = std::move(body);
    f->stack.resize(kStackBytes);
    getcontext(&f->context);
    f->context.uc_stack.ss_sp = f->stack.data();
    f->context.uc_stack.ss_size = f->stack.size();
    f->context.uc_link = &main_;
    makecontext(&f->context, reinterpret_cast<void (*)()>(&Fibers::Trampoline), 2,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) >> 32));
    fibers_.push_back(std::move(f));
  }

  // Runs until every fiber has finished or `budget` switches have passed.
  // Returns true when all finished.
  bool Run(uint64_t budget = 50'000'000) {
    while (switches_ < budget) {
      std::vector<Fiber*> ready;
      for (auto& f : fibers_)
        if (!f->done) ready.push_back(f.get());
      if (ready.empty()) return true;
      Fiber* next = ready[seed_ ? rng_() % ready.size() : (cursor_++ % ready.size())];
      current_ = next;
      ++switches_;
      swapcontext(&main_, &next->context);
      current_ = nullptr;
    }
    return false;
  }

  // Called by a fiber: give the other fibers a turn.
  void Yield() {
    if (current_) swapcontext(&current_->context, &main_);
  }

  int Current() const { return current_ ? current_->id : -1; }

 private:
  static constexpr size_t kStackBytes = 1 << 20;
  struct Fiber {
    int id = 0;
    std::function<void()> body;
    std::vector<char> stack;
    ucontext_t context{};
    bool done = false;
  };

  static void Trampoline(unsigned lo, unsigned hi) {
    auto* self = reinterpret_cast<Fibers*>((static_cast<uintptr_t>(hi) << 32) | lo);
    Fiber* f = self->current_;
    f->body();
    f->done = true;
  }

  uint64_t seed_;
  std::mt19937_64 rng_;
  std::vector<std::unique_ptr<Fiber>> fibers_;
  Fiber* current_ = nullptr;
  ucontext_t main_{};
  uint64_t switches_ = 0;
  size_t cursor_ = 0;
};

// Pipe registers of four sockets; every access is a switch point.
class FiberBus {
 public:
  using Observer = std::function<void(int writer, int owner, uint16_t reg, uint32_t value)>;

  explicit FiberBus(Fibers& fibers) : fibers_(fibers) {}

  sillet::u32 Read(sillet::u8 socket, sillet::u16 reg) {
    fibers_.Yield();
    return Slot(socket, reg);
  }
  void Write(sillet::u8 socket, sillet::u16 reg, sillet::u32 value) {
    fibers_.Yield();
    Slot(socket, reg) = value;
    if (observer_) observer_(fibers_.Current(), socket, reg, value);
  }

  void Set(int socket, uint16_t reg, uint32_t value) { Slot(socket, reg) = value; }
  uint32_t Get(int socket, uint16_t reg) { return Slot(socket, reg); }
  void Observe(Observer o) { observer_ = std::move(o); }

 private:
  // The scratch registers of device 0, function 4 (offsets 0x400-0x4FF).
  uint32_t& Slot(int socket, uint16_t reg) { return regs_[socket & 3][(reg & 0xFF) >> 2]; }

  Fibers& fibers_;
  uint32_t regs_[4][64] = {};
  Observer observer_;
};

}  // namespace mrctest
