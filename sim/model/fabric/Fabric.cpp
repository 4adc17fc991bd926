/*
 * Models the links between CPU sockets and IOHs and decides whether each configuration access from
 * a CPU reaches its target and whether the answer gets back. Per-socket routers hold the route
 * tables and IOL entries that software writes through uncore register hooks; each hub holds its
 * route word and lazily created register files. A configuration access goes first through route(),
 * which picks a destination node, walks the tables, and either records the path in pending_ and
 * returns endpoint_, or sets lost_why_ and returns sink_. The endpoint's answer() then reads
 * pending_, serves the register and routes the reply back, recording a fault on failure.
 */
#include "Fabric.h"

#include <cstdio>
#include <set>

#include "../Machine.h"
#include "../devices/LegacyIoh.h"
#include "../devices/Uncore.h"
#include "../memory/DramDecoder.h"

namespace sim {

namespace {

// Uncore register offsets of the IOL decoder, the MMCFG enables and, within each port's block, the
// route-table window.
constexpr u16 kIolSelect = 0x40F0;
constexpr u16 kIolTargets = 0x40F4;
constexpr u16 kIolAttributes = 0x40F8;
constexpr u16 kMmcfgRegister = 0x40E0;
constexpr u16 kRouteTable = 0x84;
constexpr u8 kIolBusType = 4;
constexpr u32 kCpuPeer = 1u << 5;  // peer register bits 7-5: a CPU

// IOH registers: link j on device 16 + j function 0; the route word and its
// update control on device 16 function 1; own bus on device 20 function 0.
constexpr u16 kIohLinkState = 0xC8, kIohPeer = 0xCC, kIohAttributes = 0xD0, kIohPeerOdd = 0xD8;
constexpr u16 kIohRouteControl = 0x40, kIohRouteWord = 0x44;
constexpr u16 kIohOwnBus = 0x108;  // 16-bit 0x10A: bus, bit 8 = assigned
constexpr u16 kIohNodeId = 0x4C;   // device 16 function 1, bits 21:16
// The node id field of 0x4C, kept fixed by the write hook installed in attach().
constexpr u32 kIohNodeIdMask = 0x3Fu << 16;
constexpr u32 kIohIdentity = 0x342E8086;  // device 20 function 0 of a hub other than the legacy one
constexpr u16 kHubDecoderFirst = 0x68, kHubDecoderLast = 0x7F;  // device 16 function 1

// Base of port p's register block; p = 5 (binary 101) gives 0x8000 + 0x800 + 0x20 = 0x8820.
u16 port_block(int p) { return u16(0x8000 + 0x800 * ((p >> 2) & 1) + 0x200 * ((p >> 1) & 1) + 0x20 * (p & 1)); }

// 1 when v has an odd number of set bits.
u32 parity(u32 v) { return u32(__builtin_popcount(v) & 1); }

// Mask for a 1- to 4-byte access; sizes of 4 and above take the whole word, so the shift never
// reaches 32.
u32 ones(u8 size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1); }

// Only ports 0, 1, 4 and 5 lead to links; an entry that sends a packet to any other port ends the
// walk.
bool is_link_port(int p) { return p == 0 || p == 1 || p == 4 || p == 5; }

// IOL attribute parity: bit 8 over the even bits of targets and of
// attribute bits 7-0, bit 9 over the odd bits.
bool iol_parity_good(u32 targets, u32 attributes) {
  // Example: targets 0x1 and attribute 0x0C give even = 2 (target bit 0, attribute bit 2) and odd
  // = 1 (attribute bit 3), so bit 8 must be 0 and bit 9 must be 1.
  u32 even = 0, odd = 0;
  for (int b = 0; b < 32; b += 2) even += (targets >> b) & 1, odd += (targets >> (b + 1)) & 1;
  for (int b = 0; b < 8; b += 2) even += (attributes >> b) & 1, odd += (attributes >> (b + 1)) & 1;
  return ((attributes >> 8) & 1) == (even & 1) && ((attributes >> 9) & 1) == (odd & 1);
}

// Formats a table entry in hex for fault texts.
std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

}  // namespace

