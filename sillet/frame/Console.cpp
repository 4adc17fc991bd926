#include "Console.h"

#include "Access.h"

namespace sillet {

namespace {

constexpr u32 BLANK_CELL = CONSOLE_BLANK | (CONSOLE_DEFAULT_ATTRIBUTE << 8);
constexpr u32 BLANK_CELL_PAIR = BLANK_CELL | (BLANK_CELL << 16);

u32 ReadCursor() {
  u32 cursor = MemRead32(CONSOLE_CURSOR);
  // Video memory that no one has cleared yet can hold anything; never let
  // such a value point outside the page.
  return cursor < CONSOLE_PAGE_BYTES ? cursor : CONSOLE_LAST_ROW;
}

void WriteCursor(u32 cursor) { MemWrite32(CONSOLE_CURSOR, cursor); }

void BlankCells(u32 offset, u32 cells) {
  for (u32 i = 0; i < cells; i += 2) MemWrite32(CONSOLE_PAGE + offset + i * 2, BLANK_CELL_PAIR);
}

}  // namespace

u8 ConsolePutChar(u8 c) {
  u32 cursor = ReadCursor();
  if (c == '\n' || c == '\r') {
    cursor = (cursor + CONSOLE_ROW_BYTES) / CONSOLE_ROW_BYTES * CONSOLE_ROW_BYTES;
  } else {
    MemWrite8(CONSOLE_PAGE + cursor, c);
    MemWrite8(CONSOLE_PAGE + cursor + 1, MemRead8(CONSOLE_ATTRIBUTE));
    cursor += 2;
  }
  if (cursor >= CONSOLE_PAGE_BYTES) {
    ConsoleScroll();
    cursor = CONSOLE_LAST_ROW;
  }
  WriteCursor(cursor);
  return c;
}

void ConsoleScroll() {
  for (u32 offset = 0; offset < CONSOLE_LAST_ROW; offset += 4) {
    MemWrite32(CONSOLE_PAGE + offset, MemRead32(CONSOLE_PAGE + CONSOLE_ROW_BYTES + offset));
  }
  // The last row gets blanks; its attributes stay as they were.
  for (u32 offset = CONSOLE_LAST_ROW; offset < CONSOLE_PAGE_BYTES; offset += 2) {
    MemWrite8(CONSOLE_PAGE + offset, CONSOLE_BLANK);
  }
}

void ConsoleClear() {
  BlankCells(0, CONSOLE_COLUMNS * CONSOLE_ROWS);
  WriteCursor(0);
  ConsoleSetAttribute(CONSOLE_DEFAULT_ATTRIBUTE);
}

void ConsoleClearRow(u8 row) {
  // A row off the page would blank memory behind it; leave such calls alone.
  if (row >= CONSOLE_ROWS) return;
  u32 cursor = row * CONSOLE_ROW_BYTES;
  WriteCursor(cursor);
  BlankCells(cursor, CONSOLE_COLUMNS);
}

void ConsoleSetAttribute(u8 attribute) { MemWrite8(CONSOLE_ATTRIBUTE, attribute); }

u32 ConsoleSetCursor(u8 column, u8 row) {
  if (column >= CONSOLE_COLUMNS || row >= CONSOLE_ROWS) return 2;
  WriteCursor(column * 2u + row * CONSOLE_ROW_BYTES);
  return 0;
}

}  // namespace sillet
