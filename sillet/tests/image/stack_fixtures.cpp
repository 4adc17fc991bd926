// Call graphs the stack-depth check must accept or refuse (one CASE_* per build).
#include "frame/Access.h"

using namespace sillet;

// noinline and a 64-byte volatile buffer give Leaf a stack frame of its own; masking with 63 keeps
// both indexes inside the buffer.
static u32 __attribute__((noinline)) Leaf(u32 x) {
  volatile u8 buffer[64];
  buffer[x & 63] = static_cast<u8>(x);
  return buffer[(x + 1) & 63];
}

#if defined(CASE_RECURSION)
u32 __attribute__((noinline)) Walk(u32 depth) {
  // Walk calls itself, so the call graph has a cycle and no fixed depth.
  return depth < 2 ? Leaf(depth) : Walk(depth - 1) + Walk(depth - 2);
}
#elif defined(CASE_INDIRECT)
using Routine = u32 (*)(u32);
u32 __attribute__((noinline)) Walk(u32 depth) {
  // The target comes through a volatile pointer at a fixed address, so the code cannot show which
  // function is called.
  Routine routine = *reinterpret_cast<Routine volatile*>(0x1000);
  return routine(depth);
}
#elif defined(CASE_LISTED_INDIRECT)
namespace probe {
using Routine = u32 (*)(u32);
u32 __attribute__((noinline)) Walk(u32 depth) {
  Routine routine = *reinterpret_cast<Routine volatile*>(0x1000);
  return routine(depth);
}
u32 __attribute__((noinline)) Target(u32 depth) { return Leaf(depth); }
}  // namespace probe
using probe::Walk;
#elif defined(CASE_DEEP)
u32 __attribute__((noinline)) Walk(u32 depth) {
  // One frame of about 200000 bytes.
  volatile u8 big[200000];
  big[depth % sizeof(big)] = 1;
  return big[(depth * 7) % sizeof(big)] + Leaf(depth);
}
#elif defined(CASE_CLEAN)
// Only direct calls to Leaf, so the depth is two frames.
u32 __attribute__((noinline)) Walk(u32 depth) { return Leaf(depth) + Leaf(depth + 1); }
#endif

extern "C" u32 StartupMain(u32 x) { return Walk(x); }