// One socket's routing state, indexed by the receiving port (0-7).
struct Fabric::Router {
  // Unicast entries 0-23 per input port; broadcast entries are indexed by node id, 0-31.
  std::array<std::array<u32, 24>, 8> unicast{};
  std::array<std::array<u32, 32>, 8> broadcast{};
  std::array<u32, 8> iol_targets{}, iol_attributes{};
  // Last value written to the IOL target register, copied into an entry only when an attribute
  // write with bit 15 commits it.
  u32 iol_staged = 0;

  void power_on() {
    for (auto& t : unicast) t.fill(kInvalidUnicast);
    for (auto& t : broadcast) t.fill(kInvalidBroadcast);
    iol_targets.fill(0);
    iol_attributes.fill(0);
    iol_staged = 0;
  }
};

// One IOH of the description, created in the constructor and keyed by its position.
struct Fabric::Ioh {
  int position = 0;
  bool legacy = false;
  // Internal devices of a hub other than the legacy one (the legacy hub's
  // are the LegacyIoh device's); the link and route registers of every hub.
  std::map<std::pair<u8, u8>, std::unique_ptr<RegisterFile>> functions;
  // route_word and route_control are what software wrote; committed is the route word in force
  // after the last commit, and routing uses only that.
  u32 route_word = 0, route_control = 0, committed = 0;
  bool has_committed = false;

  // Device numbers the hub answers for itself: 13 functions 0-7, 16 and 17 functions 0-1, 20
  // functions 0-2.
  static bool internal(u8 dev, u8 fn) {
    return (dev == 13 && fn < 8) || ((dev == 16 || dev == 17) && fn < 2) || (dev == 20 && fn < 3);
  }
  // Creates the function's 4 KB register file on first use, so any internal function reads as a
  // register file even if never set up.
  RegisterFile* function(u8 dev, u8 fn) {
    auto& f = functions[{dev, fn}];
    if (!f) f = std::make_unique<RegisterFile>(0x1000);
    return f.get();
  }
};

// Answers the access that route() has just sent on its way.
class Fabric::Access_ : public ConfigDevice {
 public:
  explicit Access_(Fabric& f) : f_(f) {}
  // Relies on pending_ having been filled by the route() call for this same access.
  bool cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) override {
    return f_.answer(a, false, bus, dev, fn, reg, size, value);
  }
  bool cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) override {
    return f_.answer(a, true, bus, dev, fn, reg, size, value);
  }

 private:
  Fabric& f_;
};

// An access the fabric could not deliver: all ones, writes lost (the fault
// is already recorded).
class Fabric::Lost : public ConfigDevice {
 public:
  explicit Lost(Fabric& f) : f_(f) {}
  bool cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) override {
    // A read of an undeliverable access returns all ones of the access size, and the reason set by
    // route() is logged.
    value = ones(size);
    f_.fault(a, false, bus, dev, fn, reg, size, 0, f_.lost_why_);
    return true;
  }
  bool cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) override {
    f_.fault(a, true, bus, dev, fn, reg, size, value, f_.lost_why_);
    return true;
  }

 private:
  Fabric& f_;
};

// Hands each configuration access the machine makes to Fabric::route().
class FabricConfigRouter : public ConfigRouter {
 public:
  explicit FabricConfigRouter(Fabric& f) : f_(f) {}
  ConfigDevice* route(Access& a, u8 bus, u8 dev, u8 fn) override { return f_.route(a, bus, dev, fn); }

 private:
  Fabric& f_;
};

// Only hubs listed in the description exist; ioh() returns null for any other position.
Fabric::Fabric(const FabricDesc& desc) : desc_(desc) {
  endpoint_ = std::make_unique<Access_>(*this);
  sink_ = std::make_unique<Lost>(*this);
  decoders_ = std::make_unique<Decoders>(*this);
  for (int i : desc_.iohs) {
    auto h = std::make_unique<Ioh>();
    h->position = i;
    h->legacy = i == desc_.legacy_ioh;
    iohs_[i] = std::move(h);
  }
}

Fabric::~Fabric() = default;

Fabric::Router* Fabric::router(int socket) const {
  auto it = routers_.find(socket);
  return it == routers_.end() ? nullptr : it->second.get();
}

Fabric::Ioh* Fabric::ioh(int position) const {
  auto it = iohs_.find(position);
  return it == iohs_.end() ? nullptr : it->second.get();
}

