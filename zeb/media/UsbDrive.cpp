/*
 * Turns a drive's details into its list text and its identity pieces. BuildUsbEntryText writes
 * each present piece through Append, which cuts the text at kUsbEntrySize instead of running past
 * it. UsbDescription reuses that builder with only the descriptor texts and keeps what follows "MB
 * - ", so an identity's description reads exactly like the tail of its entry. PhysicalDriveNumber
 * and FindUsbDrive are standalone lookups.
 */
#include "media/UsbDrive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kPhysicalDrive[] = "PhysicalDrive";

// Appends the formatted text, cutting it at the end of out.
template <typename... Args>
void Append(char* out, const char* format, Args... args) {
  const std::size_t used = std::strlen(out);
  // Nothing is appended once only the terminator fits; otherwise snprintf cuts the text to the
  // space left and still terminates it.
  if (used + 1 >= kUsbEntrySize) return;
  std::snprintf(out + used, kUsbEntrySize - used, format, args...);
}

void TrimTrailingBlanks(char* out) {
  std::size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
}

}  // namespace

void BuildUsbEntryText(const UsbEntryPieces& pieces, char* out) {
  out[0] = '\0';
  if (pieces.letter != 0) Append(out, "(%c:) ", pieces.letter);
  if (pieces.fileSystem != nullptr && pieces.label != nullptr) {
    Append(out, "[%s:%s] ", pieces.fileSystem, pieces.label);
  }
  // Decimal megabytes rounded to the nearest: 1,500,000 bytes gives (1,500,000 + 500,000) /
  // 1,000,000 = 2MB, while 1,499,999 gives 1MB.
  Append(out, "%lluMB - ",
         static_cast<unsigned long long>((pieces.capacity + 500000) / 1000000));
  if (pieces.vendor != nullptr) {
    Append(out, "%.8s", pieces.vendor);
    // Trimming after each text drops its blank padding, so the next piece's leading space is the
    // only gap between them.
    TrimTrailingBlanks(out);
  }
  if (pieces.product != nullptr) {
    Append(out, " %.16s", pieces.product);
    TrimTrailingBlanks(out);
  }
  if (pieces.revision != nullptr) {
    Append(out, " %.8s", pieces.revision);
    TrimTrailingBlanks(out);
  }
}

bool PhysicalDriveNumber(const char* dosName, unsigned long* number) {
  const std::size_t prefix = sizeof kPhysicalDrive - 1;
  if (std::strncmp(dosName, kPhysicalDrive, prefix) != 0) return false;
  const char* digits = dosName + prefix;
  // A digit must follow the prefix because strtoul alone would accept leading blanks or a sign;
  // the end check below rejects anything after the number, as in "PhysicalDrive3a".
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(digits, &end, 10);
  if (*end != '\0') return false;
  *number = n;
  return true;
}

std::string UsbDescription(const char* vendor, const char* product, const char* revision) {
  // The entry's own rules, without the volume and size pieces.
  UsbEntryPieces pieces;
  pieces.vendor = vendor;
  pieces.product = product;
  pieces.revision = revision;
  char text[kUsbEntrySize];
  BuildUsbEntryText(pieces, text);
  // With capacity 0 the text starts "0MB - "; everything after those five characters is the
  // descriptor part, which is empty when all three texts are null.
  const char* dash = std::strstr(text, "MB - ");
  return dash != nullptr ? std::string(dash + 5) : std::string(text);
}

int FindUsbDrive(const std::vector<UsbDriveIdentity>& drives, const UsbDriveIdentity& wanted) {
  for (std::size_t i = 0; i < drives.size(); ++i)
    if (drives[i] == wanted) return static_cast<int>(i);
  return -1;
}
