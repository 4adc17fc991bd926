/*
 * Works out default image file names and file name parts from plain strings, using no Windows
 * calls.
 */
#include "media/ImageName.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EndsWithSeparator(const char* s) {
  const std::size_t n = std::strlen(s);
  return n > 0 && IsSeparator(s[n - 1]);
}

}  // namespace

const char* FileNamePart(const char* path) {
  const char* name = path;
  // A leading drive colon also ends the folder, so "C:a.iso" gives "a.iso".
  if (path[0] != '\0' && path[1] == ':') name = path + 2;
  for (const char* p = name; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return name;
}

void DefaultImageFileName(const char* value, const char* currentFolder, const char* fallbackName,
                          char* out) {
  const bool hasDrive = value[0] != '\0' && value[1] == ':';
  const char* folder = hasDrive ? value + 2 : value;
  const char* nameAndExtension = FileNamePart(value);
  const char* dot = std::strrchr(nameAndExtension, '.');
  // A name that is only an extension counts as empty: ".iso" has its dot at the start, and
  // "images\" has no name at all; both give the current folder and fallbackName.
  const bool emptyName = dot == nameAndExtension || nameAndExtension[0] == '\0';

  if (emptyName) {
    if (currentFolder == nullptr) {
      std::snprintf(out, kImageFileNameSize, "%s", fallbackName);
    } else {
      std::snprintf(out, kImageFileNameSize, "%s%s%s", currentFolder,
                    EndsWithSeparator(currentFolder) ? "" : "\\", fallbackName);
    }
  } else if (!hasDrive && !IsSeparator(folder[0])) {
    if (currentFolder == nullptr) {
      std::snprintf(out, kImageFileNameSize, "%s", value);
    } else {
      const bool joined = EndsWithSeparator(currentFolder) || IsSeparator(value[0]);
      std::snprintf(out, kImageFileNameSize, "%s%s%s", currentFolder, joined ? "" : "\\", value);
    }
  } else {
    std::snprintf(out, kImageFileNameSize, "%s", value);
  }
}