// Maps a 3-bit entry code (0-6) to one of the seven ports other than the input port. Ports 0-3
// skip the input port directly; for inputs 4-7, codes 3-6 are ports 0-3 and codes 0-2 fill ports
// 4-7 around it. Example: in = 5, code 1 gives 1 + 4 >= 5, so port 6. Codes outside 0-6 give -1.
int Fabric::output_port(int in, int code) {
  if (code < 0 || code > 6) return -1;
  if (in < 4) return code < in ? code : code + 1;
  if (code >= 3) return code - 3;
  return code + 4 >= in ? code + 5 : code + 4;
}

// Looked up on demand and cached; while no DramDecoder is found the search repeats on each call.
DramDecoder* Fabric::dram() const {
  if (!dram_ && machine_) dram_ = machine_->find_device<DramDecoder>();
  return dram_;
}

// Must run before any routed access: it installs the socket hooks and the router that sends
// accesses here.
void Fabric::attach(Machine& machine) {
  machine_ = &machine;
  legacy_ = machine.find_device<LegacyIoh>();
  // Each hub's identity (device 20 function 0: the vendor and device ids
  // the memory stage looks for; the legacy hub keeps the legacy IOH
  // device's) and node id (device 16 function 1 0x4C bits 21:16, 4 x
  // position).
  for (auto& [i, h] : iohs_) {
    // Hub at position i gets node id 4 x i in bits 21:16, e.g. position 2 gives 8 << 16.
    const u32 node = u32(4 * i) << 16;
    RegisterFile* route = h->legacy && legacy_ ? legacy_->registers(0, 16, 1) : h->function(16, 1);
    if (route) {
      route->set_reset(kIohNodeId, node);
      // Software may write the other bits of 0x4C, but the node id bits always come back as the
      // fixed value.
      route->on_write(kIohNodeId, [node](Access&, u32, u32 merged) { return (merged & ~kIohNodeIdMask) | node; });
    }
    if (h->legacy && legacy_) continue;
    RegisterFile* core = h->function(20, 0);
    core->set_reset(0x00, kIohIdentity);
    // The identity word ignores writes.
    core->on_write(0x00, [](Access&, u32 old, u32) { return old; });
  }
  // One router per socket of the platform, created before its hooks capture it.
  for (const ProcessorDesc& p : machine.platform().sockets) {
    routers_[p.socket] = std::make_unique<Router>();
    hook_socket(p.socket);
  }
  machine.set_config_router(std::make_unique<FabricConfigRouter>(*this));
}

void Fabric::reset(ResetKind kind) {
  // Tables, decoders and route words keep their contents over a reset that
  // keeps power: the next pass reaches the sockets through them.
  if (kind != ResetKind::PowerOn) return;
  // Only a power-on reset clears the peer decoder, the route tables, the IOL entries and the hubs'
  // functions and route words.
  decoders_->power_on();
  for (auto& [s, r] : routers_) r->power_on();
  for (auto& [i, h] : iohs_) {
    for (auto& [key, f] : h->functions) f->reset(kind);
    h->route_word = h->route_control = h->committed = 0;
    h->has_committed = false;
  }
}

// Values a socket's link registers read: 0 when no link is described at that port or this side is
// down. The peer word holds the far port (a CPU's link port, or the hub's link number), bit 5 when
// the far end is a CPU, and the far id halved from bit 8; 0x58 gives the far id's low bit.
u32 Fabric::link_register(int socket, int port, int which) const {
  const LinkEnd here{true, socket, port_link(port)};
  const LinkDesc* l = desc_.link_at(here);
  if (!l) return 0;
  const int side = l->end[0] == here ? 0 : 1;
  if (!l->up[side]) return 0;
  const LinkEnd& far = l->end[1 - side];
  const u32 peer = l->peer_override[side] ? *l->peer_override[side]
                                          : (u32(far.cpu ? link_port(far.link) : far.link) | (far.cpu ? kCpuPeer : 0) |
                                             (u32(far.id >> 1) << 8));
  switch (which) {
    case 0x48: return u32(kLinkUp) << 24;
    case 0x4C: return peer;
    case 0x50: return l->attributes[side];
    case 0x58: return l->peer_override[side] ? 0 : u32(far.id & 1);
  }
  return 0;
}

