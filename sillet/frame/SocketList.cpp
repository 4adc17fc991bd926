// The list of processor sockets the memory stage works on. Kept apart from
// the register access because it stops the memory stage when no socket is
// found, and that stop belongs to the memory stage.
#include "Fatal.h"
#include "Print.h"
#include "Registers.h"

namespace sillet {

namespace {
constexpr u32 ERROR_NO_CPU_SOCKET = 0x40F1;
}

u32 GetSystemCpuSocketList(u16 list[MAX_CPU_SOCKETS], u32* count) {
  u32 present = LocalCsrRead32(SocketInfoRegister) & 0xF;
  u32 found = 0;
  for (u16 socket = 0; socket < MAX_CPU_SOCKETS; ++socket) {
    if ((present & (1u << socket)) == 0) continue;
    // A socket that answers with another id is not where the bit says.
    if ((CsrRead32(socket, 0, 0, NODE_ID_REGISTER) & 0x7) != socket) continue;
    list[found++] = socket;
  }
  if (found == 0) {
    TraceMessage(0x20000, "MRC - ERRORS: GetSystemCpuSocketList can't find any CPU!\n");
    AssertOnError(ERROR_NO_CPU_SOCKET);
  }
  *count = found;
  return found;
}

}  // namespace sillet
