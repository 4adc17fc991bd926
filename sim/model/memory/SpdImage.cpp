/*
 * Reads and writes the text form of a 256-byte SPD image, and computes and stores its CRC.
 * parse_spd_text cuts each line at '#', reads a hex offset and then two-digit bytes. A 256-entry
 * flag array catches bytes given twice and bytes left out. Every error goes through fail with the
 * source and the line number. load_spd_file only reads the whole file into a string for it, and
 * format_spd writes text that parse_spd_text accepts back.
 */
#include "SpdImage.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../Platform.h"

namespace sim {

namespace {

// Every parse error goes through here, so each message reads source:line: message.
[[noreturn]] void fail(const std::string& source, int line, const std::string& message) {
  throw PlatformError(source + ":" + std::to_string(line) + ": " + message);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hex number made only of hex digits; -1 when it is not one.
long parse_hex(const std::string& s) {
  // Four digits at most keeps the value at or below 0xFFFF with no overflow; an empty word is
  // rejected.
  if (s.empty() || s.size() > 4) return -1;
  long v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

SpdBytes parse_spd_text(const std::string& text, const std::string& source) {
  SpdBytes bytes{};
  std::array<bool, 256> given{};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    // Both "010:" and "010" name offset 0x10.
    if (word.back() == ':') word.pop_back();
    const long offset = parse_hex(word);
    if (offset < 0) fail(source, number, "expected an offset in hex at the start of the line, got \"" + word + "\"");
    if (offset > 255) fail(source, number, "offset " + word + " is past byte 255");
    int at = static_cast<int>(offset);
    int count = 0;
    while (words >> word) {
      const long v = parse_hex(word);
      // A byte must be exactly two digits, so "A" or "0A0" fail even though they parse as hex.
      if (v < 0 || word.size() != 2)
        fail(source, number, "\"" + word + "\" is not a byte (two hex digits)");
      // This is checked before storing, so a line starting at F8 may hold 8 bytes (248 to 255) and
      // the ninth fails here.
      if (at > 255) fail(source, number, "more than 256 bytes (past byte 255)");
      if (given[at]) fail(source, number, "byte " + std::to_string(at) + " given twice");
      given[at] = true;
      bytes[at++] = static_cast<u8>(v);
      ++count;
    }
    if (count == 0) fail(source, number, "an offset without bytes");
    if (count > 16) fail(source, number, "more than 16 bytes on one line");
  }
  // Gaps are found only after the whole text is read, so this error reports the number of the last
  // line read.
  for (int i = 0; i < 256; ++i)
    if (!given[i]) fail(source, number, "byte " + std::to_string(i) + " (0x" + [&] {
                         char b[4];
                         std::snprintf(b, sizeof b, "%02X", i);
                         return std::string(b);
                       }() + ") is missing; every byte 0-255 must be given");
  return bytes;
}

SpdBytes load_spd_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlatformError(path + ": cannot open the SPD image");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_spd_text(text.str(), path);
}

std::string format_spd(const SpdBytes& bytes) {
  std::string out;
  char buf[8];
  for (int off = 0; off < 256; off += 16) {
    std::snprintf(buf, sizeof buf, "%03X:", off);
    out += buf;
    for (int i = 0; i < 16; ++i) {
      std::snprintf(buf, sizeof buf, " %02X", bytes[off + i]);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

// Byte 0 = 0x92 has bit 7 set, so the CRC covers bytes 0-116; 0x12 would make it 0-125.
int spd_crc_last_byte(const SpdBytes& bytes) { return (bytes[0] & 0x80) ? 116 : 125; }

u16 spd_crc(const SpdBytes& bytes) {
  u16 crc = 0;
  for (int i = 0; i <= spd_crc_last_byte(bytes); ++i) {
    // Each byte enters the high half of the register, then eight shifts push out one bit each,
    // XORing in 0x1021 whenever a 1 leaves bit 15.
    crc = static_cast<u16>(crc ^ (bytes[i] << 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<u16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Low byte first: byte 126 = 0x34 and byte 127 = 0x12 give 0x1234.
u16 spd_stored_crc(const SpdBytes& bytes) { return static_cast<u16>(bytes[126] | bytes[127] << 8); }

void spd_store_crc(SpdBytes& bytes) {
  const u16 crc = spd_crc(bytes);
  bytes[126] = static_cast<u8>(crc);
  bytes[127] = static_cast<u8>(crc >> 8);
}

}  // namespace sim
