/*
 * Assembles the run report: a head and then titled sections. The head gives the platform,
 * back-end, seed, outcome, virtual time and trace digest, each processor's state with its polled
 * reads, and stuck buffer polls. run_sections builds the serial log, the VGA screen, the optional
 * timeline and checkpoints, resets, the board section, optional trace lines and the violations
 * list, always in that order. format_sections joins the sections under "== title" lines, and
 * format_report is head plus sections.
 */
#include "Report.h"

#include <cstdio>
#include <sstream>

#include "PlatformReport.h"
#include "Timeline.h"
#include "model/devices/VgaMemory.h"
#include "model/memory/MemoryBuffer.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

std::string hex(u64 v, int digits = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

const char* space_name(Space s) {
  switch (s) {
    case Space::Io: return "io";
    case Space::Mem: return "mem";
    case Space::Config: return "cfg";
    case Space::Msr: return "msr";
  }
  return "?";
}

// A polled memory address inside the processor's configuration window,
// named: " (socket 1 uncore 0x480)" for a socket's uncore bus (255 - s),
// " (bus 0 device 31 function 3 register 0x20)" otherwise; "" outside.
std::string config_name(const Machine& m, int cpu, const PollTarget& p) {
  const u32 base = m.mmcfg_base(cpu);
  // Only memory-space polls inside the 256 MiB window above this cpu's configuration base are
  // named; a base of 0 means no window.
  if (p.space != Space::Mem || !base || p.address < base || p.address - base >= 0x10000000u) return "";
  const u32 off = u32(p.address - base);
  // Offset bits 27-20 are the bus, 19-15 the device, 14-12 the function and 11-0 the register.
  const u32 bus = off >> 20, device = (off >> 15) & 0x1F, function = (off >> 12) & 7, reg = off & 0xFFF;
  // Buses 252-255 with a register below 0x100 are shown as socket 255 - bus. Bus 254, device 1,
  // function 0, register 0x80 prints as " (socket 1 uncore 0x880)".
  if (bus >= 252 && reg < 0x100)
    return " (socket " + std::to_string(255 - bus) + " uncore " + hex(device << 11 | function << 8 | reg) + ")";
  return " (bus " + std::to_string(bus) + " device " + std::to_string(device) + " function " +
         std::to_string(function) + " register " + hex(reg) + ")";
}

}  // namespace

std::string format_time(Nanos t) {
  char buf[40];
  // Prints whole seconds and six digits of microseconds, dropping the part below a microsecond:
  // 1,500,000,123 ns gives "1.500000 s".
  std::snprintf(buf, sizeof buf, "%llu.%06llu s", static_cast<unsigned long long>(t / kSecond),
                static_cast<unsigned long long>(t % kSecond / kMicrosecond));
  return buf;
}

std::string outcome_name(RunOutcome o) {
  switch (o) {
    case RunOutcome::Running: return "still running";
    case RunOutcome::Finished: return "finished";
    case RunOutcome::Hang: return "HANG: no processor can progress";
    case RunOutcome::TimeLimit: return "TIME LIMIT reached";
  }
  return "?";
}

std::string format_processors(const Machine& m) {
  std::ostringstream os;
  for (const CpuStatus& s : m.cpu_status()) {
    os << "  cpu" << s.cpu << " (socket " << s.socket << "): ";
    switch (s.state) {
      case CpuState::Running: os << (s.polling ? "polling" : "running"); break;
      case CpuState::Halted: os << "halted"; break;
      case CpuState::Finished: os << "returned"; break;
    }
    os << " at " << format_time(s.time) << "\n";
    for (const PollTarget& p : s.polled)
      os << "      reads " << space_name(p.space) << " " << hex(p.address) << "/" << int(p.size) << " = "
         << hex(p.value) << config_name(m, s.cpu, p) << "\n";
  }
  return os.str();
}

std::string format_buffer_waits(const Machine& m) {
  const MemorySystem* memory = m.find_device<MemorySystem>();
  if (!memory) return "";
  std::ostringstream os;
  // All 16 buffer positions are tried, and positions without a buffer are skipped.
  for (int socket = 0; socket < 4; ++socket)
    for (int branch = 0; branch < 2; ++branch)
      for (int channel = 0; channel < 2; ++channel) {
        const MemoryBuffer* buffer = memory->buffer(socket, branch, channel);
        if (!buffer) continue;
        for (const auto& [name, count] : buffer->stuck_polls())
          os << "  buffer register polled without change: " << name << ", " << count << " reads\n";
      }
  return os.str();
}

