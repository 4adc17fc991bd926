// The QuickPath fabric: one router per processor socket, the I/O hubs, and
// the links between them, all derived from the description's "fabric".
//
// Router of socket s (uncore registers of the router port blocks
// 0x8000 + 0x800 * bit2(p) + 0x200 * bit1(p) + 0x20 * odd(p)):
//   +0x48 link state (27-24, 6 = up), +0x4C peer (2-0 peer port, 7-5 non-zero
//   for a CPU peer, 9-8 peer id >> 1), +0x50 peer attributes (3-0), +0x58
//   non-zero when the peer id is odd: read-only, from the description;
//   +0x84 route table register: a write with bit 31 set and bit 30 clear
//   stores data bits 23-0 at entry bits 29-24 of that input port: 0-23
//   unicast, 0x20 | node id broadcast. Nothing else changes a table.
// IOL decoder of socket s: 0x40F0 selects an entry (bits 2-0), 0x40F4 and
// 0x40F8 read the selected entry; a write of 0x40F8 with bit 15 commits the
// last 0x40F4 value and the attributes to the entry in bits 14-10.
//
// Configuration access from socket X to bus b (MMCFG decode is the
// machine's): b = 255 - X is X's own uncore; b = 255 - s with presence bit
// 11 - s of X's 0x40E0 goes to node 4s + 2; any other bus goes through X's
// IOL entry 0 (valid, type 4, parity good): slot b >> 5 holds 2k for IOH k,
// node 4k. The request enters X's router at the request port and follows
// the tables hop by hop. A CPU answers through its input 7 toward 4X + 2;
// an IOH answers on the port its committed route word names for socket X,
// or before its first commit on the link the request came in on.
//
// An access that cannot be delivered either way reads all ones, loses its
// write, and is recorded as a routing fault with its path (and as a
// machine violation).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../Device.h"
#include "../RegisterFile.h"
#include "Decoders.h"
#include "FabricDesc.h"

namespace sim {

class LegacyIoh;
class DramDecoder;

struct RoutingFault {
  int cpu;
  Nanos time;
  bool write;
  u8 bus, dev, fn;
  u16 reg;
  std::string what;  // reason and path
};

// Where a packet ended and how it got there.
struct RouteResult {
  bool delivered = false;
  bool at_cpu = false;  // delivered to a CPU agent, else to an IOH
  int node = -1;        // socket or IOH position
  int arrival_link = -1;  // IOH link the packet came in on
  int hops = 0;          // links crossed
  std::string path;      // "S0 in2->4 | S1 in0 ..."
  std::string failure;   // empty when delivered
};

struct BroadcastResult {
  std::array<int, 4> received{};  // copies each socket received
  bool reached_ioh = false;
  std::string failure;             // first invalid entry, down link, ...
};

class Fabric : public Device {
 public:
  static constexpr u8 kUboxPort = 7;
  static constexpr u32 kInvalidUnicast = 0x200820;
  static constexpr u32 kInvalidBroadcast = 0x200000;
  static constexpr int kLinkUp = 6;

  explicit Fabric(const FabricDesc& desc);
  ~Fabric() override;
  const char* name() const override { return "QuickPath fabric"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  const FabricDesc& desc() const { return desc_; }
  // For the link training model: which ends are up follows training.
  FabricDesc& live_desc() { return desc_; }

  // ---- the model's view, for checks ----
  // Unicast from socket `cpu`, entering its router at `in_port`, to wire node id `dest`.
  RouteResult route_from_cpu(int cpu, int in_port, u8 dest) const;
  // Unicast from IOH `ioh` (leaving on the port of its committed route word).
  RouteResult route_from_ioh(int ioh, u8 dest) const;
  // Broadcast of socket `cpu` (node 4 * cpu + 1) entering at `in_port`.
  BroadcastResult broadcast_from(int cpu, int in_port) const;
  u32 unicast_entry(int cpu, int port, int index) const;
  u32 broadcast_entry(int cpu, int port, int node) const;
  u32 ioh_route_word(int ioh) const;  // committed; 0 before the first commit
  bool ioh_route_committed(int ioh) const;
  const std::vector<RoutingFault>& faults() const { return faults_; }
  // IOL entry `entry` of socket `cpu` as committed (targets, attributes).
  u32 iol_targets(int cpu, int entry) const;
  u32 iol_attributes(int cpu, int entry) const;
  // Storage of an IOH's internal register (no hooks, no time); 0 when none.
  u32 ioh_peek(int ioh, u8 dev, u8 fn, u16 reg) const;
  // The address decoders (IOL entries, IOH ranges, lists, peer decoder).
  const Decoders& decoders() const { return *decoders_; }
  // The registers of IOH i's internal function (device 13, 16, 17 or 20);
  // the legacy hub's are the legacy IOH device's. Null for other functions.
  RegisterFile* ioh_registers(int position, u8 dev, u8 fn);

  // Router port of CPU link index k and back.
  static int link_port(int link) { return link < 2 ? link : link + 2; }
  static int port_link(int port) { return port < 2 ? port : (port == 4 || port == 5 ? port - 2 : -1); }
  // The output port a 3-bit code denotes for an input port (-1: none).
  static int output_port(int in_port, int code);
  static int table_index(u8 node) { return node < 16 ? node >> 1 : (node & 0xF) + 8; }

 private:
  struct Router;
  struct Ioh;
  class Access_;
  class Lost;
  friend class FabricConfigRouter;
  friend class Decoders;

  ConfigDevice* route(Access& a, u8 bus, u8 dev, u8 fn);
  bool answer(Access& a, bool write, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value);
  void fault(Access& a, bool write, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value, const std::string& what);
  void hook_socket(int socket);
  u32 link_register(int socket, int port, int which) const;  // which: 0x48, 0x4C, 0x50, 0x58
  RouteResult walk(int cpu, int in_port, u8 dest) const;
  Router* router(int socket) const;
  Ioh* ioh(int position) const;
  // The memory decoders, which share the SAD staging registers and the
  // hubs' decoder arrays with the fabric (added after the fabric).
  DramDecoder* dram() const;

  FabricDesc desc_;
  Machine* machine_ = nullptr;
  LegacyIoh* legacy_ = nullptr;
  mutable DramDecoder* dram_ = nullptr;
  std::map<int, std::unique_ptr<Router>> routers_;
  std::map<int, std::unique_ptr<Ioh>> iohs_;
  std::vector<RoutingFault> faults_;

  // The access in flight between route() and the answer.
  struct Pending {
    int requester = -1;
    bool to_cpu = false;
    int node = -1;
    int arrival_link = -1;
    std::string path;
  } pending_;
  std::unique_ptr<Access_> endpoint_;  // answers the pending access
  std::unique_ptr<Lost> sink_;         // undeliverable: all ones, writes lost
  std::unique_ptr<Decoders> decoders_;
  std::string lost_why_;               // why, for the sink
};

}  // namespace sim
