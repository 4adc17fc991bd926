// Status codes of the memory stage. Every memory-stage operation returns
// one of them; 0 is success. A branch record's Status holds one, and the
// status report prints its text.
#pragma once

#include "../frame/Types.h"

namespace sillet {

using MrcStatus = u32;

inline constexpr MrcStatus MRC_SUCCESS = 0x0000;
inline constexpr MrcStatus MRC_GENERAL_FAILURE = 0x4000;
inline constexpr MrcStatus MRC_SMI_LINK_FAILURE = 0x4001;
inline constexpr MrcStatus MRC_MEMBIST_FAILURE = 0x4002;
inline constexpr MrcStatus MRC_MEMBIST_TIMEOUT = 0x4003;
inline constexpr MrcStatus MRC_MEMBIST_ECC_FAILURE = 0x4004;
inline constexpr MrcStatus MRC_RANK_NOT_FOUND = 0x4005;
inline constexpr MrcStatus MRC_ICH_SMBUS_ACQUIRE = 0x4006;
inline constexpr MrcStatus MRC_SMBUS_READ_FAILURE = 0x4007;
inline constexpr MrcStatus MRC_SMBUS_WRITE_FAILURE = 0x4008;
inline constexpr MrcStatus MRC_SMBUS_READ_TIMEOUT = 0x4009;
inline constexpr MrcStatus MRC_SMBUS_WRITE_TIMEOUT = 0x400A;
inline constexpr MrcStatus MRC_AMB_NOT_COMPATIBLE = 0x400B;
inline constexpr MrcStatus MRC_AMB_SMBUS_READ = 0x400C;
inline constexpr MrcStatus MRC_AMB_SMBUS_WRITE = 0x400D;
inline constexpr MrcStatus MRC_AMB_INBAND_READ = 0x400E;
inline constexpr MrcStatus MRC_AMB_INBAND_WRITE = 0x400F;
inline constexpr MrcStatus MRC_AMB_INBAND_TIMEOUT = 0x4010;
inline constexpr MrcStatus MRC_CLOCK_RATIO_NOT_FOUND = 0x4011;
inline constexpr MrcStatus MRC_INVALID = 0x4012;
inline constexpr MrcStatus MRC_STRUCTURE_FAILURE = 0x4013;
inline constexpr MrcStatus MRC_LAI_EXPANDER_FAILURE = 0x4014;
inline constexpr MrcStatus MRC_INIT_INCOMPLETE = 0x4015;
inline constexpr MrcStatus MRC_NO_MEMORY = 0x4016;
inline constexpr MrcStatus MRC_RISER_FAULT = 0x4017;
inline constexpr MrcStatus MRC_DCAL_FAILURE = 0x4018;
inline constexpr MrcStatus MRC_INVALID_DIMM = 0x4019;
inline constexpr MrcStatus MRC_DDR_TRAINING_FAILURE = 0x401A;
inline constexpr MrcStatus MRC_DDR_CHANNEL_DISABLE = 0x401B;
inline constexpr MrcStatus MRC_NO_SBSP_ID = 0x401C;
inline constexpr MrcStatus MRC_PADSCAN_FAILURE = 0x401D;
inline constexpr MrcStatus MRC_FAST_RESET_GLITCH = 0x401E;
inline constexpr MrcStatus MRC_MEMORY_TEST_FAILURE = 0x401F;
inline constexpr MrcStatus MRC_ICH_CONFIG_FAILURE = 0x4020;
inline constexpr MrcStatus MRC_NO_DIMM_FOUND = 0x4021;
inline constexpr MrcStatus MRC_CMD2DATA_FAILURE = 0x4022;
// Internal codes that never reach a branch Status.
inline constexpr MrcStatus MRC_SMBUS_TRANSACTION = 0x4023;
inline constexpr MrcStatus MRC_TRAINING_RETRY = 0x4026;
inline constexpr MrcStatus MRC_TRAINING_RETRY_ALL = 0x4027;

// The report text of a status, or nullptr for a status without one.
const char* StatusText(MrcStatus status);

}  // namespace sillet