std::string format_violations(const Machine& m) {
  std::ostringstream os;
  const auto& v = m.violations();
  if (v.empty()) return "  none\n";
  for (const Violation& x : v) {
    os << "  " << format_time(x.time) << " cpu" << x.cpu << " " << space_name(x.space) << " "
       << (x.write ? "write " : "read  ") << hex(x.address) << "/" << int(x.size);
    if (x.write) os << " value " << hex(x.value);
    os << ": " << x.what << "\n";
  }
  return os.str();
}

std::string format_sections(const std::vector<ReportSection>& sections) {
  std::string out;
  for (const ReportSection& s : sections) out += "\n== " + s.title + "\n" + s.body;
  return out;
}

std::string format_report_head(const Machine& m, const ReportOptions& options) {
  std::ostringstream os;
  const Platform& p = m.platform();
  os << "== platform " << (p.name.empty() ? "(unnamed)" : p.name) << " [" << p.source << "], back-end "
     << options.backend << ", seed " << p.seed << "\n";
  os << "== outcome: " << outcome_name(m.outcome()) << " at " << format_time(m.now()) << " virtual, trace "
     << hex(m.trace_digest(), 16) << "\n";
  os << format_processors(m) << format_buffer_waits(m);
  return os.str();
}

std::vector<ReportSection> run_sections(const Machine& m, const ReportOptions& options) {
  std::vector<ReportSection> out;
  std::string serial;
  for (char c : m.serial_output())
    if (c != '\r') serial += c;
  if (!serial.empty() && serial.back() != '\n') serial += "\n";
  out.push_back({"serial", "serial log", serial});

  std::ostringstream title, os;
  title << "VGA screen";
  if (auto* vga = m.find_device<VgaMemory>()) {
    const u32 cursor = vga->cursor();
    // The cursor is a byte offset with 160 bytes per row and two per cell, so cursor 330 is row 2,
    // column 5.
    title << " (cursor row " << cursor / 160 << " column " << cursor % 160 / 2 << ", attribute "
          << hex(vga->attribute(), 2) << ")";
  }
  os << "+" << std::string(80, '-') << "+\n";
  std::istringstream screen(m.vga_text());
  for (std::string line; std::getline(screen, line);) {
    // Codes above 0x7F are glyphs of the font the firmware loaded (the logo); show them as '#'.
    for (char& c : line)
      if (static_cast<unsigned char>(c) > 0x7E) c = '#';
    // Each line is padded with spaces to 80 columns inside the frame.
    os << "|" << line << std::string(80 - line.size(), ' ') << "|\n";
  }
  os << "+" << std::string(80, '-') << "+\n";
  out.push_back({"vga", title.str(), os.str()});

  if (options.timeline) out.push_back({"timeline", "timeline (ports 0x80, 0xE8, 0xCA2)", format_timeline(m)});
  if (options.checkpoints) out.push_back({"checkpoints", "checkpoints (ports 0x80, 0xE8, 0xCA2)", format_checkpoints(m)});

  if (!m.resets().empty()) {
    std::ostringstream rs;
    for (const ResetRecord& r : m.resets())
      rs << "  " << format_time(r.time) << " cpu" << r.cpu << " wrote " << hex(r.value, 2) << " to port 0xCF9: "
         << (r.kind == ResetKind::PowerOn ? "power cycle" : "warm reset") << ", end of pass " << r.pass << "\n";
    out.push_back({"resets", "resets", rs.str()});
  }

  // The board section is judged only when the run finished, so a hang or a time limit adds no T4
  // or T16 verdict.
  if (platform_section_applies(m))
    out.push_back({"platform", "board: memory voltage, SPD bus, semaphores",
                   format_platform(m, m.outcome() == RunOutcome::Finished)});

  if (options.trace_lines) {
    std::ostringstream ts;
    if (m.trace_lines().empty()) ts << "  none\n";
    for (const TraceLine& t : m.trace_lines()) {
      ts << "  " << format_time(t.time) << " cpu" << t.cpu << " " << t.text;
      // A newline is added only when the trace text does not already end with one.
      if (t.text.empty() || t.text.back() != '\n') ts << "\n";
    }
    out.push_back({"trace-lines", "trace lines (disabled on the image)", ts.str()});
  }

  // Violations always come last, with their count in the title.
  out.push_back({"violations", "violations (" + std::to_string(m.violations().size()) + ")", format_violations(m)});
  return out;
}

std::string format_report(const Machine& m, const ReportOptions& options) {
  return format_report_head(m, options) + format_sections(run_sections(m, options));
}

}  // namespace sim
