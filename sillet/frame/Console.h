// The VGA text console: the 80 x 25 colour page at 0xB8000. Its state
// (cursor and attribute) lives in video memory right behind the page, so it
// works before system memory exists and survives between module entries.
#pragma once

#include "Types.h"

namespace sillet {

constexpr u32 CONSOLE_COLUMNS = 80;
constexpr u32 CONSOLE_ROWS = 25;
constexpr u32 CONSOLE_ROW_BYTES = CONSOLE_COLUMNS * 2;             // character, attribute
constexpr u32 CONSOLE_PAGE_BYTES = CONSOLE_ROWS * CONSOLE_ROW_BYTES;
constexpr u32 CONSOLE_LAST_ROW = (CONSOLE_ROWS - 1) * CONSOLE_ROW_BYTES;
constexpr PhysAddr CONSOLE_PAGE = 0xB8000;
constexpr PhysAddr CONSOLE_CURSOR = CONSOLE_PAGE + CONSOLE_PAGE_BYTES;  // u32 byte offset
constexpr PhysAddr CONSOLE_ATTRIBUTE = CONSOLE_CURSOR + 4;              // u8
constexpr u8 CONSOLE_BLANK = 0x20;
constexpr u8 CONSOLE_DEFAULT_ATTRIBUTE = 0x07;

static_assert(CONSOLE_PAGE_BYTES == 4000);
static_assert(CONSOLE_LAST_ROW == 3840);
static_assert(CONSOLE_CURSOR == 0xB8FA0);
static_assert(CONSOLE_ATTRIBUTE == 0xB8FA4);

// Returns c. LF and CR both move to the start of the next row; the page
// scrolls when the cursor leaves it.
u8 ConsolePutChar(u8 c);
void ConsoleScroll();
void ConsoleClear();
void ConsoleClearRow(u8 row);
void ConsoleSetAttribute(u8 attribute);
// Returns 2 and changes nothing when the position is off the page, else 0.
u32 ConsoleSetCursor(u8 column, u8 row);

}  // namespace sillet
