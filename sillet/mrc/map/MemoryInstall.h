// The memory install step: once every socket has initialised its
// branches, the boot processor turns the discovery list into the node
// memory map, groups each branch's DIMM rows into mappers, interleaves the
// nodes and programs the address decoders of every socket.
#pragma once

#include "../../frame/Types.h"
#include "../../platform/DiscoveryList.h"
#include "../../platform/MemSetup.h"
#include "../Host.h"
#include "SystemMemory.h"

namespace sillet {

// map must be zero-filled. Returns 0.
u32 FbdMemoryInstall(Host& host, SystemMemory& map, MemSetup& setup);

}  // namespace sillet
