// The command pipe on the real registers: each socket's uncore scratch
// registers, reached through configuration space from any socket.
#pragma once

#include "../frame/Registers.h"

namespace sillet {

struct CsrPipeBus {
  u32 Read(u8 socket, u16 reg) { return CsrRead32(socket, 0, 0, reg); }
  void Write(u8 socket, u16 reg, u32 value) { CsrWrite32(socket, 0, 0, reg, value); }
};

}  // namespace sillet
