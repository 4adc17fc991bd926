// QuickPath topology data: limits, the Node and LinkWord words, the
// topology trees and SocketData, the SBSP-stack record every topology step
// works on. Layouts are byte-packed and fixed; the offsets are checked below.
#pragma once

#include "frame/Registers.h"   // MAX_CPU_SOCKETS
#include "frame/Types.h"

namespace sillet {

// ---------------------------------------------------------------- limits
constexpr u8 MAX_IOH_SOCKETS = 4;
constexpr u8 QPI_CPU_LINKS = 4;         // QuickPath links per CPU
constexpr u8 QPI_BXB_PORTS = 2;         // links per IOH
constexpr u8 QPI_RBOX_PORTS = 8;        // router input ports per CPU
constexpr u8 QPI_TREE_NODES = 12;       // nodes per topology tree
constexpr u8 QPI_ROUTE_DESTS = 24;      // unicast entries per router input port
constexpr u8 QPI_BCAST_DESTS = 8;       // broadcast entries per router input port

constexpr u8 SOCKET_TYPE_CPU = 0;
constexpr u8 SOCKET_TYPE_IOH = 1;

// Router ports that stay inside the socket (the rest carry links 0-3).
constexpr u8 QPI_RBOX_P2_SBOX0 = 2;
constexpr u8 QPI_RBOX_P3_SBOX0 = 3;
constexpr u8 QPI_RBOX_P6_SBOX1 = 6;
constexpr u8 QPI_RBOX_P7_BBOX1_UBOX = 7;

constexpr u8 QPI_NO_PORT = 0xFF;        // "no such port / node / hop"
constexpr u8 QPI_ROOT_PARENT = 0xFF;    // ParentIndex of a tree root

// Wire node ids: socket id x 4 + agent id.
constexpr u8 NID_MASK = 0x1F;
constexpr u8 AID_MASK = 3;
constexpr u8 IOH_AID = 0;
constexpr u8 CPU_AID_BBOX0 = 1;          // first home agent; broadcast tables
constexpr u8 CPU_AID_UBOX = 2;           // utility box: configuration traffic
constexpr u8 CPU_AID_BBOX1 = 3;

#pragma pack(push, 1)

// Tree node and socket record word.
struct Node {
  u32 raw;

  constexpr bool Valid() const { return raw & 1; }
  constexpr u8 SocId() const { return (raw >> 1) & 7; }
  constexpr u8 SocType() const { return (raw >> 4) & 3; }
  constexpr u8 Port() const { return (raw >> 8) & 7; }
  constexpr u8 Hop() const { return (raw >> 11) & 0xF; }
  constexpr u8 ParentIndex() const { return (raw >> 16) & 0xFF; }
  constexpr bool IsCpu() const { return SocType() == SOCKET_TYPE_CPU; }
  constexpr bool IsIoh() const { return SocType() == SOCKET_TYPE_IOH; }
  constexpr bool SameSocket(Node other) const {
    return SocId() == other.SocId() && SocType() == other.SocType();
  }

  static constexpr Node Make(u8 socId, u8 socType, u8 port, u8 hop, u8 parentIndex) {
    return Node{1u | (u32(socId & 7) << 1) | (u32(socType & 3) << 4) | (u32(port & 7) << 8) |
                (u32(hop & 0xF) << 11) | (u32(parentIndex) << 16)};
  }
  // A socket record only carries Valid and SocId (and its type).
  static constexpr Node Record(u8 socId, u8 socType) { return Node{1u | (u32(socId & 7) << 1) | (u32(socType & 3) << 4)}; }
};

// One word per link of a socket: who is at the far end.
struct LinkWord {
  u32 raw;

  static constexpr u32 EXCLUDED = 1u << 16;

