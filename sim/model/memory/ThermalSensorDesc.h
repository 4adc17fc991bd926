// The hidden thermal truth of a platform's memory: the air the DIMMs sit
// in and what their thermal sensors report ("memory.thermal" of a platform
// description; schema in sim/README.md, "Memory: DIMM thermal sensors").
// The firmware never sees these numbers: it estimates the same quantities
// from its own settings, and the checks compare the two.
#pragma once

#include "../Types.h"

namespace sim {

struct ThermalTruth {
  int inlet_c = 25;              // air at the system inlet, degrees C
  int preheat_c = 8;             // heating of that air before it reaches the DIMMs
  u16 air_flow = 1000;           // air flow over the DIMMs (the platform setting's unit)
  u16 altitude = 1500;           // metres
  u16 dimm_pitch = 475;          // slot pitch (the platform setting's unit)
  int dimm_rise_c = 10;          // a DIMM's sensor above its local ambient
  u16 sensor_capability = 0x0003;  // MTS register 0: bit 0 alarms, bit 1 accurate over the active range

  // The local ambient around the DIMMs, in 1/16 degree C.
  int ambient_16ths() const { return (inlet_c + preheat_c) * 16; }
  // What every sensor's temperature register holds, in 1/16 degree C.
  int sensor_16ths() const { return ambient_16ths() + dimm_rise_c * 16; }
};

}  // namespace sim
