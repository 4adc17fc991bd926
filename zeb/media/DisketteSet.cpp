#include "media/DisketteSet.h"

#include "common/Config.h"

unsigned CountDiskettes(const char* configPath) {
  char header[] = "[Disk1]";
  unsigned count = 0;
  while (ConfigLookup(configPath, nullptr, header, false, nullptr, 0)) {
    ++count;
    ++header[5];  // after '9' comes ':', which no header line can hold before its ']'
  }
  return count;
}
