/*
 * Simulates the host firmware around the module on the host fibers. HostFirmwareEntry runs
 * cache-as-RAM set-up and the start-up path. On the processor that gets past it, the entry records
 * the pass and calls ModuleEntry in QPI mode with a block on the fiber stack, keeps a copy of the
 * block, then calls memory mode on the same address. If `scripted_memory` is set, the memory-mode
 * call runs with a scripted socket-run seam. Afterwards the entry ends the other sockets' parked
 * loops. PassSequence turns the recorded passes and the machine's resets into text, and
 * InstallDebugMaskProbe hooks the debug mask register reads.
 */
#include "HostFirmware.h"

#include <cstdio>
#include <cstring>

#include "frame/Access.h"
#include "frame/ModuleEntry.h"
#include "frame/Registers.h"
#include "mrc/Mrc.h"
#include "pipe/MrcHarness.h"
#include "mrc/Pipe.h"
#include "model/devices/LegacyIoh.h"
#include "model/devices/Uncore.h"

namespace sim::boot {

namespace {

constexpr sillet::u16 kPostPort = 0x80;
constexpr sillet::u8 kPostStartupDone = 0x0F;

// The host's own cache-as-RAM set-up before the start-up path: the fiber
// stack stands in for the region, the no-eviction mode is what a parked
// processor must end with command -1.
void CacheAsRam() {
  sillet::WriteMsr(0x2E0, sillet::ReadMsr(0x2E0) | 3);
  sillet::CacheControl(sillet::CacheOp::EnableNoEvictMode);
}

void EndParkedLoops(BootRecord& record) {
  using namespace sillet;
  const u32 info = LocalCsrRead32(SocketInfoRegister);
  // The low three bits of the node ID register give this processor's own socket, which is never
  // sent a command.
  const u32 own = LocalCsrRead32(NODE_ID_REGISTER) & 7;
  const Machine& m = FiberBackend::active()->machine();
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    // Bit s of the socket information register marks socket s as present, so absent sockets are
    // skipped along with the own one.
    if (s == own || !(info & (1u << s))) continue;
    // The memory stage may have ended the loop already: a halted processor
    // polls nothing, and its start register keeps the -1.
    const int cpu = m.cpu_of_socket(s);
    if (cpu >= 0 && m.cpu_state(cpu) == CpuState::Halted) {
      record.halted_before_end.push_back(s);
      continue;
    }
    // Spins until the socket's start register reads 0; only then is the halt command written, and
    // the socket recorded as parked.
    while (CsrRead32(s, 0, 0, PipeStartRegister) != 0) {
    }
    CsrWrite32(s, 0, 0, PipeStartRegister, PARK_CMD_HALT);
    record.parked_sockets.push_back(s);
  }
}

sillet::MrcStatus ScriptedSocketRun(sillet::Host& host, sillet::HubRecord& hub) {
  // The scripted bytes overwrite the whole hub record, and the result is the Status field of the
  // copied record.
  const auto bytes = pipe::ScriptedHub(host.Socket, pipe::SocketScript{});
  std::memcpy(&hub, bytes.data(), bytes.size());
  return hub.Status;
}

}  // namespace

FiberBackend::Entry HostFirmwareEntry(BootRecord& record) {
  return [&record](int cpu) {
    CacheAsRam();
    sillet::StartupPath();
    // Only the elected processor gets here. The block lives in the host's
    // own memory (this fiber's stack, below 4 GiB).
    record.sbsp_cpu = cpu;
    // The block lives on this fiber's stack, so its address is good only while this lambda runs;
    // both ModuleEntry calls get the same address.
    alignas(4) std::array<u8, kHostParmSize> block{};
    const sillet::PhysAddr address = sillet::AddressOf(block.data());
    ++record.mode0_calls;
    PassRecord pass;
    pass.pass = FiberBackend::active()->machine().pass();
    pass.sbsp_cpu = cpu;
    pass.socket_info = sillet::LocalCsrRead32(sillet::SocketInfoRegister);
    // A socket info of 0 gives path 8. A nonzero value with the warm bit gives 4, and one without
    // it gives 2.
    pass.path = pass.socket_info == 0 ? 8 : (pass.socket_info & sillet::SOCKET_INFO_WARM_PATH) ? 4 : 2;
    record.passes.push_back(pass);
    sillet::ModuleEntry(sillet::MODE_QPI, address);
    ++record.mode0_returns;
    record.passes.back().mode0_returned = true;
    // Copied after mode 0 returns, so the record holds the block as mode 0 left it, before mode 1
    // runs.
    record.block = block;
    if (record.scripted_memory) sillet::SetSocketRunSeam(&ScriptedSocketRun);
    record.mode1_result = sillet::ModuleEntry(sillet::MODE_MEMORY, address);
    // The seam is cleared right after mode 1, so a later entry without `scripted_memory` runs the
    // real socket stages.
    sillet::SetSocketRunSeam(nullptr);
    record.mode1_returned = true;
    EndParkedLoops(record);
  };
}

// For each pass, appends its path and then every machine reset tagged with that pass, as two hex
// digits of the low byte. For example, path 8 with a reset value 0x06, then path 2, gives "8:06
// 2".
std::string PassSequence(const BootRecord& record, const Machine& machine) {
  std::string out;
  for (const PassRecord& p : record.passes) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p.path);
    for (const ResetRecord& r : machine.resets()) {
      if (r.pass != p.pass) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, ":%02X", r.value & 0xFF);
      out += hex;
    }
  }
  return out;
}

void InstallDebugMaskProbe(Machine& machine) {
  const LegacyIoh* ioh = machine.find_device<LegacyIoh>();
  for (const ProcessorDesc& p : machine.platform().sockets) {
    // Each socket's ballot is its APIC ID times two plus one; for example, APIC ID 4 gives ballot
    // 9.
    const u32 ballot = p.apic_id * 2 + 1;
    machine.uncore(p.socket)->regs().on_read(sillet::DebugMaskRegister, [ioh, ballot](Access&, u32 stored) {
      // Without an I/O hub or before any election, the stored value is returned unchanged.
      const bool elected = ioh && ioh->election() && *ioh->election() == ballot;
      return elected ? stored | (1u << 24) : stored;
    });
  }
}

FiberBackend::Entry StartupOnlyEntry() {
  return [](int) {
    CacheAsRam();
    sillet::StartupPath();
    // Writes the start-up-done POST code to port 0x80 before the module's own start-up entry is
    // called with address 0. The processor then halts for good.
    sillet::IoWrite8(kPostPort, kPostStartupDone);
    sillet::ModuleEntry(sillet::STARTUP_ENTRY_MODE, 0);
    sillet::HaltForever();
  };
}

}  // namespace sim::boot
