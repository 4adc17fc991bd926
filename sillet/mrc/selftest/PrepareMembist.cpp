/*
 * Readies one DDR channel's buffer for the self test with in-band configuration accesses over the
 * SMI link; each step runs only while the previous one succeeded.
 */
#include "../McRegisters.h"
#include "../link/SmiLink.h"
#include "SelfTest.h"

namespace sillet {

namespace {

constexpr u32 kMembistSetup = 0x40003074;   // bit 16: engine set-up
constexpr u32 kRefreshControl = 0x40003070;  // bit 15: auto-refresh
constexpr u32 kRefreshSpacing = 0x20002076;
constexpr u32 kRefreshSpacingValue = 0x1703;

}  // namespace

MrcStatus PrepareMembist(Host& host, u8 smi, u8 ddr) {
  // The buffer is addressed by the channel's ChannelId, not by the loop index ddr.
  const u8 id = host.Smi[smi].Ddr[ddr].ChannelId;
  u32 setup = 0;
  MrcStatus status = ReadAmbCfgInband(host, smi, id, kMembistSetup, &setup);
  // The set-up bit is written only when the read shows it clear, so an engine already set up costs
  // no write.
  if (status == MRC_SUCCESS && !(setup & Bit(16)))
    status = WriteAmbCfgInband(host, smi, id, kMembistSetup, setup | Bit(16));
  // Bit(15) is passed as both of the last two arguments, turning auto-refresh on.
  if (status == MRC_SUCCESS) status = ModifyAmbCfgInband(host, smi, id, kRefreshControl, Bit(15), Bit(15));
  if (status == MRC_SUCCESS) status = WriteAmbCfgInband(host, smi, id, kRefreshSpacing, kRefreshSpacingValue);
  return status;
}

}  // namespace sillet
