// Exploration of the fabric on the hardware: the hooks that connect the
// graph walk of ExploreSystem to link registers, readiness and route writes.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiExplore.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "frame/Registers.h"
#include "frame/Timer.h"

namespace sillet {

namespace {

// Up to 5000 polls 1000 microseconds apart, about five seconds, before the readiness wait ends in
// a fatal stop.
constexpr u32 kReadyPolls = 5000;
constexpr u32 kReadyPollUs = 1000;
constexpr u32 kSocketReady = 1u << 0;   // DebugMaskRegister

// True when any of the CPU's links has the given IOH as its peer.
bool HasLinkTo(const SocketData& sd, u8 cpu, u8 iohId) {
  for (u8 k = 0; k < QPI_CPU_LINKS; k++)
    if (sd.cpu[cpu & 3].link[k].LeadsTo(iohId, SOCKET_TYPE_IOH)) return true;
  return false;
}

void ReadLinks(void* context, SocketData& sd, Node node) {
  const auto& params = *static_cast<const QpiExploreParams*>(context);
  if (node.IsCpu())
    ReadCpuLinks(sd, node.SocId(), params.cpuModel, params.stepping, params.checkpoint);
  else
    ReadIohLinks(sd, node.SocId(), IohBootBus(node.SocId(), params.liohSocId));
}

// First passes: wait for the socket to report ready, and give a socket
// without its own legacy-IOH link a way to the legacy IOH.
void VisitCpu(void* context, SocketData& sd, u8 index) {
  const auto& params = *static_cast<const QpiExploreParams*>(context);
  // The SBSP at index 0 is skipped, and only boot paths 8 and 4 wait or add routes.
  if (index == 0 || (params.bootPath != 8 && params.bootPath != 4)) return;
  const Node node = sd.systemTree.node[index];
  const u8 s = node.SocId();
  const bool liohLinked = HasLinkTo(sd, s, params.liohSocId);

  // The wait is skipped only when node mode is nonzero, the boot path is 8, and the socket has no
  // link to the legacy IOH.
  if (!(params.nodeMode != 0 && params.bootPath == 8 && !liohLinked)) {
    u32 poll = 0;
    while (!(CsrRead32(s, 0, 0, DebugMaskRegister) & kSocketReady)) {
      if (++poll > kReadyPolls) {
        // The progress checkpoint names the socket that never became ready, before the stop.
        if (params.checkpoint) params.checkpoint(u8(1u << s), SOCKET_TYPE_CPU, QPI_KEEP, 0xD8, 3);
        QPI_FAIL(QPI_SRC_MAIN, 870);
      }
      QpiStallMicroseconds(kReadyPollUs);
    }
  }
  // In node mode 3, a socket with no legacy-IOH link gets routes to the legacy IOH through its
  // tree ancestors and the SBSP.
  if (params.nodeMode == 3 && !liohLinked) {
    RouteWrite writes[QPI_BOOT_ROUTE_WRITES];
    WriteRoutes(writes, ComputeLegacyBootRoutes(sd, params.sbspId, params.liohSocId, index, writes));
  }
}

void FoundSocket(void* context, SocketData& sd, u8 parentIndex, u8 newIndex, u8 parentPort) {
  const auto& params = *static_cast<const QpiExploreParams*>(context);
  RouteWrite writes[QPI_BOOT_ROUTE_WRITES];
  WriteRoutes(writes, ComputeBootRoutes(sd, params.sbspId, parentIndex, newIndex, parentPort, writes));
}

}  // namespace

void ExploreSystemOnHardware(SocketData& sd, const QpiExploreParams& params) {
  // The hooks get a pointer to this local copy, which lives until ExploreSystem returns.
  QpiExploreParams context = params;
  ExploreHooks hooks{};
  hooks.context = &context;
  hooks.readLinks = ReadLinks;
  hooks.visitCpu = VisitCpu;
  hooks.foundSocket = FoundSocket;
  hooks.checkpoint = params.checkpoint;
  ExploreSystem(sd, params.sbspId, hooks);

  if (params.bootPath == 8) return;
  // On other boot paths, each IOH recorded in bits 11-8 of the socket info register must have been
  // found by the walk, or the stop follows.
  const u32 recorded = (LocalCsrRead32(SocketInfoRegister) >> 8) & 0xF;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!(recorded & (1u << i)) || sd.ioh[i].node.Valid()) continue;
    if (params.checkpoint) params.checkpoint(u8(1u << i), SOCKET_TYPE_IOH, QPI_KEEP, 0xD9, 8);
    QPI_FAIL(QPI_SRC_MAIN, 979);
  }
}

}  // namespace sillet
