// Each socket's SMBus already reaches its own segments on this board: no
// route to program.
#include "../../frame/Print.h"
#include "Spd.h"

namespace sillet {

MrcStatus SetCpuSmbusRoute(u8 socket) {
  TraceMessage(1, "MRC - SetCpuSmbusRoute[START(CPU%d)]\n", socket);
  TraceMessage(1, "MRC - SetCpuSmbusRoute[END(CPU%d)]. STATUS = %08x\n", socket, MRC_SUCCESS);
  return MRC_SUCCESS;
}

}  // namespace sillet
