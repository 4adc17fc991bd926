/*
 * Boots one scenario row and judges what happened against the row's strings. LoadRowPlatform reads
 * the platform JSON and applies the row's patch. BootRow runs it either on the fibers, with a
 * trace hook feeding selected firmware lines into the machine, or through the emulator hook, then
 * notes the fabric device and the SBSP's socket. CheckRow compares passes, outcome, warnings and
 * branch statuses, and runs the registered truth checks only when all of that matched on an "ok"
 * row. On any problem it appends processor, port-write and violation dumps.
 */
#include "StageBoot.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "checks/DiscoveryList.h"
#include "frame/host/TraceHook.h"
#include "model/devices/Uncore.h"
#include "runner/Report.h"

namespace stage_test {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  // A path that cannot be opened throws rather than yielding an empty description.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on any whitespace, so empty or blank text gives an empty vector.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Keeps the lines the checks read: which branch a processor runs and the
// common timings it chose.
void KeepTraceLine(void* context, sillet::u32 level, const char* text) {
  // The lengths 13 and 23 are exactly those of the literals, so only the prefix is compared; every
  // other trace line is dropped.
  if (std::strncmp(text, "MRC - Common ", 13) != 0 && std::strncmp(text, "MRC - FbdHostInit[START", 23) != 0) return;
  // The context is the FiberBackend that BootRow installed, so each kept line is attributed to the
  // processor running when it was traced.
  auto* backend = static_cast<FiberBackend*>(context);
  backend->machine().add_trace_line(backend->current_cpu(), level, text);
}

// Packs the characters with the first in the highest byte, so a four-character tag fills the u32
// exactly; a longer string would shift its first characters out.
u32 ProgressCodeOf(const std::string& four) {
  u32 v = 0;
  for (char c : four) v = (v << 8) | u8(c);
  return v;
}

// The presence, unicast and broadcast checks of the fabric, and no access
// lost on the way.
std::vector<std::string> FabricRouting(const StageRun& run) {
  std::vector<std::string> problems;
  // Rows without a fabric report nothing, as the truth-check rule asks.
  if (!run.fabric) return problems;
  for (const RoutingFault& f : run.fabric->faults()) problems.push_back("routing fault: " + f.what);
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  // The low nibble and bits 11-8 of this SBSP-socket register are handed to the presence check as
  // two separate 4-bit values.
  const u32 info = run.csr(run.sbsp_socket, 0x4DC);
  for (auto& p : check_presence(t, u8(info & 0xF), u8((info >> 8) & 0xF))) problems.push_back("presence: " + p);
  for (auto& p : check_unicast(*run.fabric, t)) problems.push_back("unicast: " + p);
  for (auto& p : check_broadcast(*run.fabric, t)) problems.push_back("broadcast: " + p);
  return problems;
}

// Constructed during static initialisation, so it joins TruthChecks before any row test runs.
RegisterCheck fabric_routing("fabric routing", FabricRouting);

}  // namespace

u32 StageRun::csr(int socket, u16 offset) const { return machine->uncore(socket)->regs().peek(offset); }

std::vector<NamedCheck>& TruthChecks() {
  // A function-local static is built on first use, so RegisterCheck objects in other files can
  // push into it whatever their construction order.
  static std::vector<NamedCheck> checks;
  return checks;
}

EmuBootHook& EmuBoot() {
  // Stays null until the emulator back-end assigns through the returned reference.
  static EmuBootHook hook = nullptr;
  return hook;
}

int CpuModelOf(const Platform& p, int socket) {
  for (const ProcessorDesc& d : p.sockets) {
    if (d.socket != socket) continue;
    auto it = d.cpuid.find(1);
    // Bits 7-4 of EAX from CPUID leaf 1; a missing leaf counts as 0. Example: EAX 0x6F2 gives
    // (0x6F2 >> 4) & 0xF = 15.
    const u32 model = it == d.cpuid.end() ? 0 : (it->second[0] >> 4) & 0xF;
    // The first entry for the socket decides; a socket with no entry falls through to 0.
    return model == 14 || model == 15 ? int(model) : 0;
  }
  return 0;
}

Platform LoadRowPlatform(const Row& row) {
  const std::string file = std::string(SIM_PLATFORMS) + "/" + row.platform + ".json";
  nlohmann::json j = nlohmann::json::parse(ReadFile(file));
  // A null or empty patch leaves the description as read.
  if (row.patch && *row.patch) {
    const nlohmann::json patch = nlohmann::json::parse(row.patch);
    // An array goes through JSON Patch, which returns a new document; anything else is a merge
    // patch applied in place.
    if (patch.is_array())
      j = j.patch(patch);
    else
      j.merge_patch(patch);
  }
  // The description is re-serialised so parse_platform sees the patched text, labelled by file and
  // row name, for example "p4-two-sockets.json+Stress".
  return parse_platform(j.dump(), std::string(row.platform) + ".json+" + row.name);
}