// Installs this socket's register hooks; needs the socket's router to exist already.
void Fabric::hook_socket(int socket) {
  RegisterFile& regs = machine_->uncore(socket)->regs();
  Router* r = router(socket);
  for (int p = 0; p < 8; ++p) {
    const u16 block = port_block(p);
    regs.on_write(block + kRouteTable, [r, p](Access&, u32, u32 merged) {
      // A route-table write takes effect only with bit 31 set and bit 30 clear. Bits 29-24 give
      // the index and bits 23-0 the entry; indexes 24-31 are dropped, and 0x20-0x3F fill broadcast
      // entries 0-31.
      if ((merged & (1u << 31)) && !(merged & (1u << 30))) {
        const u32 index = (merged >> 24) & 0x3F, data = merged & 0xFFFFFF;
        if (index < 24) r->unicast[p][index] = data;
        else if (index >= 0x20) r->broadcast[p][index & 0x1F] = data;
      }
      return merged;
    });
    // Link state registers exist only for the four link ports; they are computed on read and
    // ignore writes.
    if (!is_link_port(p)) continue;
    for (int which : {0x48, 0x4C, 0x50, 0x58}) {
      regs.on_read(block + which, [this, socket, p, which](Access&, u32) { return link_register(socket, p, which); });
      regs.on_write(block + which, [](Access&, u32 old, u32) { return old; });
    }
  }
  // The memory decoders share the staging registers: the DRAM SAD takes
  // every write that is not an I/O-low commit.
  regs.on_write(kIolTargets, [this, r, socket](Access&, u32, u32 merged) {
    // Every target write is staged here and also passed to the DRAM decoder, which shares the
    // register.
    r->iol_staged = merged;
    if (DramDecoder* d = dram()) d->csr_write(socket, kIolTargets, merged);
    return merged;
  });
  // Reads return the entry selected by the low 3 bits of 0x40F0, not the staged value.
  regs.on_read(kIolTargets, [&regs, r](Access&, u32) { return r->iol_targets[regs.peek(kIolSelect) & 7]; });
  regs.on_write(kIolAttributes, [this, r, socket](Access& a, u32, u32 merged) {
    if (DramDecoder* d = dram()) {
      // Any violations the DRAM decoder appends during this write are reported against this
      // access.
      const size_t before = d->violations().size();
      const bool dram_entry = d->csr_write(socket, kIolAttributes, merged);
      for (size_t i = before; i < d->violations().size(); ++i)
        machine_->violation(a, Space::Config, true, kIolAttributes, 4, merged, d->violations()[i].what);
      // A write the DRAM decoder took as its own entry does not touch the IOL entries.
      if (dram_entry) return merged;
    }
    // Bit 15 commits the staged targets into entry bits 12-10, keeping attribute bits 14-0; e.g.
    // 0x8000 | (5 << 10) fills entry 5.
    if (merged & (1u << 15)) {
      const u32 e = (merged >> 10) & 7;
      r->iol_targets[e] = r->iol_staged;
      r->iol_attributes[e] = merged & 0x7FFF;
    }
    return merged;
  });
  // Attributes are read back through the same 0x40F0 select as targets.
  regs.on_read(kIolAttributes, [&regs, r](Access&, u32) { return r->iol_attributes[regs.peek(kIolSelect) & 7]; });
}

// Inspection accessors; the bounds-checked at() throws for a port, index or entry out of range.
u32 Fabric::unicast_entry(int cpu, int port, int index) const { return router(cpu)->unicast.at(port).at(index); }
u32 Fabric::broadcast_entry(int cpu, int port, int node) const { return router(cpu)->broadcast.at(port).at(node); }
u32 Fabric::ioh_route_word(int i) const { return ioh(i)->committed; }
bool Fabric::ioh_route_committed(int i) const { return ioh(i)->has_committed; }
u32 Fabric::iol_targets(int cpu, int e) const { return router(cpu)->iol_targets.at(e); }
u32 Fabric::iol_attributes(int cpu, int e) const { return router(cpu)->iol_attributes.at(e); }

// Reads a hub register without side effects; 0 for an unknown hub or a function never created.
u32 Fabric::ioh_peek(int i, u8 dev, u8 fn, u16 reg) const {
  const Ioh* h = ioh(i);
  if (!h) return 0;
  if (h->legacy && legacy_) return legacy_->peek(0, dev, fn, reg);
  auto it = h->functions.find({dev, fn});
  return it == h->functions.end() ? 0 : it->second->peek(reg);
}

