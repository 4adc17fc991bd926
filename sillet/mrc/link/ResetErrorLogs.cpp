// Clears the branch controller's error logs and its machine-check status;
// a branch not marked failed also gets its link error settings.
#include "../../frame/Access.h"
#include "../McRegisters.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

void ResetErrorLogs(u8 socket, u8 branch) {
  WriteMc(socket, branch, MC_ERROR_2844, 0x7FFFFF);
  WriteMc(socket, branch, MC_ERROR_2890, 0xFFFFFF);
  WriteMc(socket, branch, MC_ERROR_2884, 0x3FF);
  WriteMc(socket, branch, MC_ERROR_2880, 0x1FF);
  WriteMc(socket, branch, MC_ERROR_2A58, 6);
  constexpr u16 kCleared[] = {0x2CFC, 0x2CE4, 0x28A8, 0x2A50, 0x2A54, 0x2A5C,
                              0x2A60, 0x2A64, 0x2C94, 0x2C98, 0x2C9C, 0x2CA0};
  for (u16 reg : kCleared) WriteMc(socket, branch, reg, 0);
  WriteMsr(kMcStatusMsr[branch & 1], 0);
  const u32 failed = CsrRead32(socket, 0, 0, UncoreOffset(U_DOORBELL_DEVICE, 0, U_BRANCH_FAILURE));
  if (failed & Bit(16 + (branch & 1))) return;
  CsrWrite32(socket, 0, 0, BranchConfigOffset(branch, 0, R0_LINK_90), 0x78);
  const u16 r268 = BranchConfigOffset(branch, 2, R2_CLOCK_68);
  CsrWrite32(socket, 0, 0, r268, CsrRead32(socket, 0, 0, r268) | 0xF0000);
}

}  // namespace sillet
