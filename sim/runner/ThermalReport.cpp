/*
 * Parses the firmware's thermal trace lines and renders the thermal section of a boot report.
 * thermal_estimates_from_trace turns trace text into per-DIMM estimates keyed by socket, branch,
 * DDR position and slot. format_thermal combines those estimates with the memory description, each
 * DIMM's sensor state and controller registers read from the uncore. It then ends with the T9 and
 * T8 checks. The discovery list is read only when mode 1 returned. It decides each branch's
 * working mark and gates both checks; without it, both checks are reported as not applicable.
 */
#include "ThermalReport.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "Verdict.h"
#include "checks/ChannelChecks.h"
#include "checks/DiscoveryList.h"
#include "checks/ThermalChecks.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

// Zero-padded, upper-case hex of at least `digits` digits: hx(0x1F, 4) gives "0x001F".
std::string hx(u32 v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

// Converts sixteenths of a degree to Celsius with two decimals: 600 gives "37.50 C".
std::string deg(int sixteenths) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f C", sixteenths / 16.0);
  return b;
}

// Sends each check result to report_verdict() under the "thermal" group, passing `not_applicable`
// along as the reason.
void show_checks(std::ostringstream& os, const char* name, const std::vector<std::string>& problems,
                 const std::string& not_applicable) {
  report_verdict().show(os, "thermal", name, problems, not_applicable);
}

// Reads the five-bit field at bits 2 to 6. The value 0x04 names CAS, 0x06 names RAS and CAS, and
// 0x07 names PRE, RAS and CAS. Any other value prints "?".
const char* counting_name(u32 v) {
  switch ((v >> 2) & 0x1F) {
    case 0x04: return "CAS";
    case 0x06: return "RAS and CAS";
    case 0x07: return "PRE, RAS and CAS";
    default: return "?";
  }
}

}  // namespace

// A line is ignored unless all eleven fields parse and the socket, branch, DDR position and slot
// fall in 0..3, 0..1, 0..1 and 0..1. Later lines overwrite earlier ones with the same key. For
// example, "S1.Br0.Ddr1.D0 thermal: ..." is stored under 1*8 + 0*4 + 1*2 + 0 = 10.
std::map<int, ThermalEstimate> thermal_estimates_from_trace(const std::vector<std::string>& lines) {
  std::map<int, ThermalEstimate> out;
  for (const std::string& line : lines) {
    int s, b, d, sl;
    ThermalEstimate e;
    if (std::sscanf(line.c_str(),
                    "S%d.Br%d.Ddr%d.D%d thermal: bandwidth %d/256, DramPower %ld mW, RegPower %ld mW, regTemp %d, "
                    "dramTemp %d, sensorTemp %d, critical %d",
                    &s, &b, &d, &sl, &e.bandwidth, &e.dram_power, &e.reg_power, &e.reg_temp, &e.dram_temp,
                    &e.sensor_temp, &e.critical) == 11 &&
        s >= 0 && s < 4 && b >= 0 && b < 2 && d >= 0 && d < 2 && sl >= 0 && sl < 2)
      out[s * 8 + b * 4 + d * 2 + sl] = e;
  }
  return out;
}

