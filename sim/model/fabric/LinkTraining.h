// Link speed and training of the QuickPath fabric.
//
// One speed code is in effect for the whole platform (ratio 18, 22, 24 for
// code 0, 1, 2): the description's power-on code, then whatever a reset
// latches from the board strap (I/O 0x88C bits 28-27: 00 code 0, 10 code 1,
// 01 code 2) when bus 0 device 31 function 0 0xAC bit 18 armed it. A reset
// latches when it is 0x0E, or 0x06 with GPIO 56 (I/O 0x8B8 bit 24) low.
//
// Per socket s, P-box b (link index 1, 0, 2, 3 for b = 0-3), f0 at
// 0xA000 + 0x800 b:
//   0x8040 bit 11 link capability; f0 0x50 bits 30-24 maximum ratio, 6-0 the
//   ratio in effect (read-only); f0 0x6C bit 0 retrain (self-clearing; the
//   retrain takes retrain_us); f0 0x74/0x78 lane status; f0 0x80 bit 0
//   ready, 26 operational, 12-8 and 20-16 read 0xF unless a retrain is
//   running; f0 0x88/0x8C training words; f2 0x64 bits 9-0 reloaded at
//   every reset with the hidden clock ratio x over the ratio in effect in
//   lowest terms.
// Per IOH, link j: device 13 function j 0x834/0x838 lanes, 0x848/0x84C
// training words (pair with P-box 0x8C/0x88); device 16 function 0 0xC0
// bit 11 capability; device 20 function 0 0x9C bits 1-0 the speed code in
// effect.
//
// A platform without a fabric has the processor and legacy IOH registers
// and no links.
//
// A link trains (state 6, and traffic crosses it) only when it is up at
// that end, both ends' maxima reach the ratio in effect, and it has had
// its flaky_retrains since the last reset.
//
// The electrical programming of every link end is recorded (P-box f2 0x60,
// the last register of a CPU link's set-up: the code of the target ratio
// in f0 0x54; IOH link unit 0x8B4: the strapped code) with the pass.
#pragma once

#include <map>
#include <vector>

#include "../Device.h"
#include "FabricDesc.h"

namespace sim {

class Chipset;
class Fabric;
class LegacyIoh;
class RegisterFile;

class LinkTraining : public Device {
 public:
  struct Programming {
    int code = -1;  // speed code the end was programmed for; -1: never
    int pass = 0;
  };

  explicit LinkTraining(const FabricDesc& configured) : configured_(configured) {}
  const char* name() const override { return "QuickPath link training"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  // ---- the model's view, for checks ----
  const FabricDesc& configured() const { return configured_; }
  int speed_code() const { return speed_; }
  int ratio() const { return link_ratio_of_code(speed_); }
  // Whether link l (index in the description) trains now.
  bool trains(size_t l) const;
  int retrains(size_t l) const { return links_.at(l).retrains; }
  const Programming& programming(const LinkEnd& e) const;
  // P-box index of CPU link index k, and back (the same map).
  static int pbox_of_link(int k) { return k == 0 ? 1 : k == 1 ? 0 : k; }

 private:
  struct LinkState {
    int retrains = 0;
    Nanos retrain_done = 0;
  };

  void bind();
  void hook_socket(int socket);
  void hook_ioh(int ioh);
  RegisterFile* ioh_registers(int ioh, u8 dev, u8 fn) const;
  void apply_training();
  int link_at(const LinkEnd& e) const;  // index, -1 when none
  int side_of(size_t l, const LinkEnd& e) const { return configured_.links[l].end[0] == e ? 0 : 1; }
  bool latches_at_reset() const;
  u32 training_word(size_t l, int which) const;
  u32 pbox_status(const Access& a, int socket, int pbox) const;

  FabricDesc configured_;
  Machine* machine_ = nullptr;
  Fabric* fabric_ = nullptr;
  Chipset* chipset_ = nullptr;
  LegacyIoh* legacy_ = nullptr;
  bool bound_ = false;
  int speed_ = 0;
  std::vector<LinkState> links_;
  std::map<std::string, Programming> programmed_;  // by end text "C0.1" / "H0.0"
};

}  // namespace sim
