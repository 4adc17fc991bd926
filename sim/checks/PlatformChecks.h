// Truth checks of the board services after a boot: the memory voltage the
// board's regulators ran at (board register 10) against every installed
// DIMM's SPD truth and the processors of the description (T4), and the
// SPD bus and the platform semaphores (T16): no processor SMBus
// transaction while the BMC owned the bus, both semaphores free at the
// end, no release by a socket that did not hold one, no shared board
// register reached without the index/data semaphore. From registers and
// the model's record only. Each check returns what is wrong (empty: passed).
#pragma once

#include <string>
#include <vector>

namespace sim {

class Machine;

// T4. When board register 10 bit 3 (1.35 V) is set: every DIMM installed
// on every socket of the description is rated for 1.35 V (SPD byte 6 bit
// 1), every socket's processor is the later type (signature 0x206Fx), and
// no MB1 buffer has a rank initialised.
std::vector<std::string> check_memory_voltage(const Machine& m);

// T16.
std::vector<std::string> check_spd_bus_and_semaphores(const Machine& m);

// What the DIMMs allow, from the description alone: true when every
// installed DIMM of the described sockets is rated for 1.35 V (and there
// is at least one); `why` names the first that is not.
bool dimms_allow_low_voltage(const Machine& m, std::string* why = nullptr);

// Board register 10 bit 3.
bool board_runs_low_voltage(const Machine& m);

}  // namespace sim
