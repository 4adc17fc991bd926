// The platform description: the hidden truth of one simulated server, read
// from a JSON file (schema in sim/README.md). Faults are part of it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Types.h"
#include "fabric/FabricDesc.h"
#include "memory/MemoryDesc.h"
#include "SetupDesc.h"

namespace sim {

struct PlatformError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProcessorDesc {
  int socket = 0;
  u32 apic_id = 0;
  std::map<u32, std::array<u32, 4>> cpuid;  // leaf -> eax, ebx, ecx, edx
  std::map<u32, u64> msrs;                  // power-on values
  std::map<u16, u32> uncore;                // uncore register reset values
  // Error and status registers (uncore offsets) holding these values from
  // power-on, as if the errors had happened before the full pass.
  std::map<u16, u32> errors;
  u64 counter_start = 0;                    // uncore counter at power-on
  // faults
  bool counter_stuck = false;
  int dead_from_pass = 0;        // from this pass on the processor never starts (0: never)
  bool start_ack_never = false;  // the start hand-shake (uncore 0x480) is never acknowledged
  u32 step_latency_us[2] = {0, 0};  // a parked processor sees a -3 / -4 command this late
};

struct Platform {
  std::string name;
  std::string source;  // where it was read from
  u64 seed = 0;        // 0: fixed round-robin interleaving
  Nanos access_ns = 100;
  Nanos time_limit_ns = 3600 * kSecond;
  // Stress scheduling: every access to a pipe or semaphore register waits
  // a random 0 to stress_max_ns first, drawn from the seed (sim/README.md,
  // "Virtual time and scheduling").
  bool stress = false;
  Nanos stress_max_ns = 300 * kMicrosecond;
  u32 memory_mb = 2048;
  std::vector<ProcessorDesc> sockets;
  std::map<u8, u8> cmos;           // standard bank, ports 0x70/0x71
  std::map<u8, u8> cmos_extended;  // extended bank, ports 0x72/0x73
  // What a full reset (0x0E to port 0xCF9) does: a power cycle, or a
  // warm reset like 0x06.
  bool full_reset_power_cycle = true;
  u16 ioh_revision = 0x22;  // legacy IOH revision word (device 13 function 0 offset 8)
  u8 board_code = 0;        // platform register 2, bits 3-0
  BoardDesc board;          // board id, option and presence registers ("board")
  // faults
  bool uart_stuck = false;  // line status never reports the transmitter empty
  bool reset_ignored = false;  // a write to port 0xCF9 resets nothing
  // A platform semaphore (acquire register 0x11C or 0x120 of the legacy
  // IOH) held by another agent from power-on and never released; 0: none.
  u16 semaphore_held = 0;
  // The QuickPath fabric; without it configuration accesses reach their
  // bus directly.
  std::optional<FabricDesc> fabric;
  // DIMMs, their SPD images and faults, the SPD bus owner ("memory").
  MemoryDesc memory;
};

// Both throw PlatformError with the file name and the JSON path of the
// offending entry.
Platform load_platform(const std::string& path);
Platform parse_platform(const std::string& text, const std::string& source);

// The default four-socket platform, as installed with the simulator.
std::string default_platform_path();

}  // namespace sim
