/*
 * Decides on each pass which processors run and which are held, and later releases the held ones.
 * attach gives every socket's uncore two write hooks. One answers the start hand-shake after a
 * delay. The other releases waiting processors when a socket with a link to the legacy IOH sets
 * bit 0 of its release register. reset counts passes, reads the release bits as they stand and
 * marks each node-mode-3 socket without that link as waiting unless its fetch can already be
 * delivered. Both the reset decision and the release check the routes at that moment.
 */
#include "ProcessorStart.h"

#include "../Machine.h"
#include "../fabric/Fabric.h"
#include "Uncore.h"

namespace sim {

void ProcessorStart::attach(Machine& machine) {
  machine_ = &machine;
  fabric_ = machine.find_device<Fabric>();
  // Indexed by processor index; reset reads platform().sockets[cpu] with the same index, so it
  // assumes sockets are listed in processor order.
  waiting_.assign(machine.cpu_count(), false);
  for (const ProcessorDesc& p : machine.platform().sockets) {
    RegisterFile& regs = machine.uncore(p.socket)->regs();
    const bool never = p.start_ack_never;
    // Acts only when bit 8 goes from 0 to 1, so rewriting the register with bit 8 still set
    // schedules no second answer.
    regs.on_write(kHandshakeRegister, [this, &regs, never](Access& a, u32 old, u32 merged) {
      if ((merged & (1u << 8)) && !(old & (1u << 8)) && !never) {
        machine_->schedule(a.time + kStartAckDelay, [&regs] {
          // Keeps the upper 24 bits and replaces the low byte, e.g. 0x12345100 becomes 0x123451F8.
          regs.poke(kHandshakeRegister, (regs.peek(kHandshakeRegister) & ~0xFFu) | 0xF8);
        });
      }
      return merged;
    });
    const int socket = p.socket;
    // Only a 0-to-1 change of bit 0 releases, and only on a socket linked to the legacy IOH; after
    // a release the bit must be cleared and set again to release a second time.
    regs.on_write(kReleaseRegister, [this, socket](Access& a, u32 old, u32 merged) {
      if ((merged & 1) && !(old & 1) && linked_to_legacy_ioh(socket)) release_waiting(a.time);
      return merged;
    });
  }
}

bool ProcessorStart::node_mode3(int socket) const {
  // Node mode is bits 9-8 of 0x060; the uncore resets it to 0 unless the description gives 0x060.
  return ((machine_->uncore(socket)->regs().peek(0x060) >> 8) & 3) == 3;
}

bool ProcessorStart::linked_to_legacy_ioh(int socket) const {
  // Without a fabric every socket counts as linked, and reset holds nothing for lack of a link.
  if (!fabric_) return true;
  const FabricDesc& d = fabric_->desc();
  for (const LinkDesc& l : d.links) {
    for (int e = 0; e < 2; ++e) {
      const LinkEnd& here = l.end[e];
      const LinkEnd& there = l.end[1 - e];
      // Tries both orientations of each link; it counts only if this end is the socket, the far
      // end is the legacy IOH node and the link is usable.
      if (here.cpu && here.id == socket && !there.cpu && there.id == d.legacy_ioh && l.usable()) return true;
    }
  }
  return false;
}

bool ProcessorStart::fetch_deliverable(int socket) const {
  const FabricDesc& d = fabric_->desc();
  // The destination is 4 times the IOH id, the same form the decoders use for an IOH. The fetch
  // counts only if it ends at that IOH, not at a processor.
  const RouteResult r = fabric_->route_from_cpu(socket, d.request_port, u8(4 * d.legacy_ioh));
  return r.delivered && !r.at_cpu && r.node == d.legacy_ioh;
}

bool ProcessorStart::released_by_register() const {
  for (const ProcessorDesc& p : machine_->platform().sockets)
    if (linked_to_legacy_ioh(p.socket) && (machine_->uncore(p.socket)->regs().peek(kReleaseRegister) & 1)) return true;
  return false;
}

bool ProcessorStart::waiting(int socket) const {
  const int cpu = machine_->cpu_of_socket(socket);
  return cpu >= 0 && waiting_[cpu];
}

void ProcessorStart::release_waiting(Nanos at) {
  for (int cpu = 0; cpu < machine_->cpu_count(); ++cpu) {
    // A waiting processor whose fetch cannot be delivered yet stays waiting for a later release
    // write.
    if (!waiting_[cpu] || !fetch_deliverable(machine_->socket_of(cpu))) continue;
    waiting_[cpu] = false;
    machine_->release(cpu, at);
    releases_.push_back({machine_->socket_of(cpu), pass_});
  }
}

void ProcessorStart::reset(ResetKind) {
  // Called before the pass it prepares: at power-on from the machine's
  // constructor, then once per platform reset.
  ++pass_;
  // Read once, before any processor is held or released in this pass, so every socket sees the
  // same answer.
  const bool released = released_by_register();
  for (int cpu = 0; cpu < machine_->cpu_count(); ++cpu) {
    const ProcessorDesc& p = machine_->platform().sockets[cpu];
    waiting_[cpu] = false;
    // pass_ is 1 on the power-on pass. A dead_from_pass of 0 or less never holds; n holds from
    // pass n on.
    bool hold = p.dead_from_pass > 0 && pass_ >= p.dead_from_pass;
    if (!hold && fabric_ && node_mode3(p.socket) && !linked_to_legacy_ioh(p.socket)) {
      // Waits unless some linked socket's release bit is already set and the route carries this
      // socket's fetch; otherwise it starts at time 0 with the others.
      waiting_[cpu] = !(released && fetch_deliverable(p.socket));
      hold = waiting_[cpu];
    }
    if (hold)
      machine_->hold(cpu);
    else
      machine_->release(cpu, 0);
  }
}

}  // namespace sim
