// The block operations the compiler may call for copies and clears of
// structures. The image links no library, so it supplies them itself,
// written with string instructions so the compiler cannot turn them back
// into calls to themselves.
#include "frame/Types.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  void* edi = destination;
  const void* esi = source;
  asm volatile("rep movsb" : "+D"(edi), "+S"(esi), "+c"(length) : : "memory");
  return destination;
}

void* memset(void* destination, int value, size_t length) {
  void* edi = destination;
  asm volatile("rep stosb" : "+D"(edi), "+c"(length) : "a"(value) : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  if (length == 0 || destination == source) return destination;
  const auto d = reinterpret_cast<uintptr_t>(destination);
  const auto s = reinterpret_cast<uintptr_t>(source);
  if (d < s || d >= s + length) return memcpy(destination, source, length);
  // Overlap with the destination above the source: copy backwards.
  void* edi = static_cast<char*>(destination) + length - 1;
  const void* esi = static_cast<const char*>(source) + length - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(edi), "+S"(esi), "+c"(length) : : "memory");
  return destination;
}

int memcmp(const void* left, const void* right, size_t length) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
