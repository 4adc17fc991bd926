// Small text helpers shared by the readers and dialogs (ASCII, case-insensitive compares).
#pragma once

#include <cstddef>

bool EqualsNoCase(const char* a, const char* b);
bool StartsWithNoCase(const char* text, const char* prefix);
// Copies src into dest of destSize bytes (terminator included), cutting it when too long.
void CopyBounded(char* dest, std::size_t destSize, const char* src);