std::string format_thermal(const Machine& m, const boot::BootRecord& record) {
  std::ostringstream os;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Without a memory model there are no DIMMs, sensors or buffers to show, so the whole section is
  // this one line.
  if (!memory) return "  no memory model in this description\n";
  const ThermalTruth& t = memory->desc().thermal;
  os << "  truth: inlet " << t.inlet_c << " C, preheat " << t.preheat_c << " C (local ambient "
     << deg(t.ambient_16ths()) << "), air flow " << t.air_flow << ", altitude " << t.altitude << ", DIMM pitch "
     << t.dimm_pitch << ", sensors read " << deg(t.sensor_16ths()) << "\n";
  std::vector<std::string> lines;
  for (const TraceLine& l : m.trace_lines()) lines.push_back(l.text);
  const std::map<int, ThermalEstimate> estimates = thermal_estimates_from_trace(lines);
  // Trace lines exist only on the host-fiber back-end. An empty trace list is therefore explained
  // here, so that missing estimates do not read as estimates never computed.
  if (m.trace_lines().empty()) os << "  the firmware's estimates are visible only in the trace channel of a run on the host fibers\n";

  std::unique_ptr<DiscoveryListBytes> list;
  // The list is read only when mode 1 returned. A null list later decides the working marks
  // through a default BranchInUse and makes both checks not applicable.
  if (record.mode1_returned) list = std::make_unique<DiscoveryListBytes>(DiscoveryListBytes::read(m));
  for (int s : channel_scope(m).sockets) {
    const Uncore* u = m.uncore(s);
    for (int b = 0; b < 2; ++b) {
      bool dimms = false;
      for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
          for (int sl = 0; sl < 2; ++sl) dimms = dimms || memory->desc().at(SlotId{s, b, c, d, sl}).present;
      // A branch is shown only when at least one of its eight slots (two channels, two DDR
      // positions, two slots) holds a DIMM.
      if (!dimms) continue;
      const BranchInUse use = list ? branch_in_use(*list, s, b) : BranchInUse{};
      os << "  S" << s << ".Br" << b << (use.working() ? "" : " (not working)") << ": ";
      // Branch 1's registers sit 0x1000 above branch 0's. With no uncore model, every register
      // reads 0, which prints as throttling off.
      const auto peek = [&](u16 reg) { return u ? u->regs().peek(static_cast<u16>(reg + 0x1000 * b)) : 0u; };
      const u32 refresh = peek(0x2AF0), window = peek(0x2C4C), counting = peek(0x2C44), response = peek(0x2C6C);
      // Bit 28 of 0x2AF0 chooses the detailed throttling line. That line decodes bits 8 to 23 of
      // the window as the command maximum and bits 1 to 3 as the sensor mode: 2 means polled, 1
      // means none, and anything else prints "mode ?".
      if (refresh & (1u << 28)) {
        os << "closed-loop throttling on; window " << hx(window, 8) << " (max " << ((window >> 8) & 0xFFFF)
           << " commands, " << (((window >> 1) & 7) == 2 ? "sensors polled" : ((window >> 1) & 7) == 1 ? "no sensors" : "mode ?")
           << "), 0x2C50 " << hx(peek(0x2C50), 8) << ", 0x2C54 " << hx(peek(0x2C54), 8) << ", counting "
           << hx(counting, 8) << " (" << counting_name(counting) << "), response " << hx(response, 8) << "\n";
      } else {
        os << "closed-loop throttling off (MC 0x2AF0 " << hx(refresh, 8) << ")\n";
      }
      for (int d = 0; d < 2; ++d)
        for (int sl = 0; sl < 2; ++sl) {
          const SlotId id0{s, b, 0, d, sl};
          // A DIMM position is listed when either channel has a DIMM there. It gets one estimate
          // line, and then each channel gets its own sensor line.
          if (!memory->desc().at(id0).present && !memory->desc().at(SlotId{s, b, 1, d, sl}).present) continue;
          os << "    Ddr" << d << ".D" << sl << ":";
          // Uses the same key layout as thermal_estimates_from_trace; a position without a trace
          // line prints no estimate.
          if (auto it = estimates.find(s * 8 + b * 4 + d * 2 + sl); it != estimates.end()) {
            const ThermalEstimate& e = it->second;
            os << " estimate " << e.bandwidth << "/256 bandwidth, DRAMs " << e.dram_power << " mW, register "
               << e.reg_power << " mW, register " << deg(e.reg_temp) << ", DRAM " << deg(e.dram_temp) << ", sensor "
               << deg(e.sensor_temp) << ", critical " << deg(e.critical);
          }
          os << "\n";
          for (int c = 0; c < 2; ++c) {
            const SlotId id{s, b, c, d, sl};
            os << "      Ch" << c << ": ";
            if (!memory->desc().at(id).present) {
              os << "no DIMM\n";
              continue;
            }
            const ThermalSensor* ts = memory->sensor(id);
            // A DIMM can be present in the description and still have no sensor in the model.
            if (!ts) {
              os << "no thermal sensor\n";
              continue;
            }
            // The critical limit is shown both raw and converted through sensor_limit_16ths.
            // "(never written)" marks a configuration or critical register the firmware never
            // wrote.
            os << "sensor " << hx(ThermalSensor::address_of(id), 2) << " capability " << hx(ts->capability(), 4)
               << ", config " << hx(ts->config(), 4) << (ts->config_written() ? "" : " (never written)")
               << ", critical " << hx(ts->critical(), 4) << " = " << deg(sensor_limit_16ths(ts->critical()))
               << (ts->critical_written() ? "" : " (never written)") << ", temperature " << deg(ts->temperature())
               << ", " << ts->writes().size() << " write(s)\n";
          }
        }
      // Shows only channels that have a buffer model. For each one it prints the refresh interval
      // of both DDR positions in DRAM clocks, followed by the branch's DDR clock name.
      for (int c = 0; c < 2; ++c) {
        const MemoryBuffer* buf = memory->buffer(s, b, c);
        if (!buf) continue;
        os << "    Ch" << c << " refresh intervals:";
        for (int d = 0; d < 2; ++d) os << " Ddr" << d << " " << buffer_timings(*buf, d).interval;
        os << " (DRAM clocks, " << ddr_clock(m, s, b).name() << ")\n";
      }
    }
  }
  os << "  checks:\n";
  // Without the discovery list, both checks are still recorded, as not applicable, so the verdict
  // always contains them.
  if (!list) {
    show_checks(os, "DIMM thermal sensors (T9)", {}, "mode 1 did not return, no discovery list");
    show_checks(os, "refresh without closed-loop throttling (T8)", {}, "mode 1 did not return, no discovery list");
    return os.str();
  }
  std::string why;
  std::vector<std::string> p = check_thermal_sensors(m, *list, &why);
  show_checks(os, "DIMM thermal sensors (T9)", p, why);
  // The reason is cleared so the T9 reason cannot carry over into T8.
  why.clear();
  p = check_refresh_without_cltt(m, *list, &why);
  show_checks(os, "refresh without closed-loop throttling (T8)", p, why);
  return os.str();
}

}  // namespace sim
