#include "TraceHook.h"

#include "../Print.h"

namespace sillet {

namespace {
TraceHook activeHook = nullptr;
void* activeContext = nullptr;
constexpr u32 TRACE_LINE_CAPACITY = 1024;
}  // namespace

void SetTraceHook(TraceHook hook, void* context) {
  activeHook = hook;
  activeContext = context;
}

bool TraceHookActive() { return activeHook != nullptr; }

void TraceMessageArgs(u32 level, const char* format, const u32* args, u32 argCount) {
  if (activeHook == nullptr) return;
  char line[TRACE_LINE_CAPACITY] = {};
  FormatTarget target = {FormatSink::Buffer, 0, line, TRACE_LINE_CAPACITY};
  FormatMessage(target, format, args, argCount);
  activeHook(activeContext, level, line);
}

}  // namespace sillet
