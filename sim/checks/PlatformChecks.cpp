/*
 * Checks the board's memory voltage and its shared-bus bookkeeping after a boot, reading only
 * device registers and model logs through Machine. board_runs_low_voltage gates
 * check_memory_voltage, which then lists each installed DIMM rated for 1.5 V only, each processor
 * not of the later type, and each MB1 buffer with an initialised rank. dimms_allow_low_voltage
 * answers the same DIMM question from the description alone. check_spd_bus_and_semaphores turns
 * SMBus collisions, semaphores left held, foreign releases and unguarded shared-register accesses
 * into problem lines.
 */
#include "PlatformChecks.h"

#include <cstdio>

#include "model/Machine.h"
#include "model/devices/Bmc.h"
#include "model/devices/Chipset.h"
#include "model/devices/LegacyIoh.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

// A set bit 3 in board platform register 10 means the regulators run memory at 1.35 V.
constexpr u8 kBoardMemoryVr = 10;
constexpr u8 kVrLowVoltage = 1u << 3;

bool later_processor(const ProcessorDesc& p) {
  // CPUID leaf 1 EAX is compared with its low four bits masked, so 0x206F0 and 0x206F3 both match
  // while 0x206E6 does not. A socket without leaf 1 counts as the older type and is reported at
  // 1.35 V.
  auto it = p.cpuid.find(1);
  if (it == p.cpuid.end()) return false;  // no signature: not known to be the later type
  return (it->second[0] & 0xFFFF0) == 0x206F0;
}

bool socket_described(const Platform& p, int socket) {
  for (const ProcessorDesc& d : p.sockets)
    if (d.socket == socket) return true;
  return false;
}

}  // namespace

bool board_runs_low_voltage(const Machine& m) {
  const Chipset* c = m.find_device<Chipset>();
  return c && (c->platform_register(kBoardMemoryVr) & kVrLowVoltage);
}

bool dimms_allow_low_voltage(const Machine& m, std::string* why) {
  const MemorySystem* mem = m.find_device<MemorySystem>();
  if (!mem) {
    if (why) *why = "no memory in the description";
    return false;
  }
  int installed = 0;
  for (int i = 0; i < kMemSlotCount; ++i) {
    const SlotId id = SlotId::from_index(i);
    // Slots of sockets with no described processor are neither counted nor judged. The first DIMM
    // rated for 1.5 V only decides the answer and is named.
    if (!socket_described(m.platform(), id.socket) || !mem->desc().slots[i].present) continue;
    ++installed;
    if (!mem->truth(id).voltage_1v35) {
      if (why) *why = "DIMM " + id.name() + " is rated for 1.5 V only";
      return false;
    }
  }
  // With nothing installed the answer is false, so an empty board never counts as allowing 1.35 V.
  if (installed == 0) {
    if (why) *why = "no DIMM installed";
    return false;
  }
  if (why) *why = "every installed DIMM is rated for 1.35 V";
  return true;
}

std::vector<std::string> check_memory_voltage(const Machine& m) {
  std::vector<std::string> problems;
  // At 1.5 V nothing is checked, and the empty list is a pass.
  if (!board_runs_low_voltage(m)) return problems;
  const MemorySystem* mem = m.find_device<MemorySystem>();
  if (mem) {
    for (int i = 0; i < kMemSlotCount; ++i) {
      const SlotId id = SlotId::from_index(i);
      if (!socket_described(m.platform(), id.socket) || !mem->desc().slots[i].present) continue;
      if (!mem->truth(id).voltage_1v35)
        problems.push_back("1.35 V with DIMM " + id.name() + ", which is rated for 1.5 V only");
    }
  }
  // The processor check runs even when there is no memory device.
  for (const ProcessorDesc& p : m.platform().sockets)
    if (!later_processor(p))
      problems.push_back("1.35 V with the older processor type on socket " + std::to_string(p.socket));
  if (mem) {
    for (int s = 0; s < kMemSockets; ++s)
      for (int b = 0; b < kMemBranches; ++b)
        for (int c = 0; c < kMemSmiChannels; ++c) {
          const MemoryBuffer* buf = mem->buffer(s, b, c);
          // Only MB1 buffers are judged, and one is reported only if some rank on any DDR port and
          // chip select 0-7 was initialised; idle MB1 buffers pass.
          if (!buf || buf->desc().type != BufferType::MB1) continue;
          bool used = false;
          for (int port = 0; port < kMemDdrChannels; ++port)
            for (int cs = 0; cs < 8; ++cs) used = used || buf->rank(port, cs).initialised;
          if (used) problems.push_back("1.35 V with MB1 buffer " + buf->id().name() + " running its DIMMs");
        }
  }
  return problems;
}

std::vector<std::string> check_spd_bus_and_semaphores(const Machine& m) {
  std::vector<std::string> problems;
  if (const MemorySystem* mem = m.find_device<MemorySystem>()) {
    for (const SmbusLogEntry& e : mem->smbus_log()) {
      // Only transactions that collided with the BMC's ownership are reported; the start time is
      // divided by kMicrosecond and truncated.
      if (e.result != SmbusResult::Collision) continue;
      char line[160];
      std::snprintf(line, sizeof line,
                    "socket %d SMBus transaction to 0x%02X at %llu us while the BMC owned the SPD bus", e.socket,
                    e.address, static_cast<unsigned long long>(e.start / kMicrosecond));
      problems.push_back(line);
    }
  }
  if (const LegacyIoh* ioh = m.find_device<LegacyIoh>()) {
    const std::pair<u16, const char*> semaphores[] = {{LegacyIoh::kRmwSemaphore, "read-modify-write"},
                                                      {LegacyIoh::kIndexDataSemaphore, "index/data"}};
    for (auto [reg, name] : semaphores) {
      const u32 owner = ioh->semaphore_owner(reg);
      // A non-zero owner token means the semaphore was left held; the token is printed as two hex
      // digits.
      if (owner != 0) {
        char line[120];
        std::snprintf(line, sizeof line, "the %s semaphore is held at the end (token 0x%02X)", name, owner);
        problems.push_back(line);
      }
    }
    if (ioh->foreign_releases())
      problems.push_back(std::to_string(ioh->foreign_releases()) + " semaphore release(s) by a socket that did not hold it");
  }
  // The count of shared register accesses made without the index/data semaphore comes from the
  // chipset's own tally.
  if (const Chipset* c = m.find_device<Chipset>(); c && c->unguarded_accesses())
    problems.push_back(std::to_string(c->unguarded_accesses()) +
                       " shared board register access(es) without the index/data semaphore");
  return problems;
}

}  // namespace sim
