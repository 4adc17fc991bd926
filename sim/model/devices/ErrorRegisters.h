// Error and status registers of the processors' uncores and the IOHs.
//
// Values from the description ("errors" of a socket, "ioh_errors" of the
// fabric) sit in their registers from power-on, as if the errors had been
// latched before the full pass; a warm reset keeps them (and whatever the
// firmware left).
//
// Status registers that the firmware clears by writing back the value it
// read are write-1-to-clear: router port +0x8C of every port, P-box
// function 0 register 0x90 of every P-box, and the IOH link error registers
// 0x230 / 0x2B0 (device 20 function 2). A 32-bit write clears the bits
// written as 1 and leaves the others. Every other error register is plain
// storage: "clearing" one is writing 0 to it.
#pragma once

#include <vector>

#include "../Device.h"
#include "../Types.h"

namespace sim {

class RegisterFile;

class ErrorRegisters : public Device {
 public:
  const char* name() const override { return "error registers"; }
  void attach(Machine& machine) override;
  void reset(ResetKind) override {}  // the register files keep or reload the values

  // Uncore offsets of a socket's write-1-to-clear status registers.
  static std::vector<u16> cpu_clear_on_one();
  // Device 20 function 2 offsets of an IOH's.
  static std::vector<u16> ioh_clear_on_one();
};

}  // namespace sim
