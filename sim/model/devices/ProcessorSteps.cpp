/*
 * Models the -3 and -4 steps through hooks that attach places on each socket's uncore and one
 * machine-wide MSR write filter. A -3 or -4 command written to a socket's pipe start register by
 * another processor is counted. With a latency it sets a deadline, and until then the socket's own
 * processor reads 0 there. The filter counts step MSR writes and refuses the locked MSRs while the
 * writer's 0x294 bit 0 is clear. reset clears counters and deadlines on every kind of reset.
 */
#include "ProcessorSteps.h"

#include "../Machine.h"
#include "Uncore.h"

namespace sim {

ProcessorSteps::ProcessorSteps(const Platform& platform) : platform_(platform) {}

void ProcessorSteps::attach(Machine& machine) {
  machine_ = &machine;
  for (const ProcessorDesc& p : platform_.sockets) {
    const int s = p.socket;
    Uncore* u = machine.uncore(s);
    if (!u) continue;
    if (!p.uncore.count(kCoreMap)) {
      u32 model = 0;
      // CPUID leaf 1 EAX bits 7-4 give the model; an EAX whose low byte is 0xF5 gives model 0xF
      // and the 0x03FF03FF map.
      if (auto it = p.cpuid.find(1); it != p.cpuid.end()) model = (it->second[0] >> 4) & 0xF;
      u->regs().set_reset(kCoreMap, model == 0xF ? 0x03FF03FFu : 0x00FF00FFu);
    }
    const Nanos latency3 = Nanos(p.step_latency_us[0]) * 1000, latency4 = Nanos(p.step_latency_us[1]) * 1000;
    u->regs().on_write(kPipeStart, [this, s, latency3, latency4](Access& a, u32, u32 merged) {
      if ((merged == kStep3 || merged == kStep4) && a.cpu >= 0 && machine_->socket_of(a.cpu) != s) {
        steps_[s].commands++;
        const Nanos latency = merged == kStep3 ? latency3 : latency4;
        if (latency > 0) {
          pending_until_[s] = a.time + latency;
          // The empty event only gives the machine a scheduled point at the deadline.
          machine_->schedule(pending_until_[s], [] {});
        }
      }
      return merged;
    });
    u->regs().on_read(kPipeStart, [this, s](Access& a, u32 stored) {
      if (a.cpu >= 0 && machine_->socket_of(a.cpu) == s && a.time < pending_until_[s]) {
        // The 0 depends on the time of the read, so the access is marked time dependent.
        a.time_dependent = true;
        return 0u;
      }
      return stored;
    });
  }
  machine.set_msr_write_filter([this](Access& a, u32 index, u64) {
    const int s = machine_->socket_of(a.cpu);
    if (index == kStep3Msr) {
      steps_[s].step3_writes++;
      return true;
    }
    // MSR 0x55, 0x56 and both refresh MSRs share the same window.
    const bool locked = index == kStep4Msrs[0] || index == kStep4Msrs[1] || index == kRefreshMsrs[0] ||
                        index == kRefreshMsrs[1];
    if (!locked) return true;
    Uncore* u = machine_->uncore(s);
    if (!u || !(u->regs().peek(kWindow) & 1)) {
      steps_[s].locked_writes++;
      machine_->violation(a, Space::Msr, true, index, 8, 0, "locked: written outside the uncore 0x294 window");
      // Returning false refuses the write, so the MSR keeps its old value.
      return false;
    }
    if (index == kStep4Msrs[0]) steps_[s].step4_writes++;
    return true;
  });
}

void ProcessorSteps::reset(ResetKind) {
  steps_ = {};
  pending_until_ = {};
}

}  // namespace sim
