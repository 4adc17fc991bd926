/*
 * Draws the boot splash on the VGA text console at most once while a platform register bit stays
 * set: SplashScreen checks the bit, sets up video, clears the screen, draws the logo and a centred
 * line, then sets the bit. A CMOS bit chooses between the logo layout with centred text and plain
 * lines at the cursor. Logo art characters map to codes 128-131 of the logo font.
 */
#include "Splash.h"

#include "Access.h"
#include "Console.h"
#include "Print.h"

namespace sillet {

namespace {

// The logo, drawn with the block characters of the logo font (map 2):
// ' ' blank, '#' full block, '^' upper half, '_' lower half.
constexpr char kLogoArt[LOGO_ROWS][LOGO_COLUMNS + 1] = {
    "    _   _   _   _   _   _   _   _   _   _    ",
    "  ^#^^^#^^^#^^^#^^^#^^^#^^^#^^^#^^^#^^^#^^^  ",
    "  #                                       #  ",
    "  #   ###   #   #     #     ####  #####   #  ",
    "  #   #__   #   #     #     #__     #     #  ",
    "  #   __#   #   #___  #___  #___    #     #  ",
    "  _#___#___#___#___#___#___#___#___#___#___  ",
    "    ^   ^   ^   ^   ^   ^   ^   ^   ^   ^    ",
};

constexpr u8 LogoCode(char art) {
  switch (art) {
    case '#': return 129;
    case '^': return 130;
    case '_': return 131;
    // Any character other than the three marks draws the blank cell, code 128.
    default: return 128;
  }
}

// The vendor line: a web address with blanks between its characters.
constexpr const char kVendorLine[] = "w w w . e x a m p l e . c o m";

// Stops at limit, so text longer than the console measures as its full width and centres at column
// 0.
u32 TextLength(const char* text, u32 limit) {
  u32 length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

}  // namespace

bool SplashFlag() {
  IoWrite8(CMOS_INDEX, CMOS_SPLASH_BYTE);
  // Bit 0 clear means the splash is enabled.
  return (IoRead8(CMOS_DATA) & 0x01) == 0;
}

void ShowLogo() {
  if (!SplashFlag()) return;
  // 8-dot characters and character map A = 2 / B = 0.
  IoWrite8(VGA_SEQUENCER_INDEX, 1);
  IoWrite8(VGA_SEQUENCER_DATA, 1);
  IoWrite8(VGA_SEQUENCER_INDEX, 3);
  IoWrite8(VGA_SEQUENCER_DATA, 8);
  IoWrite8(VGA_DAC_READ_INDEX, LOGO_PALETTE_ENTRY);
  IoWrite8(VGA_DAC_DATA, 0);
  IoWrite8(VGA_DAC_DATA, 0);
  IoWrite8(VGA_DAC_DATA, 51);
  ConsoleSetAttribute(LOGO_ATTRIBUTE);
  for (u8 row = 0; row < LOGO_ROWS; ++row) {
    ConsoleSetCursor(LOGO_COLUMN, static_cast<u8>(LOGO_FIRST_ROW + row));
    for (u8 column = 0; column < LOGO_COLUMNS; ++column) ConsolePutChar(LogoCode(kLogoArt[row][column]));
  }
  ConsoleSetAttribute(CONSOLE_DEFAULT_ATTRIBUTE);
  ConsoleSetCursor(VENDOR_LINE_COLUMN, VENDOR_LINE_ROW);
  PrintConsoleMessage("%s", kVendorLine);
}

void ShowCenteredLine(const char* text) {
  if (SplashFlag()) {
    u32 length = TextLength(text, CONSOLE_COLUMNS);
    ConsoleClearRow(SPLASH_TEXT_ROW);
    // With width W and length L the cursor goes to (W - L) / 2, rounding down, so an odd leftover
    // column falls on the right; the length cap keeps W - L from wrapping.
    ConsoleSetCursor(static_cast<u8>((CONSOLE_COLUMNS - length) / 2), SPLASH_TEXT_ROW);
    ConsoleSetAttribute(CONSOLE_DEFAULT_ATTRIBUTE);
    PrintConsoleMessage("%s", text);
  } else {
    ConsoleSetAttribute(CONSOLE_DEFAULT_ATTRIBUTE);
    // Without the splash the line has no centring or row clear and ends with a newline.
    PrintConsoleMessage("%s\n", text);
  }
}

void SplashScreen() {
  IoWrite16(PLATFORM_INDEX_PORT, PLATFORM_SPLASH_REGISTER);
  u8 platform = IoRead8(PLATFORM_DATA_PORT);
  // Returns before touching video when the splash was already shown.
  if ((platform & PLATFORM_SPLASH_SHOWN) != 0) return;
  VideoSetup();  // the splash goes on whatever it reports
  ConsoleClear();
  ShowLogo();
  ShowCenteredLine(SPLASH_TEXT);
  // Writes the byte back with the shown bit set, so later calls return at the check above.
  IoWrite16(PLATFORM_DATA_PORT, static_cast<u16>(platform | PLATFORM_SPLASH_SHOWN));
}

}  // namespace sillet
