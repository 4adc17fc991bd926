/*
 * Checks closed-loop thermal throttling (CLTT) after a boot from the model's truth. why_not makes
 * both checks not applicable without a memory model or without a working branch in the discovery
 * list. check_thermal_sensors handles each working branch one of two ways: if CLTT is off or a
 * DIMM in use lacks a sensor, it requires that no sensor was written; otherwise each sensor of
 * ranks in use must have a configuration and a critical limit not below ambient, equal across
 * lockstep partners. It then flags processor SMBus accesses to sensor addresses of empty slots.
 * check_refresh_without_cltt requires each port with ranks in use, on branches without CLTT, to
 * refresh within kTrefiHotPs at the branch's DDR clock.
 */
#include "ThermalChecks.h"

#include <cstdio>

#include "ChannelChecks.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

constexpr u16 kMcRefresh = 0x2AF0;
constexpr u32 kClttBit = 1u << 28;

std::string hex(u32 v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

// The input is in sixteenths of a degree: 680 gives "42.50 C".
std::string degrees(int sixteenths) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f C", sixteenths / 16.0);
  return b;
}

std::string dimm_name(const SlotId& s) {
  return "S" + std::to_string(s.socket) + ".Br" + std::to_string(s.branch) + ".Ch" + std::to_string(s.smi) + ".Ddr" +
         std::to_string(s.ddr) + ".D" + std::to_string(s.slot);
}

// Why a check cannot judge the run, or "".
std::string why_not(const Machine& m, const DiscoveryListBytes& list) {
  if (!m.find_device<MemorySystem>()) return "this description has no memory model";
  // One working branch on any socket in scope is enough for the checks to apply.
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b)
      if (branch_in_use(list, s, b).working()) return "";
  return "no branch is working";
}

}  // namespace

bool cltt_enabled(const Machine& m, int socket, int branch) {
  const Uncore* u = m.uncore(socket);
  // Branch b's register is at 0x2AF0 + 0x1000 x b, so branch 1 reads 0x3AF0. A socket without an
  // uncore counts as off.
  return u && (u->regs().peek(static_cast<u16>(kMcRefresh + 0x1000 * branch)) & kClttBit);
}

