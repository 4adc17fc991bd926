/*
 * Builds the error screen on the VGA text console; QpiFatalStop logs the detail line, shows that
 * screen, signals the status port and halts.
 */
#include "Fatal.h"

#include "Access.h"
#include "Console.h"
#include "Print.h"
#include "Progress.h"
#include "Splash.h"

namespace sillet {

namespace {
constexpr u8 HALTED_PALETTE_ENTRY = 0x14;  // used by colour 6
constexpr u8 HALTED_ATTRIBUTE = 0x96;      // blinking colour 6 on blue
}  // namespace

void PrepareErrorScreen() {
  ConsoleClear();
  if (SplashFlag()) {
    // Sequencer clocking mode back to 9-dot characters.
    IoWrite8(VGA_SEQUENCER_INDEX, 1);
    IoWrite8(VGA_SEQUENCER_DATA, 0);
  }
}

void ShowSystemHalted() {
  // The DAC takes the entry index, then red, green and blue values, so every cell using this entry
  // changes colour too.
  IoWrite8(VGA_DAC_READ_INDEX, HALTED_PALETTE_ENTRY);
  IoWrite8(VGA_DAC_DATA, 63);
  IoWrite8(VGA_DAC_DATA, 63);
  IoWrite8(VGA_DAC_DATA, 21);
  ConsoleSetAttribute(HALTED_ATTRIBUTE);
  PrintConsoleMessage(SYSTEM_HALTED_TEXT);
}

void ShowErrorScreen(const char* message) {
  PrepareErrorScreen();
  // Passing the message through "%s" keeps any '%' in it from being read as a conversion.
  PrintConsoleMessage("%s", message);
  ShowSystemHalted();
}

void ReportNoMemory() { ShowErrorScreen(NO_MEMORY_TEXT); }

void QpiFatalStop(const char* source, u32 line, const char* condition) {
  PrintDebugMessage(QPI_DEBUG_LEVEL, FATAL_DETAIL_FORMAT, source, line, condition);
  ShowErrorScreen(QPI_ERROR_TEXT);
  StatusPortSignal(STAGE_QPI, STATUS_QPI_FAILURE);
  HaltForever();
}

}  // namespace sillet
