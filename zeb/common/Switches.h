// Application switches: set once from the command line at start-up, only read afterwards.
#pragma once

namespace switches {
inline bool verbose = false;  // verbose-only error boxes, truncation warnings, tool command lines
inline bool uptest = false;   // partition update: emulate the partition tool on C:\UP
inline bool updebug = false;  // partition update: keep before/after copies under C:\UPDEBUG
inline bool debug = false;    // partition update: partition tool verbose, its log appended to marl.log
}  // namespace switches

// Splits commandLine in place into tokens at blank, '-', '/', newline and tab and sets the switch
// named by each token (case-insensitive). Unknown tokens are ignored.
void ParseSwitches(char* commandLine);