StageRun BootRow(const Row& row, Backend backend) {
  StageRun run;
  // Only the pointer is kept, so the row must outlive the run that CheckRow later reads.
  run.row = &row;
  run.machine = std::make_unique<Machine>(LoadRowPlatform(row));
  Machine& m = *run.machine;
  // The fatal stop's detail line (source, line, condition) on the serial port.
  boot::InstallDebugMaskProbe(m);
  if (backend == Backend::Emu) {
    if (!EmuBoot()) throw std::runtime_error("no emulator boot hook");
    run.outcome = EmuBoot()(m, run.record);
  } else {
    FiberBackend b(m);
    // The trace channel (kept on the fibers only): some checks read what
    // the firmware chose from it.
    sillet::SetTraceHook(&KeepTraceLine, &b, ~sillet::TRACE_REGISTER_ACCESS);
    run.outcome = b.run(boot::HostFirmwareEntry(run.record));
    sillet::SetTraceHook(nullptr, nullptr);
  }
  run.fabric = m.find_device<Fabric>();
  // The SBSP of the last pass decides the socket; with no passes it stays -1.
  if (!run.record.passes.empty()) run.sbsp_socket = m.socket_of(run.record.passes.back().sbsp_cpu);
  return run;
}

// The row's branch statuses against the discovery list (read by its
// offsets) and the branch failure bits against the sockets' registers.
static std::vector<std::string> CheckBranches(const StageRun& run) {
  std::vector<std::string> problems;
  const Machine& m = *run.machine;
  std::map<std::pair<int, int>, u32> found;
  // The list is only meaningful once mode 1 returned; without it, statuses are skipped but failure
  // bits below are still compared.
  if (run.record.mode1_returned) {
    const DiscoveryListBytes list = DiscoveryListBytes::read(m);
    // At most four hubs of two branches each, keyed by the hub-id byte taken as the socket.
    for (int h = 0; h < int(list.num_hubs()) && h < 4; ++h) {
      const int socket = list.byte(list.hub(h) + DiscoveryListBytes::kHubId);
      for (int b = 0; b < 2; ++b) {
        const u32 record = list.branch(h, b);
        // By position: a disabled record is zeroed, its branch id with it.
        found[{socket, b}] = list.dword(record + DiscoveryListBytes::kStatus);
      }
    }
  }
  std::set<std::pair<int, int>> failing;
  for (const std::string& word : Words(run.row->branches)) {
    int s = -1, b = -1;
    unsigned status = 0;
    char bang = 0;
    // "S1B0=4016" scans 3 fields; "S0B1=4019!" scans 4 with '!' and marks the branch as failing;
    // any other trailing character is rejected below.
    const int n = std::sscanf(word.c_str(), "S%dB%d=%x%c", &s, &b, &status, &bang);
    if (n < 3 || s < 0 || s > 3 || b < 0 || b > 1 || (n == 4 && bang != '!'))
      throw std::runtime_error(std::string("bad branches in row ") + run.row->name + ": " + word);
    if (n == 4) failing.insert({s, b});
    // Parsing and the failing set still happen when mode 1 did not return; only the list
    // comparison is skipped.
    if (!run.record.mode1_returned) continue;
    const auto it = found.find({s, b});
    char line[96];
    if (it == found.end()) {
      std::snprintf(line, sizeof line, "S%dB%d not in the discovery list", s, b);
      problems.push_back(line);
    } else if (it->second != status) {
      std::snprintf(line, sizeof line, "S%dB%d status 0x%X, expected 0x%X", s, b, it->second, status);
      problems.push_back(line);
    }
  }
  for (const ProcessorDesc& p : m.platform().sockets) {
    // Bits 17-16, one per branch: a value of 0x00030000 gives bits 3, both branches failing.
    const u32 bits = (run.csr(p.socket, 0x8C4) >> 16) & 3;
    for (int b = 0; b < 2; ++b) {
      // Branches the row does not mark with '!' must read clear.
      const bool set = (bits >> b) & 1, want = failing.count({p.socket, b}) != 0;
      if (set != want)
        problems.push_back("S" + std::to_string(p.socket) + "B" + std::to_string(b) + " failure bit " +
                           (set ? "set" : "clear") + ", expected " + (want ? "set" : "clear"));
    }
  }
  return problems;
}

