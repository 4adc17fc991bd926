// Placeholders for the SMI link layer while it is being built: the links
// are taken as up and in-band access reaches nothing.
#include "../../frame/Print.h"
#include "SmiLink.h"

namespace sillet {

MrcStatus InitAmbPreFbdTraining(Host&) { return MRC_SUCCESS; }
MrcStatus StartFbdChannelTraining(Host&) { return MRC_SUCCESS; }
MrcStatus InitAmbPostFbdTraining(Host&) { return MRC_SUCCESS; }
MrcStatus ReadAmbCfgInband(Host&, u8, u8, u32, u32* out) {
  *out = 0;
  return MRC_SUCCESS;
}
MrcStatus WriteAmbCfgInband(Host&, u8, u8, u32, u32) { return MRC_SUCCESS; }
MrcStatus ModifyAmbCfgInband(Host&, u8, u8, u32, u32, u32 value, u32* written) {
  if (written) *written = value;
  return MRC_SUCCESS;
}
MrcStatus SmiLinkHealthTest(Host&) { return MRC_SUCCESS; }
MrcStatus InbandTransactionTest(Host&, u32) { return MRC_SUCCESS; }
void ResetErrorLogs(u8, u8) {}
MrcStatus FastResetRetrain(Host&) { return MRC_SUCCESS; }
void SmiLinkRequest(Host& host, u32 code) {
  TraceMessage(1, "MRC - SmiLinkRequest(%d) S%d.Br%d: not in this build\n", code, host.Socket, host.Branch);
}
bool BufferRevisionAtLeast(const HostDdrChannel&, u32, u8) { return true; }
MrcStatus PadScanMisc(Host&, u8) { return MRC_SUCCESS; }

}  // namespace sillet
