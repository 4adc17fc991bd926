// Placeholder bodies of the resource split and the decoders; replaced by
// the resource and decoder files.
#include "QpiRc/QpiStage.h"

namespace sillet {

void SplitIohResources(SocketData&, HostParm&) {}
u32 SplitIohBuses(SocketData&, HostParm&) { return 0; }
void BuildSadTargetLists(const HostParm&, const SocketData&, SadTargetLists& lists) { lists = {}; }
void ProgramSocketDecoders(u8, const SadTargetLists&, const HostParm&, const SocketData&) {}
void ProgramIohDecoders(const SadTargetLists&, const HostParm&, const SocketData&) {}

}  // namespace sillet
