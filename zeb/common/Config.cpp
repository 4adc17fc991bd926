/*
 * Reads settings from an INI-style text file. ConfigLookup scans the file line by line, splits
 * each line at its first '=' or ':', and matches the left side case-insensitively, exactly or by
 * prefix, inside an optional section. On a match it either copies the trimmed value into the
 * caller's buffer or hands the key tokens of the following lines to a callback. ReadDiagVersion
 * looks for a [DiagVersion] header and takes the next line as the version. Both open the file
 * through ConfigFile, which closes it on every return.
 */
#include "common/Config.h"

#include "common/Report.h"
#include "common/Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// fgets splits longer lines, and each piece is then parsed as a line of its own.
constexpr std::size_t kLineBufferSize = 8192;  // lines of up to 8191 characters
constexpr std::size_t kDiagLineSize = 256;     // diagnostics version files: 255 characters

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Drops the line break that fgets leaves (and a carriage return before it).
void StripLineBreak(char* line) {
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
}

// Trims in place: trailing blanks are overwritten with terminators, and the returned pointer lies
// inside text.
char* TrimBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  std::size_t n = std::strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) text[--n] = '\0';
  return text;
}

// Owns the FILE opened from the path and closes it on every return path. Copying is deleted so the
// file cannot be closed twice.
class ConfigFile {
 public:
  explicit ConfigFile(const char* path) : file_(std::fopen(path, "r")) {}
  ~ConfigFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace

bool ConfigLookup(const char* path, const char* section, const char* key, bool prefixMatch,
                  char* output, std::size_t outputSize, const ConfigLineCallback& lineCallback) {
  // A null section means the key may match anywhere from the first line on.
  bool inSection = section == nullptr;
  bool streaming = false;
  bool found = false;

  char* line = static_cast<char*>(std::malloc(kLineBufferSize));
  if (line == nullptr) {
    ReportLastError(ReportMode::Always, "Configuration buffer memory allocation", "Error");
    return false;
  }
  ConfigFile file(path);
  if (file.get() == nullptr) {
    char what[300];
    FORMAT_BOUNDED(what, sizeof what, false, "Opening %s", path);
    ReportLastError(ReportMode::VerboseOnly, what, "File Open Failed");
    std::free(line);
    return false;
  }

  while (std::fgets(line, kLineBufferSize, file.get()) != nullptr) {
    StripLineBreak(line);
    char* token = line;
    while (IsBlank(*token)) ++token;
    // For example, "  Speed = 8" gives the token "Speed", and separator points where '=' was. The
    // value " 8" starts one byte later and is trimmed to "8" when copied.
    char* separator = token + std::strcspn(token, "=:");
    const bool hasSeparator = *separator != '\0';
    *separator = '\0';
    std::size_t tokenLength = std::strlen(token);
    while (tokenLength > 0 && IsBlank(token[tokenLength - 1])) token[--tokenLength] = '\0';
    if (tokenLength == 0) continue;

    // In streaming mode each following line's token goes to the callback, skipping lines that
    // start with ';'. The token is only the text before any '=' or ':'. Streaming stops at a
    // section header or when the callback returns true.
    if (streaming) {
      if (token[0] == ';') continue;
      if (token[0] == '[') break;
      if (lineCallback(token)) break;
      continue;
    }
    // Section names are compared with the whole token, brackets included. Once inside a named
    // section, the next header ends the search.
    if (token[0] == '[' && inSection && section != nullptr) break;
    if (!inSection) {
      if (EqualsNoCase(token, section)) inSection = true;
      continue;
    }
    const bool match = prefixMatch ? StartsWithNoCase(token, key) : EqualsNoCase(token, key);
    if (!match) continue;
    found = true;
    if (output != nullptr) {
      // A key without a value: a later line with the same key may still give one.
      if (!hasSeparator || separator[1] == '\0') continue;
      CopyBounded(output, outputSize, TrimBlanks(separator + 1));
      break;
    }
    // Without an output buffer or a callback, the lookup only reports whether the key exists.
    if (!lineCallback) break;
    // Streaming begins with the line after the matched key.
    streaming = true;
  }

  std::free(line);
  return found;
}

void ReadDiagVersion(char* output, const char* path) {
  // The default is written first, so every early return leaves "Unknown".
  CopyBounded(output, kDiagVersionSize, "Unknown");
  ConfigFile file(path);
  if (file.get() == nullptr) return;
  char line[kDiagLineSize];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (line[0] == ';' || line[0] == '#') continue;
    const char* p = line;
    while (*p == ' ') ++p;
    // 13 is the length of "[DiagVersion]"; only spaces, not tabs, may come before it.
    if (std::strlen(p) < 13 || !StartsWithNoCase(p, "[DiagVersion]")) continue;
    char version[kDiagVersionSize];
    // The version is the line right after the header, cut by fgets to kDiagVersionSize - 1
    // characters. If the header is the last line, the output stays "Unknown".
    if (std::fgets(version, sizeof version, file.get()) == nullptr) return;
    // Control characters, blanks and every byte from 0x80 up end the version.
    std::size_t n = std::strlen(version);
    while (n > 0 && static_cast<signed char>(version[n - 1]) <= 0x20) version[--n] = '\0';
    CopyBounded(output, kDiagVersionSize, version);
    return;
  }
}