  constexpr bool Valid() const { return raw & 1; }
  constexpr u8 PeerSocId() const { return (raw >> 1) & 7; }
  constexpr u8 PeerType() const { return (raw >> 4) & 3; }
  constexpr u8 PeerPort() const { return (raw >> 8) & 7; }
  constexpr u8 AttrLow() const { return (raw >> 11) & 3; }    // bits 12-11
  constexpr u8 AttrHigh() const { return (raw >> 13) & 3; }   // bits 14-13
  constexpr bool Excluded() const { return raw & EXCLUDED; }
  constexpr bool Routable() const { return Valid() && !Excluded(); }
  constexpr bool LeadsTo(u8 socId, u8 socType) const {
    return Valid() && PeerSocId() == socId && PeerType() == socType;
  }

  static constexpr LinkWord Make(u8 peerSocId, u8 peerType, u8 peerPort, u8 attrLow = 0,
                                 u8 attrHigh = 0) {
    return LinkWord{1u | (u32(peerSocId & 7) << 1) | (u32(peerType & 3) << 4) |
                    (u32(peerPort & 7) << 8) | (u32(attrLow & 3) << 11) |
                    (u32(attrHigh & 3) << 13)};
  }
};

struct TopologyTree {
  Node node[QPI_TREE_NODES];
};

// RouteEntry bits (CPU record, first table).
constexpr u32 ROUTE_CODE_MASK = 0x7;          // bits 2-0 output-port code
constexpr u32 ROUTE_CODE_COPY_SHIFT = 6;      // bits 8-6 the same code
constexpr u32 ROUTE_DEST_CPU = 1u << 10;      // destination is a CPU
constexpr u32 ROUTE_MASK_SHIFT = 12;          // bits 18-12 one-hot / output mask
constexpr u32 ROUTE_MASK_BITS = 0x7Fu << ROUTE_MASK_SHIFT;
constexpr u32 BCAST_IN_USE = 0xFFFFFFFFu;     // second table: in use, no output yet

struct CpuRecord {
  Node node;                                         // dword 0
  LinkWord link[QPI_CPU_LINKS];                      // dwords 1-4
  u32 route[QPI_RBOX_PORTS][QPI_ROUTE_DESTS];        // dwords 5-196: RouteEntry (input, node id)
  u8 useCount[QPI_RBOX_PORTS][QPI_ROUTE_DESTS];      // bytes 788-979
  u32 broadcast[QPI_RBOX_PORTS][QPI_BCAST_DESTS];    // dwords 245-308: output masks by source
};

struct IohRecord {
  Node node;
  LinkWord link[QPI_BXB_PORTS];
  u32 routeWord;   // nibble per socket id: bit 4s port to IOH s, bits 4s+1..3 port to CPU s
};

struct SocketData {
  CpuRecord cpu[MAX_CPU_SOCKETS];
  IohRecord ioh[MAX_IOH_SOCKETS];
  TopologyTree cpuTree[MAX_CPU_SOCKETS];
  TopologyTree iohTree[MAX_IOH_SOCKETS];
  TopologyTree systemTree;      // built while exploring from the SBSP
  u8 ringFlag;
};

#pragma pack(pop)

static_assert(sizeof(Node) == 4 && sizeof(LinkWord) == 4);
static_assert(sizeof(TopologyTree) == 48);
static_assert(offsetof(CpuRecord, link) == 4);
static_assert(offsetof(CpuRecord, route) == 5 * 4);
static_assert(offsetof(CpuRecord, useCount) == 788);
static_assert(offsetof(CpuRecord, broadcast) == 245 * 4);
static_assert(sizeof(CpuRecord) == 1236);
static_assert(sizeof(IohRecord) == 16);
static_assert(offsetof(SocketData, ioh) == 4944);
static_assert(offsetof(SocketData, cpuTree) == 5008);
static_assert(offsetof(SocketData, iohTree) == 5200);
static_assert(offsetof(SocketData, systemTree) == 5392);
static_assert(offsetof(SocketData, ringFlag) == 5440);
static_assert(sizeof(SocketData) == 5441);

}  // namespace sillet
