// What the description says about link speed and training: per processor
// the ratios its links can run and the hidden clock ratio; the platform's
// power-on speed; per link degraded lanes, training words that disagree,
// links that need retrains, and faults of the speed strap.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "../Types.h"

namespace sim {

// Per link ("training" of a fabric link).
struct LinkTrainingFaults {
  u32 lanes[2] = {0xFFFFF, 0xFFFFF};  // lane status (bits 19-0) at each end; all ones = healthy
  // The IOH end's training words differ from the CPU end's until this many
  // retrains since the last reset; -1: they never agree.
  int mismatch_retrains = 0;
  // The link trains (state 6) only after this many retrains since the last reset.
  int flaky_retrains = 0;
  bool not_operational = false;  // P-box 0x80 bit 26 stays clear
};

// Platform-wide ("speed" in the fabric).
struct LinkSpeedDesc {
  int power_on_code = 0;                 // speed code in effect after power-on (0-2)
  std::map<int, int> max_ratio;          // per socket, P-box f0 0x50 bits 30-24; default 24
  std::map<int, int> clock_ratio;        // per socket, hidden x; default 16
  std::map<int, bool> capable;           // per socket, 0x8040 bit 11; default true
  std::map<int, bool> ioh_capable;       // per IOH, device 16 function 0 0xC0 bit 11; default true
  Nanos retrain_ns = 150 * 1000;         // time a retrain takes
  // faults
  bool strap_not_latched = false;        // resets never take the strapped speed
  bool latch_every_reset = false;        // every reset latches (not only 0x0E / 0x06 with GPIO 56 low)

  int max_ratio_of(int socket) const;
  int clock_ratio_of(int socket) const;
  bool capable_of(int socket) const;
  bool ioh_capable_of(int ioh) const;
};

constexpr int link_ratio_of_code(int code) { return code == 0 ? 18 : code == 1 ? 22 : code == 2 ? 24 : 0; }
constexpr int speed_code_of_ratio(int ratio) { return ratio == 18 ? 0 : ratio == 22 ? 1 : ratio == 24 ? 2 : -1; }

// Both throw PlatformError naming the file and the entry.
LinkSpeedDesc parse_link_speed(const nlohmann::json& j, const std::string& source, const std::string& where);
LinkTrainingFaults parse_link_training(const nlohmann::json& j, const std::string& source, const std::string& where);

}  // namespace sim
