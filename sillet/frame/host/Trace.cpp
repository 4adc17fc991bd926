/*
 * Holds the installed trace hook, its context and level mask. TraceMessageArgs formats only lines
 * whose level shares a bit with the mask, into a 1024-byte stack buffer, then hands them to the
 * hook.
 */
#include "TraceHook.h"

#include "../Print.h"

namespace sillet {

namespace {
TraceHook activeHook = nullptr;
void* activeContext = nullptr;
u32 activeLevels = 0;
constexpr u32 TRACE_LINE_CAPACITY = 1024;
}  // namespace

void SetTraceHook(TraceHook hook, void* context, u32 levels) {
  activeHook = hook;
  activeContext = context;
  // With no hook the mask drops to zero, so TraceHookActive stays false and a null hook is never
  // called.
  activeLevels = hook != nullptr ? levels : 0;
}

bool TraceHookActive(u32 level) { return (level & activeLevels) != 0; }

void TraceMessageArgs(u32 level, const char* format, const u32* args, u32 argCount) {
  if (!TraceHookActive(level)) return;
  char line[TRACE_LINE_CAPACITY] = {};
  FormatTarget target = {FormatSink::Buffer, 0, line, TRACE_LINE_CAPACITY};
  FormatMessage(target, format, args, argCount);
  activeHook(activeContext, level, line);
}

}  // namespace sillet
