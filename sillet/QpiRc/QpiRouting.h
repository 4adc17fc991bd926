// The register side of topology and routing: reading link registers into
// link words, and writing route entries, boot routes and the final route
// tables of every CPU and IOH.
#pragma once

#include "QpiRc/QpiExplore.h"
#include "QpiRc/QpiTopology.h"
#include "QpiRc/QpiTypes.h"

namespace sillet {

constexpr u32 ROUTE_TABLE_REGISTER = 0x84;   // in a router port block
constexpr u32 LINK_STATE_UP = 6;
constexpr u16 UNCORE_BOOT_ROUTE_REGISTER = 0x040;   // bit 8 set by the start-up path

// Link words of CPU `socket` from its router and P-box registers. The
// retrain retry applies to model 15 steppings 0 and 1.
void ReadCpuLinks(SocketData& sd, u8 socket, u8 cpuModel, u8 stepping, QpiCheckpointHook checkpoint);
// Link words of IOH `ioh` from its link registers on `bus` (a bus that
// reaches that IOH at the time, see IohBootBus).
void ReadIohLinks(SocketData& sd, u8 ioh, u8 bus);

// One unicast entry of socket s, input port p, for wire node id n. With
// `applyEmptyRule` an empty entry is written invalid unless n is an agent
// of socket s itself.
void ProgramRouteEntry(u8 SocId, u8 InPort, u8 Dnid, u32 entry, bool applyEmptyRule);
// One broadcast entry (node id n: a home agent).
void ProgramBroadcastEntry(u8 SocId, u8 InPort, u8 Dnid, u32 entry, bool applyEmptyRule);
// Writes computed boot routes.
void WriteRoutes(const RouteWrite* writes, u8 count);

// What exploration on the hardware needs to know of the stage.
struct QpiExploreParams {
  u8 sbspId;
  u8 bootPath;          // 8, 4 or 2
  u8 nodeMode;          // node mode byte: 0 or 3
  u8 liohSocId;
  u8 cpuModel;
  u8 stepping;
  QpiCheckpointHook checkpoint;
};

// ExploreSystem on the hardware: link registers read as sockets are found,
// boot routes written at once, readiness waits and legacy-IOH routes of
// the first passes, and the check that every IOH recorded in the socket
// information register was found again (paths 4 and 2).
void ExploreSystemOnHardware(SocketData& sd, const QpiExploreParams& params);

// Final tables, nearest sockets first in the SBSP's tree: each IOH's route
// word (on iohBus[i]), then for each CPU the SBSP's own return entry first,
// then every other unicast entry and the broadcast entries.
void ProgramRouteTables(const SocketData& sd, u8 sbspId, const u8 (&iohBus)[MAX_IOH_SOCKETS],
                        QpiCheckpointHook checkpoint);

}  // namespace sillet
