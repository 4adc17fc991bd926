// The package configuration reader (zeb.cfg, Version.txt) and the diagnostics version reader.
//
// Syntax: INI-like text, read line by line (at most 8191 characters a line; longer lines are
// read as several). A line's first token runs up to the first '=', ':' or the end of the line,
// without leading or trailing blanks. A token beginning with '[' is a section header, named by
// the whole token. A key line is "key = value" or "key: value". Names compare without case.
#pragma once

#include <cstddef>
#include <functional>

// Called with each line token of a streamed section; returns true to stop.
using ConfigLineCallback = std::function<bool(const char* token)>;

// Looks up key under section (brackets included; nullptr = the whole file) in the file at path.
// prefixMatch: the key matches every token that begins with it. Three uses:
//  - value lookup (output given): copies the trimmed value, cut to outputSize, and stops; a key
//    without a value counts as found and the search goes on for a later line with a value;
//    the output is written only when a value is found;
//  - existence test (no output, no callback): true when the key (or a header given as the key
//    with no section) is present;
//  - section streaming (no output, callback): passes each following token, skipping comments
//    (';') and stopping at the next header or when the callback returns true.
// Returns whether the key was found.
bool ConfigLookup(const char* path, const char* section, const char* key, bool prefixMatch,
                  char* output, std::size_t outputSize,
                  const ConfigLineCallback& lineCallback = nullptr);

// The package configuration file and the firmware version file, in the program's folder.
inline constexpr const char* kConfigFile = "zeb.cfg";
inline constexpr const char* kVersionFile = "Version.txt";

// Reads the diagnostics version (the line after a "[DiagVersion]" line) into output (32 chars
// including the terminator); "Unknown" when the file or the line is missing.
constexpr std::size_t kDiagVersionSize = 32;
void ReadDiagVersion(char* output, const char* path);
