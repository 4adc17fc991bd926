/*
 * Reports the board services after a run. The memory voltage comes from board_runs_low_voltage and
 * dimms_allow_low_voltage, plus the firmware's own reason found in its trace lines. The section
 * also shows the BMC's SPD-bus timeline and the final owners of the two platform semaphores.
 * format_platform writes the text and, only when asked to judge, adds the T4 and T16 checks;
 * platform_json gives the same facts as JSON.
 */
#include "PlatformReport.h"

#include <cstdio>
#include <sstream>

#include "Report.h"
#include "Verdict.h"
#include "checks/PlatformChecks.h"
#include "model/devices/Bmc.h"
#include "model/devices/LegacyIoh.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

// The firmware's reason, from the last of its decision lines.
std::string firmware_reason(const Machine& m) {
  // The last trace line that contains any of these texts decides, since later matches overwrite
  // `found`; with no match the reason is empty and is left out.
  static const char* const kLines[] = {
      "Set to 1.5V operation at request of BIOS setup",
      "BIOS Setup set to Auto with 1.35V DIMMs. Set to 1.35V operation",
      "Set to 1.5V operation, Configuration does not support 1.35V",
      "ERROR:  No DIMMs detected with valid Voltage SPD information",
  };
  std::string found;
  for (const TraceLine& t : m.trace_lines())
    for (const char* line : kLines)
      if (t.text.find(line) != std::string::npos) found = line;
  return found;
}

std::string owner_name(bool firmware) { return firmware ? "firmware" : "BMC"; }

// Token 0 is free, then the foreign token, then the tokens of sockets 0-3; any other value is
// shown in hex.
std::string token_text(u32 owner) {
  if (owner == 0) return "free";
  if (owner == LegacyIoh::kForeignToken) return "held by another agent";
  for (int s = 0; s < 4; ++s)
    if (owner == LegacyIoh::semaphore_token(s)) return "held by socket " + std::to_string(s);
  char buf[40];
  std::snprintf(buf, sizeof buf, "held (token 0x%X)", owner);
  return buf;
}

}  // namespace

bool platform_section_applies(const Machine& m) {
  const MemorySystem* mem = m.find_device<MemorySystem>();
  if (!mem) return false;
  // A memory model with every slot empty does not count.
  for (const auto& slot : mem->desc().slots)
    if (slot.present) return true;
  return false;
}

std::string memory_voltage_text(const Machine& m) {
  const MemorySystem* mem = m.find_device<MemorySystem>();
  if (!mem) return "not known (no memory in the description)";
  // The checks run in order, so a missing memory model is reported before empty slots.
  if (!platform_section_applies(m)) return "not known (no DIMM installed)";
  const bool low = board_runs_low_voltage(m);
  std::string truth;
  const bool allowed = dimms_allow_low_voltage(m, &truth);
  std::string text = low ? "1.35 V" : "1.5 V";
  text += " (board register 10 bit 3 " + std::string(low ? "set" : "clear") + "; " + truth;
  // The note flags a board left at 1.5 V although the DIMMs allow 1.35 V.
  if (!low && allowed) text += ", yet 1.5 V";
  const std::string why = firmware_reason(m);
  if (!why.empty()) text += "; firmware: \"" + why + "\"";
  return text + ")";
}

std::string format_platform(const Machine& m, bool judge) {
  std::ostringstream os;
  os << "  memory voltage: " << memory_voltage_text(m) << "\n";
  if (const MemorySystem* mem = m.find_device<MemorySystem>(); mem && !mem->undervolted().empty()) {
    os << "  DIMMs trained at 1.35 V although rated for 1.5 V only:\n";
    for (int i : mem->undervolted()) os << "    " << SlotId::from_index(i).name() << "\n";
  }
  if (const Bmc* bmc = m.find_device<Bmc>()) {
    // The firmware owns the bus at power-on exactly when the BMC does not; an empty release delay
    // means the BMC never lets go.
    os << "  SPD bus: " << owner_name(!bmc->owns_at_power_on()) << " at power-on; the BMC lets go ";
    if (!bmc->release_delay())
      os << "never";
    else
      os << format_time(*bmc->release_delay()) << " after a request";
    os << "; " << owner_name(bmc->firmware_owns()) << " at the end\n";
    for (const Bmc::Change& c : bmc->timeline()) {
      // A negative cpu marks a change the BMC made itself.
      os << "    " << format_time(c.time) << " " << (c.cpu < 0 ? std::string("BMC ") : "cpu" + std::to_string(c.cpu))
         << "  " << c.what << " -> " << owner_name(c.firmware_owns) << " owns\n";
    }
    if (bmc->forced_takes()) os << "  taken while the BMC still wanted it: " << bmc->forced_takes() << " time(s)\n";
  }
  if (const LegacyIoh* ioh = m.find_device<LegacyIoh>()) {
    os << "  semaphores at the end: read-modify-write " << token_text(ioh->semaphore_owner(LegacyIoh::kRmwSemaphore))
       << ", index/data " << token_text(ioh->semaphore_owner(LegacyIoh::kIndexDataSemaphore)) << "\n";
  }
  // T4 and T16 are judged only when `judge` is set, so an unfinished run adds nothing to the
  // verdict here.
  if (judge) {
    const auto t4 = check_memory_voltage(m);
    const auto t16 = check_spd_bus_and_semaphores(m);
    os << "  checks:\n";
    report_verdict().show(os, "platform", "memory voltage against every DIMM and processor", t4, "");
    report_verdict().show(os, "platform", "SPD bus ownership and platform semaphores", t16, "");
  }
  return os.str();
}

nlohmann::json platform_json(const Machine& m) {
  using nlohmann::json;
  json j;
  std::string truth;
  const bool allowed = dimms_allow_low_voltage(m, &truth);
  j["voltage"] = {{"low_voltage", board_runs_low_voltage(m)},
                  {"dimms_allow_low_voltage", allowed},
                  {"truth", truth},
                  {"firmware_reason", firmware_reason(m)},
                  {"text", memory_voltage_text(m)}};
  json bus = json::array();
  if (const Bmc* bmc = m.find_device<Bmc>()) {
    for (const Bmc::Change& c : bmc->timeline())
      bus.push_back({{"time_ns", c.time},
                     {"cpu", c.cpu < 0 ? json(nullptr) : json(c.cpu)},
                     {"owner", owner_name(c.firmware_owns)},
                     {"what", c.what}});
  }
  j["spd_bus"] = bus;
  // The "semaphores" key is present only when the board has a LegacyIoh.
  if (const LegacyIoh* ioh = m.find_device<LegacyIoh>())
    j["semaphores"] = {{"rmw", ioh->semaphore_owner(LegacyIoh::kRmwSemaphore)},
                       {"index_data", ioh->semaphore_owner(LegacyIoh::kIndexDataSemaphore)},
                       {"foreign_releases", ioh->foreign_releases()}};
  return j;
}

}  // namespace sim
