/*
 * Builds a ThermalTruth from a JSON object, checked with only_keys against its seven keys. Absent
 * keys keep the struct's defaults. Degree keys are read with a bound of 120 and word keys with
 * 0xFFFF.
 */
#include "ThermalSensorParse.h"

#include "../DescReader.h"

namespace sim {

ThermalTruth parse_thermal_truth(const nlohmann::json& j, const std::string& source, const std::string& where) {
  DescReader r(source);
  r.only_keys(j, where,
              {"inlet_c", "preheat_c", "air_flow", "altitude", "dimm_pitch", "dimm_rise_c", "sensor_capability"});
  ThermalTruth t;
  auto degrees = [&](const char* key, int& out) {
    if (j.contains(key)) out = static_cast<int>(r.number(j[key], where + "." + key, 120));
  };
  degrees("inlet_c", t.inlet_c);
  degrees("preheat_c", t.preheat_c);
  degrees("dimm_rise_c", t.dimm_rise_c);
  // This check runs once the three degree keys are read. The sensor register keeps 13 bits with
  // bit 12 as sign, so 0x0FFF is the highest positive reading; the defaults give (25 + 8 + 10) *
  // 16 = 688.
  if (t.sensor_16ths() > 0x0FFF)
    r.fail(where, "the sensors would read above 255 degrees C (inlet_c + preheat_c + dimm_rise_c)");
  auto word = [&](const char* key, u16& out) {
    if (j.contains(key)) out = static_cast<u16>(r.number(j[key], where + "." + key, 0xFFFF));
  };
  word("air_flow", t.air_flow);
  word("altitude", t.altitude);
  word("dimm_pitch", t.dimm_pitch);
  word("sensor_capability", t.sensor_capability);
  return t;
}

}  // namespace sim
