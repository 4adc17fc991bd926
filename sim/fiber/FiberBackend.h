// Host-fiber back-end: the firmware compiled for the host runs one fiber
// per socket's bootstrap processor, all on one host thread (a small
// register-only context switch: no signal mask, no system call). Every access to
// state another processor can write (ports, memory, configuration space)
// is a switch point; the machine decides who runs next, so the same
// platform and seed give the same interleaving and the same trace.
//
// The firmware reaches the model through sillet::ActiveHostPort(), which
// this back-end defines: it answers for the fiber that is running.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "../model/Machine.h"

namespace sillet {
class HostPort;
}

namespace sim {

class FiberBackend {
 public:
  using Entry = std::function<void(int cpu)>;

  struct Options {
    size_t stack_bytes = size_t(1) << 20;  // per processor, mapped below 2 GiB
  };

  explicit FiberBackend(Machine& machine) : FiberBackend(machine, Options{}) {}
  FiberBackend(Machine& machine, Options options);
  ~FiberBackend();
  FiberBackend(const FiberBackend&) = delete;
  FiberBackend& operator=(const FiberBackend&) = delete;

  // Runs `entry` on the listed processors (all when empty) until the
  // machine ends the run; the others take no part. Returns how it ended.
  // After a platform reset every listed processor starts `entry` again on
  // a fresh stack. An exception thrown by an entry ends the run and is
  // rethrown here.
  RunOutcome run(const Entry& entry, std::vector<int> cpus = {});

  Machine& machine() { return machine_; }
  // Processor whose fiber is running, -1 outside firmware code.
  int current_cpu() const { return current_; }
  static FiberBackend* active() { return active_; }
  // The running fiber's port; only valid while current_cpu() >= 0.
  sillet::HostPort& current_port();

  // Internal: the first C++ code a new fiber runs.
  static void enter_fiber(void* fiber);

 private:
  struct Fiber;
  struct MainContext;
  void after_access();
  void resume(Fiber& f);
  void switch_between(Fiber& from, Fiber& to);
  [[noreturn]] void leave_for_good(Fiber& f);
  void start_fibers();

  static constexpr int kUndecided = -2;
  static constexpr int kReset = -3;

  Machine& machine_;
  Options options_;
  std::vector<std::unique_ptr<Fiber>> fibers_;  // indexed by processor
  const Entry* entry_ = nullptr;
  std::vector<bool> chosen_;
  int current_ = -1;
  int decided_ = kUndecided;  // what the main loop does next, when a fiber decided it
  std::exception_ptr failure_;
  std::unique_ptr<MainContext> main_;
  static FiberBackend* active_;

  friend struct Fiber;
};

}  // namespace sim