// Non-internal functions give null; internal ones are created on demand.
RegisterFile* Fabric::ioh_registers(int i, u8 dev, u8 fn) {
  Ioh* h = ioh(i);
  if (!h || !Ioh::internal(dev, fn)) return nullptr;
  if (h->legacy && legacy_) return legacy_->registers(0, dev, fn);
  return h->function(dev, fn);
}

// ---------------------------------------------------------------- routing

RouteResult Fabric::walk(int cpu, int in, u8 dest) const {
  // Follows unicast entries from socket cpu, arriving on port in, until the packet reaches dest or
  // a check fails. Each link crossed counts as a hop, and path records every socket and output
  // port.
  RouteResult res;
  int hops = 0;
  std::string path;
  std::set<std::pair<int, int>> seen;
  for (;;) {
    path += "S" + std::to_string(cpu) + " in" + std::to_string(in);
    // A node id is 4 x socket + agent; a nonzero agent of this socket is delivered here, while
    // agent 0 names an IOH and keeps being routed.
    if ((dest >> 2) == cpu && (dest & 3) != 0) {
      res.delivered = res.at_cpu = true;
      res.node = cpu;
      break;
    }
    // Arriving twice at the same socket and port means the tables form a cycle.
    if (!seen.insert({cpu, in}).second) {
      res.failure = "loop";
      break;
    }
    const Router* r = router(cpu);
    const int index = table_index(dest);
    // The code sits in bits 2-0 and its copy in bits 8-6.
    const u32 e = r->unicast[in][index];
    const u32 code = e & 7, copy = (e >> 6) & 7;
    if (e == kInvalidUnicast) {
      res.failure = "invalid entry " + std::to_string(index);
      break;
    }
    // Bit 5 is parity over bits 0, 1, 2 and 4 (mask 0x17); bit 11 over bits 6, 7, 8 and 10 (mask
    // 0x5C0).
    if (((e >> 5) & 1) != parity(e & 0x17) || ((e >> 11) & 1) != parity(e & 0x5C0)) {
      res.failure = "parity error in entry " + std::to_string(index) + " (" + hex(e) + ")";
      break;
    }
    if (code != copy) {
      res.failure = "code copy differs in entry " + std::to_string(index) + " (" + hex(e) + ")";
      break;
    }
    const int out = output_port(in, int(code));
    path += "->" + std::to_string(out);
    if (out < 0 || !is_link_port(out)) {
      res.failure = "leaves on local port " + std::to_string(out) + " of socket " + std::to_string(cpu);
      break;
    }
    const LinkEnd here{true, cpu, port_link(out)};
    const LinkDesc* l = desc_.link_at(here);
    if (!l || !l->usable()) {
      res.failure = std::string(l ? "link down" : "no link") + " at " + here.text();
      break;
    }
    // The hop limit is checked before delivery, so a hub one hop past the limit is also refused.
    if (++hops > desc_.max_hops) {
      res.failure = "more than " + std::to_string(desc_.max_hops) + " hops";
      break;
    }
    const LinkEnd& far = FabricDesc::far_end(*l, here);
    path += " | ";
    if (!far.cpu) {
      path += "H" + std::to_string(far.id) + "." + std::to_string(far.link);
      // A hub ends the walk either way: it accepts only its own node id 4 x id and never forwards.
      if (dest == u8(4 * far.id)) {
        res.delivered = true;
        res.node = far.id;
        res.arrival_link = far.link;
      } else {
        res.failure = "IOH " + std::to_string(far.id) + " asked to forward";
      }
      break;
    }
    // Continues at the far socket, entering on the port of the far link.
    cpu = far.id;
    in = link_port(far.link);
  }
  res.hops = hops;
  res.path = path;
  return res;
}

// Fails without walking when the socket has no router.
RouteResult Fabric::route_from_cpu(int cpu, int in_port, u8 dest) const {
  if (!router(cpu)) {
    RouteResult r;
    r.failure = "no socket " + std::to_string(cpu);
    return r;
  }
  return walk(cpu, in_port, dest);
}

