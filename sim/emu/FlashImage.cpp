/*
 * Builds the in-memory flash image the emulator executes. load reads the image and a list of
 * rdmsr/wrmsr sites, and from_bytes checks the image size, then checks each listed site against
 * the bytes. It rewrites each site's second opcode byte to ud2 and records the operation, which
 * msr_site later looks up by address. The three-argument load adds a symbol list of "hex-address
 * name" lines, and symbol accepts a name with or without its parameter list. The built_* functions
 * return paths fixed at build time, or empty strings.
 */
#include "emu/FlashImage.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::emu {

namespace {

constexpr u8 kTwoByteOpcode = 0x0F;
constexpr u8 kWrmsr = 0x30;
constexpr u8 kRdmsr = 0x32;
constexpr u8 kUd2 = 0x0B;

std::string read_file(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError("cannot open " + std::string(what) + " " + path);
  // The whole file is read as bytes, since binary mode stops any newline translation.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FlashImage FlashImage::load(const std::string& image_path, const std::string& msr_list_path) {
  const std::string raw = read_file(image_path, "firmware image");
  std::vector<u8> bytes(raw.begin(), raw.end());
  return from_bytes(std::move(bytes), read_file(msr_list_path, "register instruction list"),
                    image_path);
}

FlashImage FlashImage::from_bytes(std::vector<u8> bytes, const std::string& msr_list_text,
                                  const std::string& source) {
  if (bytes.size() != kSize)
    throw ImageError(source + ": " + std::to_string(bytes.size()) + " bytes, a flash image has " +
                     std::to_string(kSize));
  FlashImage image;
  image.source_ = source;
  std::istringstream lines(msr_list_text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Blank and whitespace-only lines are skipped, but still counted in line numbers for the error
    // text.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string address_text, kind;
    fields >> address_text >> kind;
    unsigned long address = 0;
    size_t used = 0;
    try {
      // Base 16 also accepts a 0x prefix. used must cover the whole field, so trailing junk is
      // rejected.
      address = std::stoul(address_text, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    const bool known = kind == "rdmsr" || kind == "wrmsr";
    // The upper bound keeps both opcode bytes inside the image.
    if (used != address_text.size() || !known || address < kBase || address > kBase + kSize - 2)
      throw ImageError(source + ": register instruction list line " + std::to_string(number) +
                       " is not \"0xADDRESS rdmsr|wrmsr\" inside the image: " + line);
    const u32 offset = static_cast<u32>(address - kBase);
    const u8 expected = kind == "rdmsr" ? kRdmsr : kWrmsr;
    // A site must hold exactly 0F 30 (wrmsr) or 0F 32 (rdmsr), so a list from another build is
    // refused.
    if (bytes[offset] != kTwoByteOpcode || bytes[offset + 1] != expected)
      throw ImageError(source + ": no " + kind + " at " + address_text +
                       " (the list does not belong to this image)");
    // 0F 0B is ud2, the same length as the original instruction, so the invalid-instruction hook
    // can emulate it and skip two bytes.
    bytes[offset + 1] = kUd2;
    image.sites_[static_cast<u32>(address)] = kind == "rdmsr" ? MsrOp::Read : MsrOp::Write;
  }
  image.bytes_ = std::move(bytes);
  return image;
}

FlashImage FlashImage::load(const std::string& image_path, const std::string& msr_list_path,
                             const std::string& symbols_path) {
  FlashImage image = load(image_path, msr_list_path);
  std::istringstream lines(read_file(symbols_path, "symbol list"));
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first blank splits the address from the name, so names may contain spaces, as
    // signatures do.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    try {
      // A later line with the same name overwrites the earlier address.
      image.symbols_[line.substr(blank + 1)] = static_cast<u32>(std::stoul(line.substr(0, blank), nullptr, 16));
    } catch (const std::exception&) {
      throw ImageError(symbols_path + ": not a symbol line: " + line);
    }
  }
  return image;
}

std::optional<u32> FlashImage::symbol(const std::string& name) const {
  if (auto it = symbols_.find(name); it != symbols_.end()) return it->second;
  std::optional<u32> found;
  const std::string prefix = name + "(";
  // Names sharing the prefix sort together, so the scan stops at the first that lacks it.
  // "sillet::ModuleEntry" matches "sillet::ModuleEntry(unsigned int, void*)".
  for (auto it = symbols_.lower_bound(prefix); it != symbols_.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    // A second match gives nullopt, so an overloaded name needs its full signature.
    if (found) return std::nullopt;  // overloaded: the signature must be given
    found = it->second;
  }
  return found;
}

const MsrOp* FlashImage::msr_site(u32 address) const {
  auto it = sites_.find(address);
  return it == sites_.end() ? nullptr : &it->second;
}

// The path comes from a build-time definition when there is one.
std::string built_image_path() {
#ifdef SILLET_IMAGE_BIN
  return SILLET_IMAGE_BIN;
#else
  return {};
#endif
}

std::string built_msr_list_path() {
#ifdef SILLET_IMAGE_MSR_LIST
  return SILLET_IMAGE_MSR_LIST;
#else
  return {};
#endif
}

std::string built_symbols_path() {
#ifdef SILLET_IMAGE_SYMBOLS
  return SILLET_IMAGE_SYMBOLS;
#else
  return {};
#endif
}

}  // namespace sim::emu
