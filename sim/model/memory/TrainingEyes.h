// The hidden truth behind a memory buffer's DDR training state machine: per
// DIMM the command clock window, per rank and data strobe the read centre
// and half-width, the write-levelling delay, the transmit centre and
// half-width and the receive-enable round trip, per DDR port the read
// latency the round trip is measured at. The state machine passes or fails
// a step and writes its results from this truth alone, never from what the
// firmware expects.
//
// Also the wiring the state machine follows: which lane-field class and
// which clock class serve a chip select, and which data strobes a DIMM has.
//
// Pure: no buffer state. Placement rules and description keys:
// sim/README.md, "Memory: buffers", "Training state machine".
#pragma once

#include <array>

#include "../Types.h"
#include "BufferDesc.h"

namespace sim {

constexpr int kTrainingStrobes = 18;
constexpr int kClockDelays = 128;  // command clock delay, circular

// What the buffer knows of the DIMMs on one DDR port (from their SPD).
struct PortDimms {
  std::array<bool, 2> present{};
  std::array<int, 2> ranks{};
  std::array<bool, 2> x4{};
  std::array<bool, 2> ecc{};
  int slots_in_use() const { return present[0] + present[1]; }
  bool quad_rank() const { return (present[0] && ranks[0] == 4) || (present[1] && ranks[1] == 4); }
};

// The lane-field class (0-3) whose pad fields carry the data strobes of
// chip select slot * 4 + rank; the same rule as the board's rank mapping.
int lane_class(const PortDimms& port, int slot, int rank);
// The clock class of the chip select, as DDR port 0 names the classes (the
// clock delay field of port 1 is that of class 3 - this).
int clock_class(const PortDimms& port, int slot, int rank);
// The clock class whose field a port really uses for the chip select.
int clock_field_class(int ddr, const PortDimms& port, int slot, int rank);
// Whether a DIMM has data strobe n: 18 strobes on x4 devices, 9 otherwise;
// strobes 8 and 17 only with ECC.
bool has_strobe(bool x4, bool ecc, int strobe);

struct CommandWindow {
  int start = 0;  // first passing clock delay
  int width = 0;  // passing delays from start, mod 128
  bool contains(int delay) const { return ((delay - start) % kClockDelays + kClockDelays) % kClockDelays < width; }
  int centre() const { return (start + width / 2) % kClockDelays; }
};

struct StrobeEye {
  int rc = 0;  // read DQ/DQS centre
  int rh = 0;  // read half-width
  int wl = 0;  // write-levelling delay, 128 units per clock
  int tc = 0;  // transmit DQ centre, relative to wl
  int th = 0;  // transmit half-width
  int rt = 0;  // receive-enable round trip at read latency l0
};

struct TrainingEyes {
  std::array<CommandWindow, 4> cmd{};                             // ddr * 2 + slot
  std::array<std::array<StrobeEye, kTrainingStrobes>, 16> rank{};  // ddr * 8 + slot * 4 + rank
  // Read latency per port the round trips are measured at; 0: that of the
  // frequency in force (placement "inside").
  std::array<int, 2> l0{};
};

// The eyes of one buffer (index (socket * 2 + branch) * 2 + channel): the
// description's placement and seed, then its overrides. Every chip select
// gets eyes, present or not.
TrainingEyes place_training_eyes(const BufferDesc& desc, int buffer_index);

// The read latency of a port's round trips with the SMI frequency byte in
// force (0x92: DDR3-800 runs at 5, every other at 4, when l0 follows it).
int eye_latency(const TrainingEyes& eyes, int ddr, u8 smi_frequency_byte);

// Write levelling: the delay the state machine reports from the firmware's
// guess, the one equal to wl modulo a clock in [guess - 64, guess + 64).
int write_level_result(int wl, int guess);

// A draw of the eyes' seed: a value in [lo, hi], the same for the same
// arguments.
int eye_draw(u64 seed, u64 what, int lo, int hi);

}  // namespace sim
