/*
 * Models the platform-wide link speed code and per-link training on top of the fabric description.
 * The first reset binds the device: it finds the fabric, chipset and legacy IOH, then installs
 * read and write hooks on each socket's P-box registers and on each IOH's link registers. Every
 * reset after that re-latches the speed, clears the retrain counts and pushes the trained state
 * into the fabric's live description. The hooks read the configured description and the per-link
 * retrain state, so a retrain write changes later status reads and, through apply_training, which
 * links carry traffic.
 */
#include "LinkTraining.h"

#include <numeric>

#include "../Machine.h"
#include "../RegisterFile.h"
#include "../devices/Chipset.h"
#include "../devices/LegacyIoh.h"
#include "../devices/Uncore.h"
#include "Fabric.h"

namespace sim {

namespace {

constexpr u16 kCapability = 0x8040;  // bit 11
constexpr u32 kCapabilityBit = 1u << 11;
constexpr u16 kStrapPort = 0x88C;    // bits 28-27
constexpr u16 kGpioLevel = 0x8B8;    // bit 24: GPIO 56
constexpr u32 kGpio56 = 1u << 24;
constexpr u32 kStrapArm = 1u << 18;  // bus 0 device 31 function 0 0xAC
constexpr u32 kLanesHealthy = 0xFFFFF;
constexpr u32 kRetrainDone = (0xFu << 8) | (0xFu << 16);

// P-box b, function fn sits at 0xA000 + 0x800 b + 0x100 fn + reg; for b = 1, fn = 2 and reg 0x64
// that gives 0xA864.
u16 pbox(int b, int fn, int reg) { return u16(0xA000 + 0x800 * b + 0x100 * fn + reg); }

int strap_code(u32 gpio) {
  const bool b28 = gpio & (1u << 28), b27 = gpio & (1u << 27);
  // Only the two mixed patterns pick a code: bit 28 alone gives 1 and bit 27 alone gives 2, while
  // both or neither give 0.
  return b28 && !b27 ? 1 : b27 && !b28 ? 2 : 0;
}

}  // namespace

void LinkTraining::attach(Machine& machine) {
  machine_ = &machine;
  // One zeroed LinkState per configured link, indexed like configured_.links.
  links_.assign(configured_.links.size(), {});
}

int LinkTraining::link_at(const LinkEnd& e) const {
  for (size_t l = 0; l < configured_.links.size(); ++l)
    if (configured_.links[l].end[0] == e || configured_.links[l].end[1] == e) return int(l);
  return -1;
}

bool LinkTraining::trains(size_t l) const {
  const LinkDesc& d = configured_.links.at(l);
  for (const LinkEnd& e : d.end)
    if (e.cpu && configured_.speed.max_ratio_of(e.id) < ratio()) return false;
  return links_.at(l).retrains >= d.training.flaky_retrains;
}

const LinkTraining::Programming& LinkTraining::programming(const LinkEnd& e) const {
  // Every end that was never programmed shares this one static record, with code -1 and pass 0.
  static const Programming never;
  auto it = programmed_.find(e.text());
  return it == programmed_.end() ? never : it->second;
}

// Traffic and link registers follow the trained state.
void LinkTraining::apply_training() {
  if (!fabric_) return;
  FabricDesc& live = fabric_->live_desc();
  for (size_t l = 0; l < configured_.links.size(); ++l)
    for (int side = 0; side < 2; ++side) live.links[l].up[side] = configured_.links[l].up[side] && trains(l);
}

bool LinkTraining::latches_at_reset() const {
  if (configured_.speed.latch_every_reset) return true;
  // Uses the value of the most recent reset the machine recorded: bits 3-1 all set latch, and bits
  // 2-1 set with bit 3 clear latch only while the chipset shows GPIO 56 low.
  const u32 value = machine_->resets().back().value;
  if ((value & 0x0E) == 0x0E) return true;
  return (value & 0x0E) == 0x06 && chipset_ && !(chipset_->gpio(kGpioLevel) & kGpio56);
}

void LinkTraining::reset(ResetKind kind) {
  if (!bound_) bind();
  // Only the first power-on, with no earlier reset recorded, takes the description's code. Later
  // resets keep speed_ unless they latch, the strap is not faulted away, and bit 18 of bus 0
  // device 31 function 0 0xAC is set.
  if (kind == ResetKind::PowerOn && machine_->resets().empty()) {
    speed_ = configured_.speed.power_on_code;
  } else if (latches_at_reset() && !configured_.speed.strap_not_latched && legacy_ && chipset_ &&
             (legacy_->peek(0, 31, 0, 0xAC) & kStrapArm)) {
    speed_ = strap_code(chipset_->gpio(kStrapPort));
  }
  // Retrain counts and timers restart, so a flaky link needs its retrains again after every reset.
  for (LinkState& s : links_) s = {};
  apply_training();
  // The clock fraction in force: hidden x over the ratio in effect.
  for (const ProcessorDesc& p : machine_->platform().sockets) {
    RegisterFile& regs = machine_->uncore(p.socket)->regs();
    // Example: clock ratio 16 (the default) against ratio 18 has gcd 2, so bits 4-0 get 8 and bits
    // 9-5 get 9; bits above 9 keep their stored value.
    const int x = configured_.speed.clock_ratio_of(p.socket), g = std::gcd(x, ratio());
    for (int b = 0; b < 4; ++b) {
      const u16 reg = pbox(b, 2, 0x64);
      regs.poke(reg, (regs.peek(reg) & ~0x3FFu) | u32((x / g) & 0x1F) | (u32((ratio() / g) & 0x1F) << 5));
    }
  }
}

void LinkTraining::bind() {
  bound_ = true;
  // Devices are looked up here, at the first reset, not in attach; fabric_ stays null on a
  // platform without a fabric.
  fabric_ = machine_->find_device<Fabric>();
  chipset_ = machine_->find_device<Chipset>();
  legacy_ = machine_->find_device<LegacyIoh>();
  for (const ProcessorDesc& p : machine_->platform().sockets) hook_socket(p.socket);
  // Without a fabric the legacy IOH is the only one.
  for (int i : fabric_ ? configured_.iohs : std::vector<int>{configured_.legacy_ioh}) hook_ioh(i);
}

RegisterFile* LinkTraining::ioh_registers(int i, u8 dev, u8 fn) const {
  if (fabric_) return fabric_->ioh_registers(i, dev, fn);
  return legacy_ && i == configured_.legacy_ioh ? legacy_->registers(0, dev, fn) : nullptr;
}

// The word depends only on the link index and which: link 1, which 1 gives (0x155 + 0x2B + 0x100)
// & 0x7FF = 0x280. Both ends read the same word unless the IOH side flips bit 0.
u32 LinkTraining::training_word(size_t l, int which) const { return (0x155u + 0x2Bu * u32(l) + 0x100u * which) & 0x7FF; }

u32 LinkTraining::pbox_status(const Access& a, int socket, int b) const {
  // pbox_of_link is its own inverse, so it also turns P-box b into a link index: P-box 0 is link
  // 1.
  const int l = link_at({true, socket, pbox_of_link(b)});
  if (l < 0) return 0;
  const LinkDesc& d = configured_.links[l];
  const int side = side_of(l, {true, socket, pbox_of_link(b)});
  const bool ratio_ok = [&] {
    for (const LinkEnd& e : d.end)
      if (e.cpu && configured_.speed.max_ratio_of(e.id) < ratio()) return false;
    return true;
  }();
  u32 v = 0;
  // Ready follows this end's configured up state, not the live one, together with the ratio check;
  // operational also needs trains() and no not_operational fault.
  if (d.up[side] && ratio_ok) v |= 1;
  if ((v & 1) && trains(l) && !d.training.not_operational) v |= 1u << 26;
  // Both 4-bit fields read 0xF once simulated time reaches retrain_done; retrain_done is 0 until
  // the first retrain, so they read 0xF from reset.
  if (a.time >= links_[l].retrain_done) v |= kRetrainDone;
  return v;
}

void LinkTraining::hook_socket(int s) {
  RegisterFile& regs = machine_->uncore(s)->regs();
  const bool capable = configured_.speed.capable_of(s);
  // The stored bit 11 is ignored; reads report the description's capability.
  regs.on_read(kCapability, [capable](Access&, u32 stored) {
    return (stored & ~kCapabilityBit) | (capable ? kCapabilityBit : 0);
  });
  // Returns the old value, so a write leaves these registers unchanged.
  const auto read_only = [](Access&, u32 old, u32) { return old; };
  for (int b = 0; b < 4; ++b) {
    const LinkEnd here{true, s, pbox_of_link(b)};
    regs.on_read(pbox(b, 0, 0x50), [this, s](Access&, u32) {
      return (u32(configured_.speed.max_ratio_of(s) & 0x7F) << 24) | u32(ratio());
    });
    regs.on_write(pbox(b, 0, 0x50), read_only);
    regs.on_write(pbox(b, 0, 0x6C), [this, here](Access& a, u32, u32 merged) {
      const int l = link_at(here);
      // Only a write with bit 0 set, on an end that belongs to a link, starts a retrain; each
      // retrain counts toward flaky_retrains and mismatch_retrains and restarts the retrain timer.
      if ((merged & 1) && l >= 0) {
        links_[l].retrains++;
        links_[l].retrain_done = a.time + configured_.speed.retrain_ns;
        apply_training();
      }
      return merged & ~1u;  // the trigger clears itself
    });
    for (u16 reg : {0x74, 0x78}) {
      regs.on_read(pbox(b, 0, reg), [this, here](Access&, u32) {
        const int l = link_at(here);
        return l < 0 ? 0u : configured_.links[l].training.lanes[side_of(l, here)];
      });
      regs.on_write(pbox(b, 0, reg), read_only);
    }
    regs.on_read(pbox(b, 0, 0x80), [this, s, b](Access& a, u32) {
      const u32 v = pbox_status(a, s, b);
      // While a retrain is running, the same read will later return a different value, so the
      // access is marked time dependent.
      if (!(v & kRetrainDone)) a.time_dependent = true;
      return v;
    });
    regs.on_write(pbox(b, 0, 0x80), read_only);
    for (int which = 0; which < 2; ++which) {
      regs.on_read(pbox(b, 0, 0x88 + 4 * which), [this, here, which](Access&, u32) {
        const int l = link_at(here);
        return l < 0 ? 0u : training_word(l, which);
      });
      regs.on_write(pbox(b, 0, 0x88 + 4 * which), read_only);
    }
    // The last register of a CPU link's electrical set-up.
    regs.on_write(pbox(b, 2, 0x60), [this, &regs, here, b](Access&, u32, u32 merged) {
      // Records the code for the ratio stored in f0 0x54 bits 6-0 at the moment of this write,
      // with the machine's pass; a later write of 0x54 alone leaves the record as it was.
      programmed_[here.text()] = {speed_code_of_ratio(int(regs.peek(pbox(b, 0, 0x54)) & 0x7F)), machine_->pass()};
      return merged;
    });
  }
}

void LinkTraining::hook_ioh(int i) {
  const auto read_only = [](Access&, u32 old, u32) { return old; };
  for (int j = 0; j < 2; ++j) {
    RegisterFile* unit = ioh_registers(i, 13, u8(j));
    if (!unit) continue;
    const LinkEnd here{false, i, j};
    for (u16 reg : {0x834, 0x838}) {
      unit->on_read(reg, [this, here](Access&, u32) {
        const int l = link_at(here);
        return l < 0 ? 0u : configured_.links[l].training.lanes[side_of(l, here)];
      });
      unit->on_write(reg, read_only);
    }
    // 0x84C pairs with P-box 0x88, 0x848 with 0x8C.
    for (int which = 0; which < 2; ++which) {
      // which 0 pairs with P-box 0x88 and uses 0x84C; which 1 pairs with 0x8C and uses 0x848.
      const u16 reg = which == 0 ? 0x84C : 0x848;
      unit->on_read(reg, [this, here, which](Access&, u32) {
        const int l = link_at(here);
        if (l < 0) return 0u;
        const int cure = configured_.links[l].training.mismatch_retrains;
        // A value of -1 ("never") keeps the IOH word differing for good. Otherwise bit 0 stays
        // flipped until the link has had mismatch_retrains retrains since reset; with 2, the words
        // match after the second retrain.
        const bool differ = cure < 0 || links_[l].retrains < cure;
        return training_word(l, which) ^ (differ ? 1u : 0u);
      });
      unit->on_write(reg, read_only);
    }
    // The last register of an IOH link's electrical set-up.
    unit->on_write(0x8B4, [this, here](Access&, u32, u32 merged) {
      // The IOH record takes the strap code as read now, not the latched speed_, and 0 when there
      // is no chipset.
      programmed_[here.text()] = {chipset_ ? strap_code(chipset_->gpio(kStrapPort)) : 0, machine_->pass()};
      return merged;
    });
  }
  if (RegisterFile* f = ioh_registers(i, 16, 0)) {
    const bool capable = configured_.speed.ioh_capable_of(i);
    f->on_read(0xC0, [capable](Access&, u32 stored) {
      return (stored & ~kCapabilityBit) | (capable ? kCapabilityBit : 0);
    });
  }
  if (RegisterFile* f = ioh_registers(i, 20, 0)) {
    // Bits 1-0 report the latched speed code; the other bits keep their stored value.
    f->on_read(0x9C, [this](Access&, u32 stored) { return (stored & ~3u) | u32(speed_); });
  }
}

}  // namespace sim
