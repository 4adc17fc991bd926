/*
 * ASCII string helpers: equality and prefix tests that fold only A to Z, and a copy cut to fit its
 * buffer.
 */
#include "common/Text.h"

#include <cstring>

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // Equal only when both strings ended together, so "ab" against "abc" is false.
  return *a == *b;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || Lower(*text) != Lower(*prefix)) return false;
  }
  return true;
}

void CopyBounded(char* dest, std::size_t destSize, const char* src) {
  // A zero size writes nothing.
  if (destSize == 0) return;
  std::size_t n = std::strlen(src);
  if (n > destSize - 1) n = destSize - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}
