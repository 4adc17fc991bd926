// The splash screen of the first mode-0 entry after power-on, and the VGA
// and platform ports it shares with the error screen.
#pragma once

#include "Types.h"

namespace sillet {

// VGA registers.
constexpr u16 VGA_ATTRIBUTE = 0x3C0;
constexpr u16 VGA_MISC_OUTPUT = 0x3C2;
constexpr u16 VGA_SEQUENCER_INDEX = 0x3C4;
constexpr u16 VGA_SEQUENCER_DATA = 0x3C5;
constexpr u16 VGA_DAC_READ_INDEX = 0x3C7;
constexpr u16 VGA_DAC_WRITE_INDEX = 0x3C8;
constexpr u16 VGA_DAC_DATA = 0x3C9;
constexpr u16 VGA_GRAPHICS_INDEX = 0x3CE;
constexpr u16 VGA_GRAPHICS_DATA = 0x3CF;
constexpr u16 VGA_CRTC_INDEX = 0x3D4;
constexpr u16 VGA_CRTC_DATA = 0x3D5;
constexpr u16 VGA_INPUT_STATUS = 0x3DA;

// CMOS RAM and the platform register pair.
constexpr u16 CMOS_INDEX = 0x70;
constexpr u16 CMOS_DATA = 0x71;
constexpr u8 CMOS_SPLASH_BYTE = 0x7B;       // bit 0 clear: splash character set in use
constexpr u16 PLATFORM_INDEX_PORT = 0xE0;
constexpr u16 PLATFORM_DATA_PORT = 0xE4;
constexpr u16 PLATFORM_SPLASH_REGISTER = 0x10;
constexpr u8 PLATFORM_SPLASH_SHOWN = 1u << 1;  // set until power is lost

constexpr u8 SPLASH_TEXT_ROW = 20;
constexpr u8 LOGO_ROWS = 8;
constexpr u8 LOGO_COLUMNS = 45;
constexpr u8 LOGO_COLUMN = 17;
constexpr u8 LOGO_FIRST_ROW = 6;
constexpr u8 LOGO_ATTRIBUTE = 0x09;        // intensity bit: font map 2
constexpr u8 LOGO_PALETTE_ENTRY = 57;
constexpr u8 VENDOR_LINE_COLUMN = 28;
constexpr u8 VENDOR_LINE_ROW = 15;
constexpr const char SPLASH_TEXT[] = "Configuring Memory. Please Wait...";

// SplashFlag: true when the splash character set is in use (CMOS 0x7B bit 0 clear).
bool SplashFlag();

// Shown once per power-on: video set-up, logo and the waiting line.
void SplashScreen();
void ShowLogo();
void ShowCenteredLine(const char* text);

// Legacy text-mode video without an option ROM. Returns 0, or the failing
// step's result: 1 a path element of the wrong kind, 2 misaligned window or
// bad table or font, 3 window exhausted, 4 unsupported processor.
u32 VideoSetup();

}  // namespace sillet