namespace {

// A packet that IOH i sends out of its link `port`.
RouteResult from_ioh_port(const Fabric& f, int i, int port, u8 dest) {
  RouteResult res;
  const std::string path = "H" + std::to_string(i) + " out" + std::to_string(port);
  const LinkEnd here{false, i, port};
  const LinkDesc* l = f.desc().link_at(here);
  if (!l || !l->usable()) {
    res.failure = std::string(l ? "link down" : "no link") + " at " + here.text();
    res.path = path;
    return res;
  }
  const LinkEnd& far = FabricDesc::far_end(*l, here);
  // A hub's link is assumed to lead to a CPU; the path then continues through that CPU's tables,
  // with the first link counted as one extra hop.
  if (!far.cpu) {
    res.failure = "IOH link to an IOH";
    res.path = path;
    return res;
  }
  RouteResult r = f.route_from_cpu(far.id, Fabric::link_port(far.link), dest);
  r.hops += 1;
  r.path = path + " | " + r.path;
  return r;
}

}  // namespace

// An IOH sends on the port its route word names for the destination's
// socket (bit 4s toward IOH s, bits 4s+1..3 toward CPU s).
RouteResult Fabric::route_from_ioh(int i, u8 dest) const {
  const Ioh* h = ioh(i);
  if (!h) {
    RouteResult r;
    r.failure = "no IOH " + std::to_string(i);
    return r;
  }
  // For dest = 4 x 2 + 2 = 10, s is 2 and the port is bit 9 of the committed word; an agent-0
  // destination would use bit 8. The port is always 0 or 1.
  const int s = dest >> 2;
  const int port = (dest & 3) == 0 ? int((h->committed >> (4 * s)) & 1) : int((h->committed >> (4 * s + 1)) & 1);
  return from_ioh_port(*this, i, port, dest);
}

BroadcastResult Fabric::broadcast_from(int cpu, int in_port) const {
  BroadcastResult res;
  // Broadcast entries are looked up by this socket's node 4 x cpu + 1 in every router the
  // broadcast passes.
  const u8 node = u8(4 * cpu + 1);
  struct Step {
    int cpu, in, depth;
  };
  // Depth-first work list; the first failure stops all further steps.
  std::vector<Step> work{{cpu, in_port, 0}};
  while (!work.empty() && res.failure.empty()) {
    const Step st = work.back();
    work.pop_back();
    const u32 e = router(st.cpu)->broadcast[st.in][node];
    const std::string where = "S" + std::to_string(st.cpu) + " in" + std::to_string(st.in);
    if (e == kInvalidBroadcast) {
      res.failure = "invalid broadcast entry at " + where;
      break;
    }
    // Bits 18-12 select which of the seven output codes receive a copy; bit 21 is their parity.
    const u32 mask = (e >> 12) & 0x7F;
    if (((e >> 21) & 1) != parity(mask)) {
      res.failure = "broadcast parity error at " + where + " (" + hex(e) + ")";
      break;
    }
    for (int c = 0; c < 7; ++c) {
      if (!(mask & (1u << c))) continue;
      const int out = output_port(st.in, c);
      if (!is_link_port(out)) {
        res.failure = "broadcast leaves on local port " + std::to_string(out) + " at " + where;
        break;
      }
      const LinkEnd here{true, st.cpu, port_link(out)};
      const LinkDesc* l = desc_.link_at(here);
      if (!l || !l->usable()) {
        res.failure = std::string(l ? "link down" : "no link") + " at " + here.text();
        break;
      }
      const LinkEnd& far = FabricDesc::far_end(*l, here);
      // A hub receives a copy but never forwards it.
      if (!far.cpu) {
        res.reached_ioh = true;
        continue;
      }
      // Depth is the only bound on a broadcast: a cycle in the tables runs into max_hops.
      if (st.depth + 1 > desc_.max_hops) {
        res.failure = "broadcast does not end";
        break;
      }
      // Counts copies per receiving socket by the low two bits of its id; a socket reached on
      // several paths counts each time.
      res.received[far.id & 3]++;
      work.push_back({far.id, link_port(far.link), st.depth + 1});
    }
  }
  return res;
}

// ------------------------------------------------------- configuration access

