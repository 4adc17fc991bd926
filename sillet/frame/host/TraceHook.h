// Host build only: the memory stage's trace channel emits nothing on the
// image. A simulator may install a hook here to see those lines; with no
// hook (the default) the host build is as silent as the image.
#pragma once

#include "../TraceLevels.h"
#include "../Types.h"

namespace sillet {

// Called with each formatted trace line (without changes to its line feeds).
using TraceHook = void (*)(void* context, u32 level, const char* text);

// Installs the hook (null removes it). Not thread-safe: set it before
// firmware runs. The context is handed back on every call. Only lines
// whose level has a bit in `levels` are formatted and handed over.
void SetTraceHook(TraceHook hook, void* context, u32 levels = TRACE_ALL_LEVELS);

}  // namespace sillet
