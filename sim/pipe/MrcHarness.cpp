/*
 * Runs the memory stage's entry point on the simulated machine, with each socket's branch work
 * replaced by a script. RunMemoryStage builds a platform and seeds each socket's uncore registers.
 * It hooks the pipe registers to the monitor, installs the socket-run and memory-setup seams, and
 * starts one fiber per CPU: the SBSP's runs Sbsp and the rest run ParkedLoop. The seams are plain
 * functions, so they reach the scenario and outcome through the file-wide active pointer, which is
 * set only around backend.run. Afterwards the outcome is filled from memory, registers, MSRs and
 * the port log.
 */
#include "MrcHarness.h"

#include <cstring>
#include <stdexcept>

#include "PipeMonitor.h"
#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/Registers.h"
#include "frame/Timer.h"
#include "model/Device.h"
#include "model/devices/Uncore.h"
#include "mrc/Mrc.h"
#include "mrc/MrcAssert.h"
#include "mrc/Pipe.h"
#include "runner/Report.h"

namespace sim::pipe {

namespace {

constexpr uint32_t kParkToken = 0x0000F00D;  // stands for the park routine's address
// Sbsp writes this to each PBSP's start register to end ParkedLoop.
constexpr uint32_t kEndPark = 0xFFFFFFFF;

// The legacy IOH's two platform semaphores (bus 0, device 20, function 1):
// an acquire register that keeps the first token written while free, and a
// release register that frees it.
class IohSemaphores : public Device, public ConfigDevice {
 public:
  const char* name() const override { return "IOH semaphores"; }
  void attach(Machine& machine) override { machine.attach_bus(0, *this); }
  bool cfg_read(Access&, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) override {
    // The semaphores answer only 4-byte accesses at bus 0, device 20, function 1; anything else is
    // left unclaimed.
    if (bus != 0 || dev != 20 || fn != 1 || size != 4) return false;
    if (reg == 0x11C) return value = holder_[0], true;
    if (reg == 0x120) return value = holder_[1], true;
    return false;
  }
  bool cfg_write(Access&, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) override {
    if (bus != 0 || dev != 20 || fn != 1 || size != 4) return false;
    if (reg == 0x11C || reg == 0x120) {
      u32& h = holder_[reg == 0x11C ? 0 : 1];
      // Only a write made while the holder is 0 takes effect; a later write leaves the first value
      // in place, and writing 0 while free leaves it free.
      if (h == 0) h = value;
      return true;
    }
    // Writing either release register clears its holder, whatever value is written.
    if (reg == 0xB8) return holder_[0] = 0, true;
    if (reg == 0xBC) return holder_[1] = 0, true;
    return false;
  }