ConfigDevice* Fabric::route(Access& a, u8 bus, u8, u8) {
  // Accesses without a CPU go straight to the owner of the bus, without touching the fabric.
  if (a.cpu < 0) return machine_->bus_owner(bus);
  const int x = machine_->socket_of(a.cpu);
  // Each socket's own uncore sits on bus 255 - socket and is answered locally.
  if (bus == 255 - x) return machine_->uncore(x);
  const RegisterFile& regs = machine_->uncore(x)->regs();
  u8 dest;
  const int s = 255 - bus;
  // Buses 252-255 belong to sockets 3-0 when their bit 11 - s of 0x40E0 is set; e.g. bus 253 gives
  // s = 2, bit 9, and destination 4 x 2 + 2 = 10.
  if (bus >= 252 && (regs.peek(kMmcfgRegister) >> (11 - s)) & 1) {
    dest = u8(4 * s + 2);
  } else {
    const Router* r = router(x);
    // All other buses are decoded by IOL entry 0 only, which must be of the bus type, valid (bit
    // 3) and of good parity.
    const u32 attributes = r->iol_attributes[0], targets = r->iol_targets[0];
    if ((attributes & 7) != kIolBusType || !(attributes & 8) || !iol_parity_good(targets, attributes)) {
      lost_why_ = "bus not decoded: IOL entry 0 of socket " + std::to_string(x) + " not valid";
      return sink_.get();
    }
    // Each nibble covers 32 buses: bus 0x45 uses slot 2, targets bits 11-8.
    const u32 target = (targets >> (4 * (bus >> 5))) & 0xF;
    if (target & 1) {
      lost_why_ = "bus decoded to CPU node " + std::to_string(target);
      return sink_.get();
    }
    // An even target 2k is IOH k, whose fabric node id is 4k.
    dest = u8(4 * (target >> 1));
  }
  // The request leaves from the configured request port of the socket.
  const RouteResult req = route_from_cpu(x, desc_.request_port, dest);
  if (!req.delivered) {
    lost_why_ = "request to node " + std::to_string(dest) + ": " + req.failure + " [" + req.path + "]";
    return sink_.get();
  }
  // Kept for answer(), which the returned endpoint calls for this same access.
  pending_ = {x, req.at_cpu, req.node, req.arrival_link, req.path};
  return endpoint_.get();
}

void Fabric::fault(Access& a, bool write, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value, const std::string& what) {
  faults_.push_back({a.cpu, a.time, write, bus, dev, fn, reg, what});
  // The address packs bus, device, function and register as bits 27-20, 19-15, 14-12 and 11-0; bus
  // 1, device 2, function 3, register 0x10 give 0x113010.
  machine_->violation(a, Space::Config, write, (u64(bus) << 20) | (u64(dev) << 15) | (u64(fn) << 12) | reg, size,
                      value, "routing fault: " + what);
}

