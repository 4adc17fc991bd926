// The firmware flash image as the emulator runs it: the 1 MiB file built
// by the image build, with every rdmsr/wrmsr replaced by ud2 (this
// emulator cannot hook those two instructions; the back-end emulates them
// in its invalid-instruction handler).
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Types.h"

namespace sim::emu {

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class MsrOp : u8 { Read, Write };

class FlashImage {
 public:
  static constexpr u32 kBase = 0xFFF00000;
  static constexpr u32 kSize = 0x00100000;

  // Reads the image and the list of its rdmsr/wrmsr addresses (one
  // "0xADDRESS rdmsr|wrmsr" per line). Throws ImageError naming the file
  // and the problem when either does not fit the other.
  static FlashImage load(const std::string& image_path, const std::string& msr_list_path);
  // The same, with the image's function addresses ("0xADDRESS name" per
  // line, as the image build writes them) for calls into the image.
  static FlashImage load(const std::string& image_path, const std::string& msr_list_path,
                         const std::string& symbols_path);
  // The same from memory (tests).
  static FlashImage from_bytes(std::vector<u8> bytes, const std::string& msr_list_text,
                               const std::string& source = "<memory>");

  // The patched copy the engines execute.
  const std::vector<u8>& bytes() const { return bytes_; }
  // The model-specific register instruction originally at `address`, if any.
  const MsrOp* msr_site(u32 address) const;
  u8 byte_at(u32 address) const { return bytes_.at(address - kBase); }
  bool contains(u32 address) const { return address >= kBase; }
  const std::string& source() const { return source_; }
  // Address of a function by its name: the full demangled signature, or
  // the qualified name alone ("sillet::ModuleEntry") when it is unique.
  std::optional<u32> symbol(const std::string& name) const;

 private:
  std::vector<u8> bytes_;
  std::map<u32, MsrOp> sites_;
  std::map<std::string, u32> symbols_;
  std::string source_;
};

// Paths of the image built with this tree (empty when the image build is off).
std::string built_image_path();
std::string built_msr_list_path();
std::string built_symbols_path();

}  // namespace sim::emu
