// What the program tells the image tool (volbake.exe) and what it makes of the answer: the
// command line of each medium, the firmware version they carry, and the message for each exit
// code. Free of Windows so that it can be tested natively; running the tool is ImageTool.h.
#pragma once

#include <cstddef>

// A command line for the image tool: 300 characters with the terminator. A line that does not
// fit ends the program after the "Buffer Overrun" box.
constexpr std::size_t kToolCommandLineSize = 300;
// The firmware version ("OEM Ver" in Version.txt): 19 characters and the terminator.
constexpr std::size_t kFirmwareVersionSize = 20;
// The message for an exit code the tool does not document.
constexpr std::size_t kToolErrorTextSize = 64;

// The program's own exit code for a tool that did not start (or whose code could not be read).
constexpr int kToolNotStarted = -1;

// Reads the firmware version from the version file (Version.txt in the program's folder unless
// a path is given); "Unknown" when it has none.
void ReadFirmwareVersion(char* version, const char* path = nullptr);

// The command lines, one per medium. version is the firmware version as read: the CD and the
// USB drive get it with every '.' turned into '_', the others unchanged; the tool's label takes
// 11 characters of it and the CD volume name 32. image is the image file to write.
void BuildCdCommandLine(char* commandLine, const char* version, const char* image);
void BuildHddCommandLine(char* commandLine, const char* version, const char* image);
void BuildDisketteCommandLine(char* commandLine, const char* version, const char* image);
void BuildFlashCommandLine(char* commandLine, const char* version, unsigned long totalSectors,
                           const char* image);
// One diskette of a set: the section "Disk<number>".
void BuildDiskSetCommandLine(char* commandLine, unsigned diskNumber, const char* version,
                             const char* image);

// The image tool takes each of its arguments (image path, version, names) between double
// quotes: a value with a '"' of its own would end the argument early and hand the rest to the
// tool as further arguments. Such values are refused before the tool runs.
bool ToolArgumentAllowed(const char* value);

// The version with every '.' turned into '_' (label holds kFirmwareVersionSize characters).
void VersionLabel(const char* version, char* label);

// The message for an exit code of the tool: a constant text for the documented codes (and -1),
// otherwise "Unknown error creating the media image. (<code>)" formatted into scratch
// (kToolErrorTextSize characters). Code 0 has no message (null).
const char* ImageToolErrorText(int code, char* scratch);
