#include "TrainingEyes.h"

namespace sim {

namespace {

u64 mix(u64 x) {  // splitmix64 finaliser: a counter-based, seeded draw
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// What a draw is for: the quantity, the buffer, the place.
enum Quantity : u64 { kCmdWidth = 1, kCmdCentre, kRc, kRh, kWlBase, kWlRank, kTc, kTh, kRtLow, kRtHigh, kRt, kL0 };
u64 what(Quantity q, int buffer, int ddr = 0, int slot = 0, int rank = 0, int strobe = 0) {
  return u64(q) << 40 | u64(buffer) << 24 | u64(ddr) << 16 | u64(slot) << 12 | u64(rank) << 8 | u64(strobe);
}

// The "inside" command window: delays 100-127 and 0-27, which holds every
// delay the firmware's pad defaults and resets leave (100, 127, 0).
constexpr CommandWindow kInsideWindow{100, 56};

}  // namespace

int eye_draw(u64 seed, u64 w, int lo, int hi) {
  if (hi <= lo) return lo;
  return lo + static_cast<int>(mix(mix(seed) ^ w) % u64(hi - lo + 1));
}

int lane_class(const PortDimms& port, int slot, int rank) {
  if (port.quad_rank()) return port.slots_in_use() == 1 ? rank : (slot * 2 | rank >> 1);
  return rank | slot * 2;
}

int clock_class(const PortDimms& port, int slot, int rank) {
  if (port.quad_rank() && port.x4[slot & 1]) return slot | (rank & 2);
  return slot;
}

int clock_field_class(int ddr, const PortDimms& port, int slot, int rank) {
  const int c = clock_class(port, slot, rank);
  return ddr == 1 ? 3 - c : c;
}

bool has_strobe(bool x4, bool ecc, int strobe) {
  if (strobe < 0 || strobe >= (x4 ? 18 : 9)) return false;
  return ecc || (strobe != 8 && strobe != 17);
}

TrainingEyes place_training_eyes(const BufferDesc& desc, int buffer) {
  TrainingEyes e;
  const u64 seed = desc.eyes_seed;
  const bool inside = desc.eyes == EyePlacement::Inside;
  const EyeOverrides& o = desc.eye_overrides;
  for (int ddr = 0; ddr < 2; ++ddr) {
    e.l0[ddr] = inside ? 0 : eye_draw(seed, what(kL0, buffer, ddr), 3, 6);
    if (o.l0[ddr]) e.l0[ddr] = *o.l0[ddr];
    for (int slot = 0; slot < 2; ++slot) {
      const int d = ddr * 2 + slot;
      CommandWindow w = kInsideWindow;
      if (!inside) {
        w.width = eye_draw(seed, what(kCmdWidth, buffer, ddr, slot), 40, 70);
        const int centre = eye_draw(seed, what(kCmdCentre, buffer, ddr, slot), 0, kClockDelays - 1);
        w.start = (centre - w.width / 2 + kClockDelays) % kClockDelays;
      }
      if (o.cmd_start[d]) w.start = *o.cmd_start[d];
      if (o.cmd_width[d]) w.width = *o.cmd_width[d];
      e.cmd[d] = w;
      for (int rank = 0; rank < 4; ++rank) {
        const int r = ddr * 8 + slot * 4 + rank;
        // The round trips of a rank spread over its strobes so that exactly
        // one read latency puts every one of them between 100 and 400: one
        // strobe at or below 228, one at or above 272.
        const int rt_low = eye_draw(seed, what(kRtLow, buffer, ddr, slot, rank), 180, 228);
        const int rt_high = eye_draw(seed, what(kRtHigh, buffer, ddr, slot, rank), 272, 300);
        for (int s = 0; s < kTrainingStrobes; ++s) {
          StrobeEye& x = e.rank[r][s];
          x.rc = inside ? eye_draw(seed, what(kRc, buffer, ddr, slot, rank, s), 24, 40)
                        : eye_draw(seed, what(kRc, buffer, ddr, slot, rank, s), 16, 48);
          x.rh = eye_draw(seed, what(kRh, buffer, ddr, slot, rank, s), 12, 25);
          // Write levelling: a base per DIMM and strobe, the ranks of the
          // DIMM within a few units of it (they share the fly-by route).
          const int base = inside ? eye_draw(seed, what(kWlBase, buffer, ddr, slot, 0, s), 118, 129)
                                  : eye_draw(seed, what(kWlBase, buffer, ddr, slot, 0, s), 0, 492);
          x.wl = base + eye_draw(seed, what(kWlRank, buffer, ddr, slot, rank, s), 0, inside ? 4 : 8);
          x.tc = eye_draw(seed, what(kTc, buffer, ddr, slot, rank, s), 24, 40);
          x.th = eye_draw(seed, what(kTh, buffer, ddr, slot, rank, s), 12, 25);
          x.rt = s == 0 ? rt_low : s == 1 ? rt_high : eye_draw(seed, what(kRt, buffer, ddr, slot, rank, s), rt_low, rt_high);
          const RankEyeOverride& ro = o.rank[r];
          if (ro.rc) x.rc = (*ro.rc)[s];
          if (ro.rh) x.rh = (*ro.rh)[s];
          if (ro.wl) x.wl = (*ro.wl)[s];
          if (ro.tc) x.tc = (*ro.tc)[s];
          if (ro.th) x.th = (*ro.th)[s];
          if (ro.rt) x.rt = (*ro.rt)[s];
        }
      }
    }
  }
  return e;
}

int eye_latency(const TrainingEyes& eyes, int ddr, u8 smi_frequency_byte) {
  if (eyes.l0[ddr]) return eyes.l0[ddr];
  return smi_frequency_byte == 0x92 ? 5 : 4;
}

int write_level_result(int wl, int guess) {
  const int low = guess - 64;
  return low + ((wl - low) % 128 + 128) % 128;
}

}  // namespace sim
