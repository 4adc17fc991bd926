// The two character sets loaded by VideoSetup: the text font (characters
// 32-122, map 0) and the logo's block characters (128-230, map 2). Both have
// 16 lines per character, one byte per line, most significant bit leftmost.
#pragma once

#include "Types.h"

namespace sillet {

constexpr u8 FONT_HEIGHT = 16;
constexpr u8 TEXT_FONT_FIRST = 32;
constexpr u8 TEXT_FONT_COUNT = 91;    // 32-122
constexpr u8 TEXT_FONT_MAP = 0;
constexpr u8 LOGO_FONT_FIRST = 128;
constexpr u8 LOGO_FONT_COUNT = 103;   // 128-230
constexpr u8 LOGO_FONT_MAP = 2;

const u8* TextFontData();   // TEXT_FONT_COUNT x FONT_HEIGHT bytes
const u8* LogoFontData();   // LOGO_FONT_COUNT x FONT_HEIGHT bytes

}  // namespace sillet
