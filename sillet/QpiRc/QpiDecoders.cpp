// Placeholder bodies of the resource split and the decoders; replaced by
// the resource and decoder files.
#include "QpiRc/QpiStage.h"

namespace sillet {

void SplitIohResources(SocketData&, HostParm&) {}
void BuildSadTargetLists(const HostParm&, const SocketData&, SadTargetLists& lists) { lists = {}; }
void ProgramIolSadEntry(u8, u8, u32, u8, u32) {}
void ProgramSocketDecoders(u8, const SadTargetLists&, const HostParm&, const SocketData&) {}
void ProgramIohDecoders(const SadTargetLists&, const HostParm&, const SocketData&) {}

}  // namespace sillet
