// Breadth-first exploration of the fabric from the SBSP and the temporary
// routes that make each socket reachable the moment it is found. The graph
// walk and the route computation are pure; reading link registers, waiting
// for sockets and writing route entries are the caller's hooks.
#pragma once

#include "QpiRc/QpiTopology.h"
#include "QpiRc/QpiTypes.h"

namespace sillet {

struct ExploreHooks {
  void* context;
  // Fills the link words of the record of `node` (a CPU or an IOH).
  void (*readLinks)(void* context, SocketData& sd, Node node);
  // A CPU about to be expanded (systemTree index); may be null.
  void (*visitCpu)(void* context, SocketData& sd, u8 treeIndex);
  // A socket just added at systemTree index `newIndex`, found through port
  // `parentPort` of the node at `parentIndex`.
  void (*foundSocket)(void* context, SocketData& sd, u8 parentIndex, u8 newIndex, u8 parentPort);
  QpiCheckpointHook checkpoint;   // may be null
};

// Builds the systemTree from the SBSP, marks every socket found valid and
// fills the link words of each through the hooks. IOHs are leaves: nothing
// is explored through them.
void ExploreSystem(SocketData& sd, u8 sbspId, const ExploreHooks& hooks);

// One route table write: socket, input port, wire node id, output port.
struct RouteWrite {
  u8 socket;
  u8 inPort;
  u8 nodeId;
  u8 outPort;
};
constexpr u8 QPI_BOOT_ROUTE_WRITES = 16;

// Routes between the SBSP's utility box and the socket at systemTree index
// `newIndex`, found through port `parentPort` of its parent: requests from
// the SBSP's local ports out to the new socket, replies back. Returns the
// number of writes stored in `writes`.
u8 ComputeBootRoutes(const SocketData& sd, u8 sbspId, u8 parentIndex, u8 newIndex, u8 parentPort,
                     RouteWrite (&writes)[QPI_BOOT_ROUTE_WRITES]);

// Routes for a CPU without a link to the legacy IOH (node mode 3, first
// passes): between that CPU's utility box and the legacy IOH, through the
// SBSP and its own link to the legacy IOH.
u8 ComputeLegacyBootRoutes(const SocketData& sd, u8 sbspId, u8 liohSocId, u8 destIndex,
                           RouteWrite (&writes)[QPI_BOOT_ROUTE_WRITES]);

}  // namespace sillet
