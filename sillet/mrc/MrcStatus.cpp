#include "MrcStatus.h"

namespace sillet {

namespace {

// Report texts of 0x4000 + index; nullptr where a code prints nothing.
constexpr const char* kFailureTexts[] = {
    "General Failure",                            // 0x4000
    "SMI Link training Failure",                  // 0x4001
    "Membist Failure",                            // 0x4002
    "Membist timeout Failure",                    // 0x4003
    "Membist ECC Failure",                        // 0x4004
    "Rank not found Failure",                     // 0x4005
    "ICH SMBUS Acquire Failure",                  // 0x4006
    "SMBUS read Failure",                         // 0x4007
    "SMBUS write Failure",                        // 0x4008
    "SMBUS read timeout Failure",                 // 0x4009
    "SMBUS write timeout Failure",                // 0x400A
    "AMB not compatible Failure",                 // 0x400B
    "AMB SMBUS Read Failure",                     // 0x400C
    "AMB SMBUS Write Failure",                    // 0x400D
    "AMB Inband Config Read Failure",             // 0x400E
    "AMB Inband Config Write Failure",            // 0x400F
    "AMB Inband Config Timeout Failure",          // 0x4010
    "Clock Ratio not found",                      // 0x4011
    " Initialization Invalid Failure",            // 0x4012
    "MRC Structure Failure",                      // 0x4013
    "LAI Expander Failure",                       // 0x4014
    "Memory Init incomplete",                     // 0x4015
    "No Memory found",                            // 0x4016
    "Memory Riser not present or power fault",    // 0x4017
    "DCAL Command Failure",                       // 0x4018
    "Invalid Dimm",                               // 0x4019
    "DDR training Failure",                       // 0x401A
    "DDR training Channel Disable",               // 0x401B
    nullptr,                                      // 0x401C: fatal only
    "DDR Padscan Failure",                        // 0x401D
    "Fast Reset Glitch",                          // 0x401E
    "Memory test Failure",                        // 0x401F
    "ICH Chipset config Failure",                 // 0x4020
    "No Dimm Found Failure",                      // 0x4021
    "Cmd2Data tuning failed",                     // 0x4022
};

constexpr u32 kFailureTextCount = sizeof(kFailureTexts) / sizeof(kFailureTexts[0]);
static_assert(kFailureTextCount == 0x23);

}  // namespace

const char* StatusText(MrcStatus status) {
  if (status == MRC_SUCCESS) return "Memory Found and initialized";
  if (status < MRC_GENERAL_FAILURE || status - MRC_GENERAL_FAILURE >= kFailureTextCount) {
    return nullptr;
  }
  return kFailureTexts[status - MRC_GENERAL_FAILURE];
}

}  // namespace sillet
