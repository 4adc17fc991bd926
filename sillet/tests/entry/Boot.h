// Shared set-up of the boot tests: the default platform with changes, a
// run of the host-firmware stand-in, and what the model saw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Checks.h"
#include "boot/HostFirmware.h"
#include "fiber/FiberBackend.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/devices/LegacyIoh.h"
#include "model/devices/Uncore.h"

namespace entry_test {

using namespace sim;

// The installed default platform; `edit` may change it before the run.
inline Platform DefaultPlatform(u64 seed, const std::function<void(Platform&)>& edit = {}) {
  Platform p = load_platform(default_platform_path());
  p.seed = seed;
  if (edit) edit(p);
  return p;
}

inline std::vector<PortEvent> PortWrites(const Machine& m, u16 port) {
  std::vector<PortEvent> out;
  for (const PortEvent& e : m.port_log())
    if (e.port == port) out.push_back(e);
  return out;
}

inline int Count(const std::vector<PortEvent>& events, u32 value) {
  int n = 0;
  for (const PortEvent& e : events) n += e.value == value;
  return n;
}

inline std::string Row(const Machine& m, int row) {
  std::string screen = m.vga_text();
  size_t start = 0;
  for (int r = 0; r < row && start != std::string::npos; ++r) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return screen.substr(start, screen.find('\n', start) - start);
}

inline u32 Csr(const Machine& m, int socket, u16 offset) { return m.uncore(socket)->regs().peek(offset); }

}  // namespace entry_test
