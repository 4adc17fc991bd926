/*
 * Drives the host side of the boot on the emulator as a small step machine. The constructor looks
 * up ModuleEntry, the socket memory-init routine and the return address of StartupMain's call of
 * the start-up path. attach puts stops at the latter two on every processor and loads the host's
 * parked-loop routine into each host page. When the elected processor reaches the start-up return,
 * on_stop zeroes the block and calls ModuleEntry in QPI mode, then in memory mode, then runs the
 * host routine once per parked socket, recording each step in the BootRecord. on_pass puts the
 * machine back at Startup for a new pass, and to_end_ and ending_ carry the parked sockets from
 * one return to the next.
 */
#include "emu/EmuHostFirmware.h"

#include <cstddef>
#include <cstring>

#include "frame/ModuleEntry.h"
#include "frame/Registers.h"
#include "mrc/Host.h"
#include "platform/DiscoveryList.h"
#include "pipe/MrcHarness.h"
#include "mrc/Pipe.h"

namespace sim::emu {

namespace {

constexpr u8 kCallRel32 = 0xE8;
// Only this many bytes from StartupMain's entry are searched, so the call of the start-up path
// must begin within them or construction throws.
constexpr u32 kStartupMainScan = 64;  // bytes of StartupMain searched for the call

// The host's end of a parked processor's command loop, called with the
// address of that socket's PipeStartRegister: waits until the loop has
// cleared it, then posts -1.
//   mov edx, [esp+4]; again: mov eax, [edx]; test eax, eax; jnz again;
//   mov dword [edx], 0xFFFFFFFF; ret
const std::vector<u8> kEndParkedLoop = {0x8B, 0x54, 0x24, 0x04, 0x8B, 0x02, 0x85, 0xC0, 0x75,
                                        0xFA, 0xC7, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3};
// The host routine stores all-ones into the register, and this ties that value to the parked
// loop's halt command, so the two cannot drift apart unnoticed.
static_assert(sillet::PARK_CMD_HALT == 0xFFFFFFFF);

// Every routine the flow needs is resolved here, so a missing symbol fails construction rather
// than the boot later on.
u32 Require(const FlashImage& image, const std::string& name) {
  const auto address = image.symbol(name);
  if (!address) throw ImageError(image.source() + ": no routine " + name + " in the symbol list");
  return *address;
}

// The return address of StartupMain's call of the start-up path.
u32 StartupReturn(const FlashImage& image) {
  const u32 main = Require(image, "StartupMain");
  const u32 path = Require(image, "sillet::StartupPath");
  // Each byte equal to the call opcode is tried as the start of a five-byte call, since a data
  // byte can also match and the target check filters those out.
  for (u32 at = main; at < main + kStartupMainScan; ++at) {
    if (image.byte_at(at) != kCallRel32) continue;
    u32 rel = 0;
    // Assembles the 32-bit displacement little-endian, reading from the highest byte down.
    for (int i = 3; i >= 0; --i) rel = rel << 8 | image.byte_at(at + 1 + i);
    // The sum wraps modulo 2^32, so backward calls work too: a call at 0xFFFF0010 with rel
    // 0xFFFFFF00 targets 0xFFFF0015 + 0xFFFFFF00 = 0xFFFEFF15.
    if (at + 5 + rel == path) return at + 5;
  }
  throw ImageError(image.source() + ": StartupMain does not call the start-up path");
}

// Reads the 4-byte register at that offset in the processor-local CSR window, as seen by that cpu.
u32 LocalRegister(Machine& m, int cpu, u16 offset) {
  return static_cast<u32>(m.mem_read(cpu, sillet::LocalCsrWindow + offset, 4));
}

}  // namespace

EmuHostFirmware::EmuHostFirmware(const FlashImage& image, boot::BootRecord& record)
    : record_(record),
      module_entry_(Require(image, "sillet::ModuleEntry")),
      startup_return_(StartupReturn(image)),
      socket_run_(Require(image, "sillet::RunSocketFbdMemoryInit")) {}

void EmuHostFirmware::attach(EmuBackend& backend) {
  // Stops go on every processor because any of them may be the one elected to return from the
  // start-up path.
  for (int cpu = 0; cpu < backend.processor_count(); ++cpu) {
    EmuProcessor& p = backend.processor(cpu);
    p.add_stop(startup_return_);
    p.add_stop(socket_run_);
    p.set_host_code(kEndParkedLoop);
  }
  backend.set_host(this);
}

// A reset starts a new pass, so any call sequence in flight and any queued parked sockets are
// dropped.
void EmuHostFirmware::on_pass(EmuBackend&) {
  step_ = Step::Startup;
  to_end_.clear();
  ending_ = -1;
}

void EmuHostFirmware::on_stop(EmuBackend&, EmuProcessor& p) {
  // Stopped means a stop address was hit. Any other state reaching here is a return to the trap
  // from a routine the host called.
  if (p.state() == EmuState::Stopped) {
    if (p.stop_address() == startup_return_) {
      // Only the elected processor returns from the start-up path. The
      // block is new on every pass, as the host's is.
      record_.sbsp_cpu = p.cpu();
      const std::vector<u8> zeros(boot::kHostParmSize, 0);
      p.write_memory(kBlockAddress, zeros.data(), boot::kHostParmSize);
      ++record_.mode0_calls;
      boot::PassRecord pass;
      pass.pass = p.machine().pass();
      pass.sbsp_cpu = p.cpu();
      pass.socket_info = LocalRegister(p.machine(), p.cpu(), sillet::SocketInfoRegister);
      // A socket info of 0 gives path 8, a set warm-path bit gives 4, and otherwise 2.
      pass.path = pass.socket_info == 0 ? 8 : (pass.socket_info & sillet::SOCKET_INFO_WARM_PATH) ? 4 : 2;
      record_.passes.push_back(pass);
      step_ = Step::Mode0;
      // The block sits at the top of cache-as-RAM, and the call's arguments and return address go
      // just below it.
      p.start_call(module_entry_, {sillet::MODE_QPI, kBlockAddress}, kBlockAddress);
      return;
    }
    // Without scripted memory this test fails and the stop falls through to resume, so the image's
    // own routine runs.
    if (p.stop_address() == socket_run_ && record_.scripted_memory) {
      const u32 host = p.stack_argument(0);
      const u32 hub = p.stack_argument(1);
      u8 socket = 0;
      // The socket number is read out of the Host structure, whose address is the routine's first
      // argument.
      p.read_memory(host + offsetof(sillet::Host, Socket), &socket, 1);
      const std::vector<u8> bytes = pipe::ScriptedHub(socket, pipe::SocketScript{});
      p.write_memory(hub, bytes.data(), static_cast<u32>(bytes.size()));
      u32 status = 0;
      // The routine is skipped entirely: its hub record is written directly, and its Status field
      // becomes the eax the caller sees.
      std::memcpy(&status, bytes.data() + offsetof(sillet::HubRecord, Status), sizeof status);
      p.return_from_stop(status);
      return;
    }
    // A stop the host does not handle here is passed once, so the routine runs normally.
    p.resume();
    return;
  }

  // A routine the host called returned.
  switch (step_) {
    case Step::Mode0:
      ++record_.mode0_returns;
      record_.passes.back().mode0_returned = true;
      // The block is saved as mode 0 left it before mode 1 gets it.
      p.read_memory(kBlockAddress, record_.block.data(), boot::kHostParmSize);
      step_ = Step::Mode1;
      p.start_call(module_entry_, {sillet::MODE_MEMORY, kBlockAddress}, kBlockAddress);
      return;
    case Step::Mode1: {
      record_.mode1_result = p.return_value();
      record_.mode1_returned = true;
      Machine& m = p.machine();
      const u32 info = LocalRegister(m, p.cpu(), sillet::SocketInfoRegister);
      // Only the low three bits of the node id register are taken as this processor's socket.
      const u32 own = LocalRegister(m, p.cpu(), sillet::NODE_ID_REGISTER) & 7;
      for (u32 s = 0; s < sillet::MAX_CPU_SOCKETS; ++s) {
        // The socket info bits name the populated sockets: with info 0b1011 and own 0, sockets 1
        // and 3 are considered.
        if (s == own || !(info & (1u << s))) continue;
        // A processor the memory stage already ended (command -1) is halted.
        const int cpu = m.cpu_of_socket(static_cast<int>(s));
        if (cpu >= 0 && m.cpu_state(cpu) == CpuState::Halted) {
          record_.halted_before_end.push_back(static_cast<int>(s));
          continue;
        }
        to_end_.push_back(static_cast<int>(s));
      }
      // Collection is finished before the first routine starts, so to_end_ is complete when
      // end_next_parked_loop pops from it.
      step_ = Step::EndParked;
      end_next_parked_loop(p);
      return;
    }
    case Step::EndParked:
      // ending_ is still the socket whose routine just returned, because it is only overwritten
      // when the next one starts.
      record_.parked_sockets.push_back(ending_);
      end_next_parked_loop(p);
      return;
    // A return with no host call in flight simply ends the processor.
    case Step::Startup:
      p.finish();
      return;
  }
}

void EmuHostFirmware::end_next_parked_loop(EmuProcessor& p) {
  if (to_end_.empty()) {
    p.finish();
    return;
  }
  // Sockets are served in ascending order, the order they were queued in.
  ending_ = to_end_.front();
  to_end_.erase(to_end_.begin());
  // The low four bits of the register become bits 28–31 of the configuration-space base: a value
  // ending in 0xE gives 0xE0000000.
  const u32 mmcfg = (LocalRegister(p.machine(), p.cpu(), sillet::MMCFG_BASE_REGISTER) & 0xF) << 28;
  const u32 address =
      mmcfg + static_cast<u32>(sillet::CsrPciAddress(static_cast<u16>(ending_), sillet::PipeStartRegister));
  // The register address is the host routine's single argument. Its stack sits below the block
  // again, so the block is preserved.
  p.start_call(EmuProcessor::kHostCode, {address}, kBlockAddress);
}

}  // namespace sim::emu
