// Which processors start on each pass, and the start hand-shake of node
// mode 3.
//
// A socket in node mode 3 (uncore 0x060 bits 9-8 = 3) without a working
// link to the legacy IOH cannot fetch its reset vector by itself: it stays
// held until a socket that has such a link sets bit 0 of its uncore
// register 0x884 and the held socket's request (from its request port to
// the legacy IOH) is deliverable through the route tables of the moment.
// Register 0x884 keeps its value over a warm reset, so on later passes
// such a socket starts with the others as long as the routes still carry
// its fetch; a power cycle holds it again.
//
// Uncore register 0x480: a write that sets bit 8 makes the low byte read
// 0xF8 after kStartAckDelay (fault "start_ack_never": never).
//
// Fault "dead_from_pass": n: from pass n on the processor never starts.
#pragma once

#include <vector>

#include "../Device.h"

namespace sim {

class Fabric;

class ProcessorStart : public Device {
 public:
  static constexpr u16 kHandshakeRegister = 0x480;
  static constexpr u16 kReleaseRegister = 0x884;
  static constexpr Nanos kStartAckDelay = 1200 * kMicrosecond;

  const char* name() const override { return "processor start"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  // The model's view: sockets that wait for the release in this pass, and
  // the releases that happened (socket, pass).
  bool waiting(int socket) const;
  struct Release {
    int socket;
    int pass;
  };
  const std::vector<Release>& releases() const { return releases_; }

 private:
  bool node_mode3(int socket) const;
  bool linked_to_legacy_ioh(int socket) const;
  bool fetch_deliverable(int socket) const;
  bool released_by_register() const;
  void release_waiting(Nanos at);

  Machine* machine_ = nullptr;
  const Fabric* fabric_ = nullptr;
  int pass_ = 0;                  // the pass about to run / running
  std::vector<bool> waiting_;     // by processor index
  std::vector<Release> releases_;
};

}  // namespace sim