bool Fabric::answer(Access& a, bool write, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) {
  // Works on a copy, so the rest of this call does not depend on pending_ staying unchanged.
  const Pending p = pending_;
  bool answered = false;
  if (p.to_cpu) {
    Uncore* u = machine_->uncore(p.node);
    answered = write ? u->cfg_write(a, bus, dev, fn, reg, size, value) : u->cfg_read(a, bus, dev, fn, reg, size, value);
  } else {
    Ioh& h = *ioh(p.node);
    // The 16-bit 0x10A is the upper half of dword 0x108: bit 24 is the assigned flag and bits
    // 23-16 the hub's bus.
    const u32 own = h.legacy && legacy_ ? legacy_->peek(0, 20, 0, kIohOwnBus) : h.function(20, 0)->peek(kIohOwnBus);
    const bool own_assigned = (own >> 24) & 1;
    const u8 own_bus = u8(own >> 16);
    const u16 dword = reg & ~3u;
    const bool link_reg = (dev == 16 || dev == 17) && fn == 0 &&
                          (dword == kIohLinkState || dword == kIohPeer || dword == kIohAttributes || dword == kIohPeerOdd);
    const bool route_reg = dev == 16 && fn == 1 && (dword == kIohRouteControl || dword == kIohRouteWord);
    if (Ioh::internal(dev, fn) && own_assigned && bus != own_bus) {
      // The hub's devices answer only on its own bus; any other bus of its
      // range is behind it, where the model has nothing: a master abort.
      answered = true;
      if (!write) value = ones(size);
    } else if (link_reg) {
      answered = true;
      if (!write) {
        // Device 16 + j function 0 holds link j's registers; writes to them are accepted and
        // dropped.
        const LinkEnd here{false, h.position, dev - 16};
        const LinkDesc* l = desc_.link_at(here);
        u32 v = 0;
        if (l) {
          const int side = l->end[0] == here ? 0 : 1;
          const LinkEnd& far = l->end[1 - side];
          const u32 peer = l->peer_override[side] ? *l->peer_override[side]
                                                  : u32(link_port(far.link)) | kCpuPeer | (u32(far.id >> 1) << 8);
          if (l->up[side]) {
            if (dword == kIohLinkState) v = u32(kLinkUp) << 24;
            if (dword == kIohPeer) v = peer;
            if (dword == kIohAttributes) v = l->attributes[side];
            if (dword == kIohPeerOdd) v = l->peer_override[side] ? 0 : u32(far.id & 1);
          }
        }
        // A narrow read takes the bytes at its offset: a 1-byte read at 0xCD gives bits 15-8 of
        // the peer word.
        value = (v >> (8 * (reg & 3))) & ones(size);
      }
    } else if (route_reg) {
      answered = true;
      u32& r = dword == kIohRouteWord ? h.route_word : h.route_control;
      // Writes merge only the addressed bytes; a 1-byte write to 0x45 replaces bits 15-8 of the
      // route word.
      const u32 shift = 8 * (reg & 3), mask = ones(size) << shift;
      if (write) {
        r = (r & ~mask) | ((value << shift) & mask);
        // Setting bit 0 of the control register commits whatever the route word holds at that
        // moment, so the word must be written first.
        if (dword == kIohRouteControl && (h.route_control & 1)) {
          h.committed = h.route_word;
          h.has_committed = true;
        }
      } else {
        value = (r >> shift) & ones(size);
      }
    } else if (dev == 16 && fn == 1 && reg >= kHubDecoderFirst && reg <= kHubDecoderLast && dram() &&
               dram()->hub_access(a, h.position, write, reg, size, value)) {
      // Checked before the peer decoder, so an access the DRAM decoder accepts in 0x68-0x7F never
      // reaches it.
      answered = true;  // the hub's decoder array (peer ranges and DRAM)
    } else if (decoders_->ioh_access(h.position, write, dev, fn, reg, size, value)) {
      answered = true;  // the peer decoder
    } else if (h.legacy && legacy_) {
      const u8 at = Ioh::internal(dev, fn) ? 0 : bus;  // the hub's own devices are kept as bus 0
      answered = write ? legacy_->cfg_write(a, at, dev, fn, reg, size, value)
                       : legacy_->cfg_read(a, at, dev, fn, reg, size, value);
    } else if (Ioh::internal(dev, fn)) {
      RegisterFile* f = h.function(dev, fn);
      if (write) f->write(a, reg, size, value);
      else value = f->read(a, reg, size);
      answered = true;
    } else {
      // Every other access to a hub is answered, reads with all ones.
      if (!write) value = ones(size);  // nothing behind this hub in the model
      answered = true;
    }
  }
  if (!answered) return false;

  // The answer travels back to the requester's utility box.
  const u8 back = u8(4 * p.requester + 2);
  RouteResult resp;
  if (p.to_cpu) {
    resp = route_from_cpu(p.node, kUboxPort, back);
  } else {
    const Ioh& h = *ioh(p.node);
    // A hub replies on bit 4 x requester + 1 of its committed route word, or on the link the
    // request came in on while none is committed.
    const int port = h.has_committed ? int((h.committed >> (4 * p.requester + 1)) & 1) : p.arrival_link;
    resp = from_ioh_port(*this, p.node, port, back);
  }
  // The reply must end at the requesting socket itself; a reply delivered to a hub or another
  // socket is a fault too.
  if (!resp.delivered || !resp.at_cpu || resp.node != p.requester) {
    fault(a, write, bus, dev, fn, reg, size, write ? value : 0,
          "answer from " + std::string(p.to_cpu ? "socket " : "IOH ") + std::to_string(p.node) + ": " +
              (resp.failure.empty() ? "delivered elsewhere" : resp.failure) + " [request " + p.path + "; answer " +
              resp.path + "]");
    // A failed reply turns a read into all ones; a write has already taken effect at the target.
    if (!write) value = ones(size);
  }
  // Once the target has answered, the access always counts as handled, even when the reply was
  // lost.
  return true;
}

}  // namespace sim