std::vector<std::string> check_thermal_sensors(const Machine& m, const DiscoveryListBytes& list,
                                               std::string* not_applicable) {
  std::vector<std::string> out;
  const std::string why = why_not(m, list);
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  const MemorySystem& memory = *m.find_device<MemorySystem>();
  const ThermalTruth& truth = memory.desc().thermal;
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchInUse use = branch_in_use(list, s, b);
      if (!use.working()) continue;
      const std::string br = "S" + std::to_string(s) + ".Br" + std::to_string(b);
      bool all = true;
      std::string without;
      for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
          for (int sl = 0; sl < 2; ++sl) {
            const SlotId id{s, b, c, d, sl};
            // A slot counts as sensorless when discovery uses its rank, the description has the
            // DIMM and the model has no sensor for it. The first such DIMM is named in each entry.
            if (use.ranks[d][sl] && memory.desc().at(id).present && !memory.sensor(id)) {
              all = false;
              if (without.empty()) without = dimm_name(id);
            }
          }
      const bool cltt = cltt_enabled(m, s, b);
      // In this case every written sensor of the branch is an entry, and the branch gets none of
      // the limit checks below.
      if (!cltt || !all) {
        for (int c = 0; c < 2; ++c)
          for (int d = 0; d < 2; ++d)
            for (int sl = 0; sl < 2; ++sl) {
              const SlotId id{s, b, c, d, sl};
              const ThermalSensor* t = memory.sensor(id);
              if (t && !t->writes().empty())
                out.push_back(dimm_name(id) + ": sensor written (" + std::to_string(t->writes().size()) +
                              " write(s)) although " +
                              (!all ? without + " in use has no sensor" : "closed-loop throttling is off") +
                              " on " + br);
            }
        continue;
      }
      for (int d = 0; d < 2; ++d)
        for (int sl = 0; sl < 2; ++sl) {
          if (!use.ranks[d][sl]) continue;
          const ThermalSensor* pair[2] = {memory.sensor({s, b, 0, d, sl}), memory.sensor({s, b, 1, d, sl})};
          for (int c = 0; c < 2; ++c) {
            const ThermalSensor* t = pair[c];
            // The same rank flags are used on both channels, so a missing partner DIMM is simply
            // skipped.
            if (!t) continue;  // DIMM not installed on this channel: discovery's business
            const std::string n = dimm_name(t->id());
            if (!t->config_written()) out.push_back(n + ": sensor configuration never written");
            // Without a written limit, the ambient and lockstep comparisons are skipped for this
            // sensor.
            if (!t->critical_written()) {
              out.push_back(n + ": sensor critical limit never written");
              continue;
            }
            // The limit is compared in sixteenths with the ambient, so a limit equal to the
            // ambient passes.
            const int limit = sensor_limit_16ths(t->critical());
            if (limit < truth.ambient_16ths())
              out.push_back(n + ": sensor critical limit " + hex(t->critical(), 4) + " (" + degrees(limit) +
                            ") below the DIMMs' local ambient " + degrees(truth.ambient_16ths()));
          }
          // DIMMs at the same DDR port and slot on channels 0 and 1 are lockstep partners; their
          // limits are compared only when both were written.
          if (pair[0] && pair[1] && pair[0]->critical_written() && pair[1]->critical_written() &&
              pair[0]->critical() != pair[1]->critical())
            out.push_back(br + ".Ddr" + std::to_string(d) + ".D" + std::to_string(sl) +
                          ": lockstep partners' critical limits differ (Ch0 " + hex(pair[0]->critical(), 4) +
                          ", Ch1 " + hex(pair[1]->critical(), 4) + ")");
        }
    }
  // Sensor addresses of empty slots, on every segment.
  for (const SmbusLogEntry& e : memory.smbus_log()) {
    // Only processor-engine transfers to addresses 0x30 to 0x3F with a known socket and branch are
    // judged. Address bit 1 gives the SMI channel, bit 2 the DDR port and bit 3 the slot, so 0x3A
    // is channel 1, port 0, slot 1.
    if (e.engine != SmbusEngine::Processor || (e.address & 0xF0) != 0x30 || e.socket < 0 || e.branch < 0) continue;
    const SlotId id{e.socket, e.branch, (e.address >> 1) & 1, (e.address >> 2) & 1, (e.address >> 3) & 1};
    if (memory.desc().at(id).present) continue;
    out.push_back(dimm_name(id) + ": " + smbus_transfer_name(e.transfer) + " of sensor register " +
                  std::to_string(e.command) + " at " + hex(e.address, 2) + ", a slot without a DIMM");
  }
  return out;
}

std::vector<std::string> check_refresh_without_cltt(const Machine& m, const DiscoveryListBytes& list,
                                                    std::string* not_applicable) {
  std::vector<std::string> out;
  std::string why = why_not(m, list);
  if (why.empty()) {
    bool any = false;
    for (int s : channel_scope(m).sockets)
      for (int b = 0; b < 2; ++b) any |= branch_in_use(list, s, b).working() && !cltt_enabled(m, s, b);
    // The check applies only when at least one working branch runs without CLTT.
    if (!any) why = "closed-loop throttling is on for every working branch (MC 0x2AF0 bit 28)";
  }
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  const MemorySystem& memory = *m.find_device<MemorySystem>();
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchInUse use = branch_in_use(list, s, b);
      if (!use.working() || cltt_enabled(m, s, b)) continue;
      const DdrClock clock = ddr_clock(m, s, b);
      for (int c = 0; c < 2; ++c) {
        const MemoryBuffer* buf = memory.buffer(s, b, c);
        if (!buf) continue;
        for (int d = 0; d < 2; ++d) {
          if (!use.ranks[d][0] && !use.ranks[d][1]) continue;
          const std::string port = "S" + std::to_string(s) + ".Br" + std::to_string(b) + ".Ch" + std::to_string(c) +
                                   ".Ddr" + std::to_string(d);
          const BufferTimings bt = buffer_timings(*buf, d);
          // An unknown clock gets one entry per port, and no interval judgement is made.
          if (!clock.known()) {
            out.push_back(port + ": the branch's clock registers name no DDR clock");
          } else if (bt.interval == 0 || !clock.within(bt.interval, kTrefiHotPs)) {
            char t[64];
            std::snprintf(t, sizeof t, "%.3f us", double(bt.interval) * 45.0 / clock.ratio / 1000.0);
            out.push_back(port + ": refresh interval " + std::to_string(bt.interval) + " x tCK = " + t +
                          " > 3.9 us without closed-loop throttling, at " + clock.name());
          }
        }
      }
    }
  return out;
}

}  // namespace sim
