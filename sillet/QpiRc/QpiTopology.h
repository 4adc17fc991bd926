// QuickPath topology: dual-link pruning, ring detection, one shortest-path
// tree per CPU and per IOH with its tie-breaks, and the route entries the
// trees produce. Pure graph work over SocketData: the callers read the link
// words from the hardware before and program the tables after.
#pragma once

#include "QpiRc/QpiTypes.h"

namespace sillet {

// Checkpoint sink (socket mask, socket type, port nibble, major, minor),
// QPI_KEEP leaving a field unchanged; may be null.
using QpiCheckpointHook = void (*)(u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor);
constexpr u8 QPI_KEEP = 0xFF;

// Marks one link of every CPU pair joined by two links as excluded, on both
// ends; every present IOH must keep a valid link.
void PruneDualLinks(SocketData& sd, QpiCheckpointHook checkpoint = nullptr);

// 1 when all four CPUs are present and form a plain square: each CPU has
// exactly two valid CPU links, to two different sockets.
u8 ComputeRingFlag(const SocketData& sd);

// Inserts candidate `leaf` (its ParentIndex names its parent) into the tree
// rooted at tree.node[0]: 0 on success (also when a better path wins or the
// ring rule drops it), -1 when the tree is full.
s32 InsertLeafNode(SocketData& sd, TopologyTree& tree, Node leaf);

// Ring flag, then the tree and route entries of every present CPU in
// ascending order, then of every present IOH with a higher present IOH.
void BuildTopologyTrees(SocketData& sd, QpiCheckpointHook checkpoint = nullptr);

// The pieces of BuildTopologyTrees, for callers and tests that need them.
void BuildCpuTree(SocketData& sd, u8 root);
void ComputeCpuTreeRoutes(SocketData& sd, u8 root);
void BuildIohTree(SocketData& sd, u8 ioh);

}  // namespace sillet