std::vector<std::string> CheckRow(const StageRun& run) {
  const Row& row = *run.row;
  const Machine& m = *run.machine;
  std::vector<std::string> problems;

  // Compared as text, in the row's form such as "8:06 2".
  const std::string passes = boot::PassSequence(run.record, m);
  if (passes != row.passes) problems.push_back("passes \"" + passes + "\", expected \"" + row.passes + "\"");

  const std::vector<std::string> outcome = Words(row.outcome);
  const std::string serial = m.serial_output();
  if (outcome.size() == 1 && outcome[0] == "ok") {
    // Once per full pass: the memory stage may end a full pass with a reset
    // (the workaround word), and the pass after it runs mode 0 again.
    int fullPasses = 0;
    // Path 2 marks a full pass: for "8:06 2" there is one, so mode 0 must have returned exactly
    // once.
    for (const boot::PassRecord& p : run.record.passes) fullPasses += p.path == 2;
    if (run.record.mode0_returns != fullPasses)
      problems.push_back("mode 0 returned " + std::to_string(run.record.mode0_returns) + " times in " +
                         std::to_string(fullPasses) + " full pass(es)");
    if (!run.record.mode1_returned) problems.push_back("mode 1 did not return");
    if (run.outcome != RunOutcome::Finished) problems.push_back("the run did not finish");
    // Any "QpiRc" on the serial port means a fatal stop printed its detail line.
    if (serial.find("QpiRc") != std::string::npos) problems.push_back("fatal stop: " + serial);
  } else if (outcome[0] == "mem") {
    // "mem" needs exactly one more word, the four-character tag.
    if (outcome.size() != 2 || outcome[1].size() != 4) throw std::runtime_error(std::string("bad outcome in row ") + row.name);
    if (run.record.mode0_returns != 1) problems.push_back("mode 0 returned " + std::to_string(run.record.mode0_returns) + " times");
    if (run.record.mode1_returned) problems.push_back("mode 1 returned");
    bool seen = false;
    for (const PortEvent& e : m.port_log()) seen = seen || (e.port == 0xE8 && e.value == ProgressCodeOf(outcome[1]));
    if (!seen) problems.push_back("memory stop tag " + outcome[1] + " never written to port 0xE8");
  } else {
    // A fatal stop, in mode 0 or ("mode1" first) in mode 1.
    const bool inMode1 = outcome[0] == "mode1";
    // "mode1 QpiLib 2070" leaves {"QpiLib", "2070"}, so the serial port is searched for
    // "\QpiRc\QpiLib: 2070 ".
    const std::vector<std::string> stop(outcome.begin() + (inMode1 ? 1 : 0), outcome.end());
    if (stop.size() < 2) throw std::runtime_error(std::string("bad outcome in row ") + row.name);
    const std::string where = "\\QpiRc\\" + stop[0] + ": " + stop[1] + " ";
    if (serial.find(where) == std::string::npos)
      problems.push_back("no stop at " + stop[0] + " " + stop[1] + "; serial: " + serial);
    // A stop in mode 1 needs mode 0 to have returned once; a stop in mode 0 needs no return.
    if (run.record.mode0_returns != (inMode1 ? 1 : 0))
      problems.push_back("mode 0 returned " + std::to_string(run.record.mode0_returns) + " times");
    if (run.record.mode1_returned) problems.push_back("mode 1 returned");
    if (m.vga_text().find("System Halted.") == std::string::npos) problems.push_back("no \"System Halted.\" on the screen");
    if (stop.size() > 2) {
      bool seen = false;
      for (const PortEvent& e : m.port_log()) seen = seen || (e.port == 0xE8 && e.value == ProgressCodeOf(stop[2]));
      if (!seen) problems.push_back("progress code " + stop[2] + " never written");
    }
  }

  // The kept block is valid only after mode 0 returned once, so warnings are judged only then; "*"
  // skips them.
  if (std::string(row.warnings) != "*" && run.record.mode0_returns == 1) {
    std::string codes;
    for (u32 k = 0; k < HostParmBytes::kWarningCount; ++k) {
      const u32 w = run.block().warning(int(k));
      if (!w) continue;
      if (!codes.empty()) codes += ' ';
      // Each non-zero warning contributes bits 15-8: 0x0304 yields "3".
      codes += std::to_string((w >> 8) & 0xFF);
    }
    if (codes != row.warnings) problems.push_back("warnings \"" + codes + "\", expected \"" + row.warnings + "\"");
  }

  if (row.branches) {
    for (const std::string& p : CheckBranches(run)) problems.push_back(p);
  }

  // Truth checks judge only boots already matching their row, so their findings do not pile onto
  // an earlier failure.
  if (problems.empty() && outcome[0] == "ok") {
    for (const NamedCheck& c : TruthChecks())
      for (const std::string& p : c.check(run)) problems.push_back(std::string(c.name) + ": " + p);
  }
  if (!problems.empty()) {
    problems.push_back("processors:\n" + format_processors(m));
    std::string ports;
    const auto& log = m.port_log();
    // Only the last 24 port writes, or all of them when fewer.
    for (size_t i = log.size() > 24 ? log.size() - 24 : 0; i < log.size(); ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "  cpu%d %s port 0x%X = 0x%X\n", log[i].cpu, format_time(log[i].time).c_str(),
                    log[i].port, log[i].value);
      ports += line;
    }
    problems.push_back("last port writes:\n" + ports);
    if (!m.violations().empty()) problems.push_back("violations:\n" + format_violations(m));
  }
  return problems;
}

std::string Lines(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += "  " + p + "\n";
  return all;
}

void ExpectRowBootsAsItSays(const Row& row) {
  // GTEST_SKIP returns from this function, so a disabled row is never booted.
  if (row.disabled) GTEST_SKIP() << row.disabled;
  const std::vector<std::string> problems = CheckRow(BootRow(row, Backend::Fiber));
  EXPECT_TRUE(problems.empty()) << row.name << ":\n" << Lines(problems);
}

}  // namespace stage_test
