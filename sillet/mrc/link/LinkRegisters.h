// Registers of the SMI link layer: the processor side of the links (the
// branch's configuration device and controller block) and the memory
// buffer address words the link bring-up touches.
#pragma once

#include "../../frame/TraceLevels.h"
#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kTraceLink = TRACE_MRC;

// Configuration device, function 2 (link) and function 1 (per-lane settings).
inline constexpr u32 R2_LINK_TX_MASK = 0x60;       // bit 28 held clear through the pre-sequence
inline constexpr u32 R2_LINK_FAILOVER_CH0 = 0x7C;  // 13:0 NB lanes, 25:15 SB lanes, 26 clock
inline constexpr u32 R2_LINK_FAILOVER_CH1 = 0x80;
inline constexpr u32 R2_LINK_STATUS = 0x84;        // PboxFs2: bit 4 trained
inline constexpr u32 R2_LINK_STATE = 0x88;         // bits 3:0
inline constexpr u32 R2_LINK_9C = 0x9C;
inline constexpr u32 R1_LANE_SETTING = 0xC8;
inline constexpr u32 R0_LINK_90 = 0x90;

inline constexpr u32 kLinkStateDisableB = 1;
inline constexpr u32 kLinkStateCalibrate = 2;
inline constexpr u32 kLinkStateActive = 0xA;
inline constexpr u32 kLinkTrained = 1u << 4;

// Controller block: the in-band path.
inline constexpr u16 MC_INBAND_2894 = 0x2894;
inline constexpr u16 MC_INBAND_COMMAND = 0x2898;
inline constexpr u16 MC_INBAND_DATA = 0x289C;
inline constexpr u16 MC_INBAND_CONTROL = 0x28A0;   // bit 0 start/busy, bit 1 error
inline constexpr u16 MC_INBAND_READ_CH0 = 0x2A70;
inline constexpr u16 MC_INBAND_READ_CH1 = 0x2A74;
inline constexpr u16 MC_INBAND_VALID = 0x2A78;     // bit 0 read data valid
inline constexpr u16 MC_INBAND_2CFC = 0x2CFC;

// Controller block: link control and error logs.
inline constexpr u16 MC_LINK_CONTROL = 0x2CF8;     // bit 11 fast reset
inline constexpr u16 MC_REFRESH_CONTROL = 0x2AF4;
inline constexpr u16 MC_LINK_2CF0 = 0x2CF0;
inline constexpr u16 MC_LINK_2CEC = 0x2CEC;
inline constexpr u16 MC_LINK_2CF4 = 0x2CF4;
inline constexpr u16 MC_LINK_2840 = 0x2840;
inline constexpr u16 MC_LINK_2ACC = 0x2ACC;
inline constexpr u16 MC_LINK_2CB8 = 0x2CB8;
inline constexpr u16 MC_LINK_287C = 0x287C;
inline constexpr u16 MC_ERROR_2844 = 0x2844;
inline constexpr u16 MC_ERROR_2890 = 0x2890;
inline constexpr u16 MC_ERROR_2884 = 0x2884;
inline constexpr u16 MC_ERROR_2880 = 0x2880;
inline constexpr u16 MC_ERROR_2A58 = 0x2A58;

// Uncore: link requests and the branch failure bits.
inline constexpr u32 U_REQUEST_DEVICE = 0, U_REQUEST_FUNCTION = 4;
inline constexpr u32 U_REQUEST_TARGET = 0xBC, U_REQUEST_CODE = 0xC0;
inline constexpr u32 U_DOORBELL_DEVICE = 1, U_DOORBELL_FUNCTION = 0, U_DOORBELL = 0xA0;
inline constexpr u32 U_BRANCH_FAILURE = 0xC4;      // device 1 function 0: bit 16 + branch

// Machine-check status of each branch's controller.
inline constexpr u32 kMcStatusMsr[2] = {0x421, 0x425};
// The link's refresh timing: bits 12:5 take nRFC + 4.
inline constexpr u32 kLinkRefreshMsr[2] = {0x53, 0x54};

// Memory buffer address words used by the link bring-up.
inline constexpr u32 MB_SMI_FREQUENCY = 0x10001057;  // bit 7 applies the byte
inline constexpr u32 MB_70C4 = 0x400070C4;
inline constexpr u32 MB_70F8 = 0x400070F8;
inline constexpr u32 MB_SMI_TAP = 0x4000104C;
inline constexpr u32 MB_SMI_TAP_MASK = 0x20001046;
inline constexpr u32 MB_1056 = 0x10001056;
inline constexpr u32 MB_7050 = 0x10007050;
inline constexpr u32 MB_1068 = 0x40001068;
inline constexpr u32 MB_7048 = 0x40007048;
inline constexpr u32 MB_CMD2DATA = 0x100010E8;
inline constexpr u32 MB_7051 = 0x10007051;
inline constexpr u32 MB_70FC = 0x400070FC;
inline constexpr u32 MB_70C0 = 0x400070C0;
inline constexpr u32 MB_PORT_70D0 = 0x200070D0;
inline constexpr u32 MB_PORT_CAS = 0x1000307C;
inline constexpr u32 MB_1072 = 0x10001072;
inline constexpr u32 MB_LAI_STATUS = 0x1000105C;
inline constexpr u32 MB_50E4 = 0x400050E4;
inline constexpr u32 MB_PORT_70E8 = 0x400070E8;
inline constexpr u32 MB_108C = 0x4000108C;
inline constexpr u32 MB_108A = 0x2000108A;
inline constexpr u32 MB_107C = 0x2000107C;
inline constexpr u32 MB_1090 = 0x40001090;
inline constexpr u32 MB_1094 = 0x40001094;
inline constexpr u32 MB_1078 = 0x10001078;
inline constexpr u32 MB_7058 = 0x40007058;
inline constexpr u32 MB_HEALTH_SCRATCH = 0x400030F0;
// Misc pad scan chain over SMBus.
inline constexpr u32 MB_SCAN_ENABLE = 0x100070BC;
inline constexpr u32 MB_SCAN_COMMAND = 0x400070B8;   // 31 read, 30 write
inline constexpr u32 MB_SCAN_LO = 0x400070B0;
inline constexpr u32 MB_SCAN_HI = 0x400070B4;

}  // namespace sillet
