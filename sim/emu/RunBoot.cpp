/*
 * Runs one boot scenario on either back-end and compares two finished boots. RunBootOn applies the
 * options to the machine and record, then either runs fibers on the host-firmware or start-up
 * entry, or runs the emulator on a flash image with an EmuHostFirmware attached for the host
 * scenario. RunBoot creates the Machine and delegates to RunBootOn. CompareBoots renders each
 * compared aspect of two boots as text and keeps one line per aspect that differs.
 */
#include "emu/RunBoot.h"

#include <algorithm>
#include <cstdio>

#include "emu/EmuHostFirmware.h"
#include "fiber/FiberBackend.h"

namespace sim {

const emu::FlashImage& BuiltImage() {
  // Loaded on first use only; if loading throws, the static is left uninitialised and the next
  // call tries again.
  static const emu::FlashImage image = [] {
    if (emu::built_image_path().empty()) throw emu::ImageError("this build has no flash image");
    return emu::FlashImage::load(emu::built_image_path(), emu::built_msr_list_path(),
                                 emu::built_symbols_path());
  }();
  return image;
}

const char* to_string(BootBackend backend) { return backend == BootBackend::Fiber ? "fiber" : "emu"; }

RunOutcome RunBootOn(Machine& machine, BootBackend backend, boot::BootRecord& record,
                     const BootOptions& options, std::vector<std::string>* faults) {
  // These steps run before either back-end starts, so both see the same prepared machine and
  // record.
  record.scripted_memory = options.scripted_memory;
  if (options.debug_mask_probe) boot::InstallDebugMaskProbe(machine);
  if (options.prepare) options.prepare(machine);
  const bool host = options.scenario == BootScenario::HostFirmware;

  if (backend == BootBackend::Fiber) {
    FiberBackend fibers(machine);
    return fibers.run(host ? boot::HostFirmwareEntry(record) : boot::StartupOnlyEntry());
  }
  // BuiltImage is reached only on the emulator path and only without an explicit image, so a fiber
  // run never needs a built image.
  const emu::FlashImage& image = options.image ? *options.image : BuiltImage();
  emu::EmuBackend emu(machine, image, options.tuning);
  // Declared after emu, so it is destroyed before the back-end it attached to.
  std::unique_ptr<emu::EmuHostFirmware> firmware;
  if (host) {
    firmware = std::make_unique<emu::EmuHostFirmware>(image, record);
    firmware->attach(emu);
  }
  const RunOutcome outcome = emu.run();
  // Only the emulator path fills faults; a fiber run leaves the caller's vector untouched.
  if (faults) *faults = emu.faults();
  return outcome;
}

namespace {

// Each processor's checkpoint writes in order (port, value), listed by
// socket.
std::vector<std::vector<std::pair<u16, u32>>> Checkpoints(const Machine& m) {
  std::vector<std::vector<std::pair<u16, u32>>> out(m.cpu_count());
  // at() throws if a port event names a processor index at or beyond cpu_count.
  for (const PortEvent& e : m.port_log()) out.at(e.cpu).push_back({e.port, e.value});
  return out;
}

std::string Hex(u32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string ResetList(const Machine& m) {
  std::string out;
  for (const ResetRecord& r : m.resets())
    out += " " + Hex(r.value) + "@" + std::to_string(r.pass) + "/cpu" + std::to_string(r.cpu);
  // An empty list reads " none" rather than an empty string.
  return out.empty() ? " none" : out;
}

std::string PassList(const boot::BootRecord& r) {
  std::string out;
  for (const boot::PassRecord& p : r.passes)
    out += " " + std::to_string(p.pass) + ":" + std::to_string(p.path) + (p.mode0_returned ? "r" : "") +
           "/cpu" + std::to_string(p.sbsp_cpu) + "/" + Hex(p.socket_info);
  return out.empty() ? " none" : out;
}

std::string SocketList(const std::vector<int>& sockets) {
  std::string out;
  for (int s : sockets) out += " " + std::to_string(s);
  return out.empty() ? " none" : out;
}

}  // namespace

std::vector<std::string> CompareBoots(const BootView& a, const BootView& b) {
  std::vector<std::string> diff;
  auto differ = [&diff](const std::string& what, const std::string& x, const std::string& y) {
    if (x != y) diff.push_back(what + ": " + x + " | " + y);
  };
  differ("outcome", std::to_string(int(a.outcome)), std::to_string(int(b.outcome)));
  differ("resets", ResetList(a.machine), ResetList(b.machine));
  differ("passes", PassList(a.record), PassList(b.record));
  differ("mode 0 calls/returns", std::to_string(a.record.mode0_calls) + "/" + std::to_string(a.record.mode0_returns),
         std::to_string(b.record.mode0_calls) + "/" + std::to_string(b.record.mode0_returns));
  differ("mode 1", a.record.mode1_returned ? Hex(a.record.mode1_result) : "did not return",
         b.record.mode1_returned ? Hex(b.record.mode1_result) : "did not return");
  differ("parked sockets", SocketList(a.record.parked_sockets), SocketList(b.record.parked_sockets));
  // Only the first differing byte of the kept block is reported.
  for (size_t i = 0; i < a.record.block.size(); ++i) {
    if (a.record.block[i] == b.record.block[i]) continue;
    diff.push_back("block byte " + Hex(u32(i)) + ": " + Hex(a.record.block[i]) + " | " + Hex(b.record.block[i]));
    break;
  }
  const auto pa = Checkpoints(a.machine), pb = Checkpoints(b.machine);
  for (size_t cpu = 0; cpu < std::min(pa.size(), pb.size()); ++cpu) {
    const auto& x = pa[cpu];
    const auto& y = pb[cpu];
    // The four-iterator mismatch stops at the shorter list; if x holds three checkpoints and y the
    // same first two, n is 2 and the line ends "| end".
    const auto at = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (at.first == x.end() && at.second == y.end()) continue;
    const size_t n = static_cast<size_t>(at.first - x.begin());
    auto event = [](const std::vector<std::pair<u16, u32>>& v, size_t k) {
      return k < v.size() ? "port " + Hex(v[k].first) + " = " + Hex(v[k].second) : std::string("end");
    };
    diff.push_back("cpu" + std::to_string(cpu) + " checkpoint " + std::to_string(n) + ": " + event(x, n) + " | " +
                   event(y, n));
  }
  // Processors beyond the shorter list are not compared one by one, only flagged here.
  if (pa.size() != pb.size()) diff.push_back("processor counts differ");
  differ("serial output", a.machine.serial_output(), b.machine.serial_output());
  differ("screen", a.machine.vga_text(), b.machine.vga_text());
  // Only the number of violations is compared, not what they say.
  differ("violations", std::to_string(a.machine.violations().size()), std::to_string(b.machine.violations().size()));
  return diff;
}

BootRun RunBoot(Platform platform, BootBackend backend, const BootOptions& options) {
  BootRun run;
  run.machine = std::make_unique<Machine>(std::move(platform));
  // Tracing must be switched on before the run to capture anything; the record lives in the
  // returned BootRun, so it outlives the run as RunBootOn requires.
  run.machine->keep_trace(options.keep_trace);
  run.outcome = RunBootOn(*run.machine, backend, run.record, options, &run.faults);
  return run;
}

}  // namespace sim
