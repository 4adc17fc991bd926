// The host parameter block as the checks read it: 2965 bytes whose fields
// sit at the offsets the module's interface with the host fixes. The
// checks read them here by offset, never through the firmware's own
// structure, so a field the firmware places wrongly is seen as wrong.
#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "model/Types.h"

namespace sim {

class HostParmBytes {
 public:
  static constexpr std::size_t kSize = 2965;

  // Offsets of the block.
  static constexpr u32 kSkipIohRange1 = 0x015, kSkipIohRange2 = 0x016, kReservedIohSockets = 0x018;
  static constexpr u32 kLinkSpeedOption = 0x037;
  static constexpr u32 kCpuTopology = 0x061, kCpuTopologySize = 488;
  static constexpr u32 kIohResource = 0x801, kIohResourceSize = 210;
  static constexpr u32 kWarnings = 0xB49, kWarningCount = 15, kWarningOverflow = 0xB86;
  static constexpr u32 kCpuModel = 0xB8E;

  // Offsets inside a CPU topology record.
  static constexpr u32 kCpuNode = 0, kCpuLinks = 4, kSlices = 52, kSystem = 172, kBbox0 = 188, kBbox1 = 192,
                       kPorts = 196, kPboxes = 260, kBranchRegisters = 308, kBranchErrors = 444, kMisc = 460;
  // Offsets inside an IOH resource record.
  static constexpr u32 kIohNode = 0, kIohLinks = 4, kIohLinkRegisters = 86, kIohLinkErrors = 106;

  HostParmBytes(const u8* data, std::size_t size) : data_(data) {
    if (size < kSize) throw std::invalid_argument("host parameter block shorter than 2965 bytes");
  }
  explicit HostParmBytes(const std::vector<u8>& bytes) : HostParmBytes(bytes.data(), bytes.size()) {}
  // Any plain object of the block's size (the block as a caller holds it).
  template <class T>
    requires(std::is_trivially_copyable_v<T> && sizeof(T) == kSize)
  HostParmBytes(const T& block) : HostParmBytes(reinterpret_cast<const u8*>(&block), sizeof block) {}

  u8 byte(u32 offset) const { return data_[offset]; }
  u16 word(u32 offset) const { return get<u16>(offset); }
  u32 dword(u32 offset) const { return get<u32>(offset); }
  const u8* data() const { return data_; }

  u32 cpu(int socket, u32 field) const { return dword(kCpuTopology + kCpuTopologySize * u32(socket) + field); }
  u32 cpu_node(int socket) const { return cpu(socket, kCpuNode); }
  u32 cpu_link(int socket, int k) const { return cpu(socket, kCpuLinks + 4 * u32(k)); }
  u32 ioh(int i, u32 field) const { return dword(kIohResource + kIohResourceSize * u32(i) + field); }
  u16 ioh_word(int i, u32 field) const { return word(kIohResource + kIohResourceSize * u32(i) + field); }
  u32 ioh_node(int i) const { return ioh(i, kIohNode); }
  u32 ioh_link(int i, int j) const { return ioh(i, kIohLinks + 4 * u32(j)); }
  u32 warning(int k) const { return dword(kWarnings + 4 * u32(k)); }
  u8 warning_overflow() const { return byte(kWarningOverflow); }
  u8 link_speed_option() const { return byte(kLinkSpeedOption); }

 private:
  template <class V>
  V get(u32 offset) const {
    V v;
    std::memcpy(&v, data_ + offset, sizeof v);
    return v;
  }
  const u8* data_;
};

}  // namespace sim