 private:
  u32 holder_[2] = {0, 0};
};

struct Run {
  const Scenario* scenario = nullptr;
  Machine* machine = nullptr;
  Outcome* outcome = nullptr;
};
// Set by RunMemoryStage only while backend.run runs; the seams and fiber bodies dereference it
// without a check.
Run* active = nullptr;

SocketScript ScriptOf(int socket) {
  auto it = active->scenario->scripts.find(socket);
  // A socket without a script gets the default one: no rendezvous, 10 ms, status 0.
  return it == active->scenario->scripts.end() ? SocketScript{} : it->second;
}

// The seam: a socket's branch work as scripted.
sillet::MrcStatus ScriptedRun(sillet::Host& host, sillet::HubRecord& hub) {
  const int socket = host.Socket;
  const SocketScript script = ScriptOf(socket);
  // Only the SBSP's run records the Host and MemSetup bytes it was handed.
  if (socket == active->scenario->sbsp) {
    const auto* h = reinterpret_cast<const uint8_t*>(&host);
    const auto* s = static_cast<const uint8_t*>(sillet::PointerTo(host.MemSetupAddress));
    active->outcome->sentHost.assign(h, h + sillet::kHostSize);
    active->outcome->sentSetup.assign(s, s + sillet::kMemSetupSize);
  }
  const uint32_t pieces = static_cast<uint32_t>(script.rendezvous.size() + 1);
  // The duration is cut into one more piece than there are rendezvous, with a delay before each
  // and one after the last: 10 ms with two requests gives three delays of 3333 us.
  const uint32_t us = static_cast<uint32_t>(script.duration / kMicrosecond / pieces);
  for (uint8_t request : script.rendezvous) {
    sillet::MicroSecondDelay(&host, us);
    sillet::PipeRendezvous(host, request);
    // socket & 3 keeps the index inside the four-entry array.
    active->outcome->rendezvousServed[socket & 3]++;
  }
  sillet::MicroSecondDelay(&host, us);
  if (script.haltOnError) {
    host.Options |= sillet::kOptionHaltOnError;
    // The option is set before the warning is logged, so the warning is raised with halt-on-error
    // in force.
    sillet::LogWarning(host, sillet::kWarnSpdCrcMismatch, 0, 1, 0);
  }
  const std::vector<uint8_t> bytes = ScriptedHub(socket, script);
  std::memcpy(&hub, bytes.data(), bytes.size());
  active->outcome->hubs[socket] = bytes;
  // Returns the scripted status, as copied into the hub.
  return hub.Status;
}

void ScriptedSetup(sillet::MemSetup& setup) { setup.FbdInitMode = active->scenario->mode; }

// Stand-in for the parked command loop of the start-up path.
void ParkedLoop() {
  // While this delay runs, the start register still holds the token poked before the run; the
  // first pass of the loop clears it.
  if (active->scenario->parkDelay) {
    sillet::MicroSecondDelay(nullptr, static_cast<uint32_t>(active->scenario->parkDelay / kMicrosecond));
  }
  for (;;) {
    sillet::LocalCsrWrite32(sillet::PipeStartRegister, 0);
    uint32_t value;
    // Spins until another socket writes a non-zero value.
    while ((value = sillet::LocalCsrRead32(sillet::PipeStartRegister)) == 0) {
    }
    // On the end value the loop invalidates the cache and clears MSR 0x2E0 bits 1:0 (MakePlatform
    // starts them at 3, and the outcome reads them back as noEvict). It then zeroes the start
    // register and halts.
    if (value == kEndPark) {
      sillet::CacheControl(sillet::CacheOp::Invalidate);
      sillet::WriteMsr(0x2E0, sillet::ReadMsr(0x2E0) & ~uint64_t(3));
      sillet::LocalCsrWrite32(sillet::PipeStartRegister, 0);
      sillet::HaltForever();
    }
    // The token is not called: the next pass clears it and waiting resumes.
    if (value == kParkToken) continue;
    // Any other value is taken as the address of a routine; when it returns, the loop clears the
    // register and waits again.
    reinterpret_cast<void (*)()>(sillet::PointerTo(value))();
  }
}

// The SBSP: the memory stage, then what the end of the stage does to the
// pipes (the decoder step that follows in the full stage).
void Sbsp() {
  const uint8_t result = sillet::MrcEntry();
  active->outcome->returned = true;
  active->outcome->result = result;
  const int sockets = active->scenario->sockets;
  // The end value goes to every PBSP before the pipe and done registers are zeroed on every
  // socket, the SBSP's included.
  for (int s = 0; s < sockets; ++s) {
    if (s == active->scenario->sbsp) continue;
    sillet::CsrWrite32(s, 0, 0, sillet::PipeStartRegister, kEndPark);
  }
  for (int s = 0; s < sockets; ++s) {
    sillet::CsrWrite32(s, 0, 0, sillet::PipeDataRegister, 0);
    sillet::CsrWrite32(s, 0, 0, sillet::PipeCommandRegister, 0);
    sillet::CsrWrite32(s, 0, 0, sillet::MrcDoneRegister, 0);
  }
}

Platform MakePlatform(const Scenario& scenario) {
  // MSR 0x2E0 starts at 3, so noEvict shows whether a parked loop cleared it.
  std::string text = R"({"name": "memory stage", "seed": )" + std::to_string(scenario.seed) +
                     R"(, "timing": {"access_ns": 100, "time_limit_s": 7200},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}, "msrs": {"0x2E0": 3}}, "sockets": [)";
  for (int s = 0; s < scenario.sockets; ++s) {
    text += (s ? "," : "") + std::string("{\"socket\": ") + std::to_string(s) + "}";
  }
  text += "]}";
  return parse_platform(text, "memory-stage.json");
}

}  // namespace

std::vector<uint8_t> ScriptedHub(int socket, const SocketScript& script) {
  std::vector<uint8_t> bytes(sillet::kHubRecordSize);
  // A filler pattern that differs per socket, so fields not set below are neither zero nor equal
  // across sockets; before those fields are set, socket 1's bytes start 31, 38.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + socket * 31 + (i >> 9));
  sillet::HubRecord hub;
  std::memcpy(&hub, bytes.data(), bytes.size());
  hub.HubId = static_cast<uint8_t>(socket);
  hub.NumOfBr = 2;
  hub.Status = script.status;
  for (uint8_t b = 0; b < 2; ++b) {
    sillet::BranchRecord& r = hub.Branch[b];
    r.BranchId = b;
    // With hub status 0, branch 0 reports 0 and branch 1 reports 0x4017; any other status is
    // copied to both branches.
    r.Status = script.status == 0 ? (b == 0 ? 0u : 0x4017u) : script.status;
    r.NumOfDimms = 2;
    r.MbType = 2;
    r.CpuType = 2;
    r.CpuStepping = 0x12;
  }
  std::memcpy(bytes.data(), &hub, bytes.size());
  return bytes;
}

Outcome RunMemoryStage(const Scenario& scenario) {
  // Four is also the size of the outcome's per-socket arrays, which are indexed by socket below.
  if (scenario.sockets < 1 || scenario.sockets > 4 || scenario.sbsp >= scenario.sockets) {
    throw std::invalid_argument("scenario: 1 to 4 sockets, SBSP among them");
  }
  Outcome outcome;
  Machine machine(MakePlatform(scenario));
  // Boards without a legacy IOH model on bus 0 get its two semaphores.
  if (machine.bus_owner(0) == nullptr) machine.add_device<IohSemaphores>();
  PipeMonitor monitor;
  // One bit per socket: 3 sockets give 0b111.
  const uint32_t present = (1u << scenario.sockets) - 1;
  for (int s = 0; s < scenario.sockets; ++s) {
    RegisterFile& regs = machine.uncore(s)->regs();
    regs.poke(0x40E0, 0x8);  // MMCFG at 0x80000000
    // The present mask goes in bits 7:0 and 15:8 and the SBSP number from bit 16: two sockets with
    // SBSP 0 give 0x0303.
    regs.poke(sillet::SocketInfoRegister, present | (present << 8) | (uint32_t(scenario.sbsp) << 16));
    // PBSPs start with the park token, which stays until ParkedLoop's first write.
    regs.poke(sillet::PipeStartRegister, s == scenario.sbsp ? 0 : kParkToken);
    const auto script = scenario.scripts.find(s);
    // -1 when the socket has no script, which turns off the rewrite below.
    const int sizeReply = script == scenario.scripts.end() ? -1 : script->second.sizeReply;
    for (uint16_t reg : {sillet::PipeCommandRegister, sillet::PipeDataRegister}) {
      regs.on_write(reg, [&machine, &monitor, s, reg, sizeReply](Access& a, u32, u32 merged) {
        // -1 for writes not made by a CPU.
        const int writer = a.cpu >= 0 ? machine.socket_of(a.cpu) : -1;
        // Only a socket's own non-busy SIZE command on the command register is rewritten: the
        // scripted size goes in the high 16 bits and the low 16 are kept. Both the monitor and the
        // register get the rewritten word.
        if (sizeReply >= 0 && reg == sillet::PipeCommandRegister && writer == s &&
            !sillet::PipeWord::IsBusy(merged) && sillet::PipeWord::Command(merged) == sillet::PIPE_CMD_SIZE) {
          merged = (merged & 0xFFFF) | (uint32_t(sizeReply) << 16);
        }
        monitor.OnWrite(writer, s, reg, merged);
        return merged;
      });
    }
  }

  Run run{&scenario, &machine, &outcome};
  // Set before the seams are installed and any fiber runs.
  active = &run;
  sillet::SetSocketRunSeam(&ScriptedRun);
  sillet::SetMemSetupSeam(&ScriptedSetup);
  FiberBackend backend(machine);
  try {
    outcome.run = backend.run([&](int cpu) {
      if (machine.socket_of(cpu) == scenario.sbsp) {
        Sbsp();
      } else {
        ParkedLoop();
      }
    });
  } catch (...) {
    // Cleared on an exception too, so no later call finds the seams installed or a pointer to this
    // frame's Run.
    sillet::SetSocketRunSeam(nullptr);
    sillet::SetMemSetupSeam(nullptr);
    active = nullptr;
    throw;
  }
  sillet::SetSocketRunSeam(nullptr);
  sillet::SetMemSetupSeam(nullptr);
  active = nullptr;

  outcome.list.resize(sillet::kDiscoveryListSize);
  machine.mem_read_block(0, sillet::kDiscoveryListAddress, outcome.list.data(), sillet::kDiscoveryListSize);
  outcome.pipeViolations = monitor.Violations();
  for (int s = 0; s < scenario.sockets; ++s) {
    // Packages are collected only for PBSP pipes.
    if (s != scenario.sbsp) outcome.packages[s] = monitor.Packages(s);
    outcome.pipeStart[s] = machine.uncore(s)->regs().peek(sillet::PipeStartRegister);
    outcome.progress[s] = machine.uncore(s)->regs().peek(sillet::MrcProgressRegister);
    outcome.noEvict[s] = machine.msr_read(machine.cpu_of_socket(s), 0x2E0) & 3;
  }
  // An empty string means the model recorded no violation.
  outcome.modelViolations = machine.violations().empty() ? "" : format_violations(machine);
  outcome.cpus = machine.cpu_status();
  for (const PortEvent& e : machine.port_log()) {
    if (e.port == 0xCA2) outcome.statusPort.push_back(static_cast<uint8_t>(e.value));
    // Only 4-byte writes to port 0xE8 count as progress tags.
    if (e.port == 0xE8 && e.size == 4) outcome.progressTags.push_back(e.value);
  }
  return outcome;
}

}  // namespace sim::pipe
