// A minimal stand-in for the server model: enough hardware for the frame
// services (local window, MMCFG uncore space per socket, uncore counter,
// UART, video and plain memory). Tests that need timing, several
// processors or the violation log run on the model in sim/.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/HostPort.h"

namespace frame_test {

using namespace sillet;

struct Halted : std::runtime_error {
  Halted() : std::runtime_error("processor halted") {}
};

class FakeBoard final : public HostPort {
 public:
  static constexpr u32 kLocalWindow = 0xFEB20000;

  // Uncore registers per socket, keyed by 16-bit offset.
  std::array<std::map<u16, u32>, 4> csr;
  int localSocket = 0;
  // Sparse plain memory (video memory included).
  std::map<u32, u8> memory;
  std::string uart;
  int uartBusyPolls = 0;   // line status reads that report "not empty" first
  // Uncore counter per socket: value and ticks added per live read.
  std::array<u64, 4> counter{};
  u64 ticksPerRead = 0;
  int counterReads = 0;
  std::vector<u32> accessed;  // physical addresses of MMCFG accesses

  // Ports: every write in order; CMOS, the platform register pair and the
  // VGA registers hold what was written.
  std::vector<std::pair<u16, u32>> portWrites;
  std::map<u8, u8> cmos;
  u8 cmosIndex = 0;
  std::map<u16, u8> platform;
  u16 platformIndex = 0;
  std::map<u16, u8> vgaPorts;
  std::array<u32, 4> vendor{0, 0x756E6547, 0x6C65746E, 0x49656E69};  // eax, ebx, ecx, edx of leaf 0

  // PCI functions outside the uncore (bus, device, function): 256 bytes of
  // plain registers plus base address registers that size like hardware.
  struct PciFunction {
    std::array<u8, 256> space{};
    std::array<u32, 6> barMask{};  // 0: not implemented; low bits carry the type
  };
  std::map<std::tuple<u32, u32, u32>, PciFunction> pci;
  int unanswered = 0;

  PciFunction& AddPci(u32 bus, u32 dev, u32 fn, u8 headerType) {
    PciFunction& f = pci[{bus, dev, fn}];
    f.space[0x0E] = headerType;
    return f;
  }
  u32 PciRead(u32 bus, u32 dev, u32 fn, u32 reg, u8 size) {
    PciFunction& f = pci.at({bus, dev, fn});
    u32 v = 0;
    for (u8 i = 0; i < size; ++i) v |= static_cast<u32>(f.space[reg + i]) << (8 * i);
    return v;
  }

  FakeBoard() {
    for (int s = 0; s < 4; ++s) csr[s][0x060] = static_cast<u32>(s);
    csr[0][0x40E0] = 0x8;  // MMCFG at 0x80000000
  }

  u32 MmcfgBase() const { return (Csr(localSocket, 0x40E0) & 0xF) << 28; }

  u32 Csr(int socket, u16 offset) const {
    auto it = csr[socket].find(offset);
    return it == csr[socket].end() ? 0 : it->second;
  }

  // ---- HostPort ----
  u32 IoRead(u16 port, u8) override {
    if (port == 0x71) return cmos[cmosIndex];
    if (port == 0xE4) return platform[platformIndex];
    if (port >= 0x3C0 && port <= 0x3DA) return vgaPorts[port];
    if (port == 0x2FD) {
      if (uartBusyPolls > 0) {
        --uartBusyPolls;
        return 0x00;
      }
      return 0x60;
    }
    return 0xFFFFFFFF;
  }
  void IoWrite(u16 port, u8, u32 value) override {
    portWrites.emplace_back(port, value);
    if (port == 0x2F8) uart.push_back(static_cast<char>(value));
    if (port == 0x70) cmosIndex = static_cast<u8>(value);
    if (port == 0xE0) platformIndex = static_cast<u16>(value);
    if (port == 0xE4) platform[platformIndex] = static_cast<u8>(value);
    if (port >= 0x3C0 && port <= 0x3DA) vgaPorts[port] = static_cast<u8>(value);
  }
  std::vector<u32> WritesTo(u16 port) const {
    std::vector<u32> v;
    for (auto& [p, value] : portWrites)
      if (p == port) v.push_back(value);
    return v;
  }
  u64 MsrRead(u32) override { return 0; }
  void MsrWrite(u32, u64) override {}
  void Cpuid(u32 leaf, u32, u32 regs[4]) override {
    for (int i = 0; i < 4; ++i) regs[i] = leaf == 0 ? vendor[i] : 0;
  }

  u64 MemRead(PhysAddr address, u8 size) override {
    if (PciFunction* f = FindPci(address)) {
      u32 reg = address & 0xFF;
      u64 v = 0;
      for (u8 i = 0; i < size; ++i) v |= static_cast<u64>(f->space[reg + i]) << (8 * i);
      return v;
    }
    if (Unanswered(address)) return ~0ull >> (64 - 8 * size);
    int socket;
    u16 offset;
    if (Decode(address, socket, offset)) {
      u32 dword = CsrLoad(socket, offset & ~3u);
      u32 shift = (address & 3) * 8;
      u64 mask = size >= 4 ? 0xFFFFFFFFull : ((1ull << (size * 8)) - 1);
      return (dword >> shift) & mask;
    }
    u64 v = 0;
    for (u8 i = 0; i < size; ++i) v |= static_cast<u64>(Byte(address + i)) << (8 * i);
    return v;
  }
  void MemWrite(PhysAddr address, u8 size, u64 value) override {
    if (PciFunction* f = FindPci(address)) {
      u32 reg = address & 0xFF;
      if (reg >= 0x10 && reg < 0x28 && size == 4 && f->space[0x0E] == 0) {
        // Base address registers: only the size mask's bits take a value.
        u32 mask = f->barMask[(reg - 0x10) / 4];
        if (mask != 0xFFFFFFFF) {  // (all ones: the upper half of a 64-bit register)
          u32 type = mask & ((mask & 1) ? 0x3 : 0xF);
          value = mask == 0 ? 0 : ((static_cast<u32>(value) & mask & ~type) | type);
        }
      }
      for (u8 i = 0; i < size; ++i) f->space[reg + i] = static_cast<u8>(value >> (8 * i));
      return;
    }
    if (Unanswered(address)) return;
    int socket;
    u16 offset;
    if (Decode(address, socket, offset)) {
      u32 shift = (address & 3) * 8;
      u32 mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1) << shift;
      u32& reg = csr[socket][offset & ~3u];
      reg = (reg & ~mask) | ((static_cast<u32>(value) << shift) & mask);
      return;
    }
    for (u8 i = 0; i < size; ++i) memory[address + i] = static_cast<u8>(value >> (8 * i));
  }
  void MemReadBlock(PhysAddr address, void* dst, u32 length) override {
    for (u32 i = 0; i < length; ++i) static_cast<u8*>(dst)[i] = Byte(address + i);
  }
  void MemWriteBlock(PhysAddr address, const void* src, u32 length) override {
    for (u32 i = 0; i < length; ++i) memory[address + i] = static_cast<const u8*>(src)[i];
  }
  void Cache(CacheOp) override {}
  [[noreturn]] void Halt() override { throw Halted(); }

  // ---- video helpers ----
  char ScreenChar(u32 row, u32 column) { return static_cast<char>(Byte(0xB8000 + row * 160 + column * 2)); }
  u8 ScreenAttr(u32 row, u32 column) { return Byte(0xB8000 + row * 160 + column * 2 + 1); }
  std::string ScreenRow(u32 row) {
    std::string s;
    for (u32 c = 0; c < 80; ++c) s.push_back(ScreenChar(row, c));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }
  u32 Cursor() { return static_cast<u32>(MemRead(0xB8FA0, 4)); }

 private:
  u8 Byte(u32 address) {
    auto it = memory.find(address);
    return it == memory.end() ? 0 : it->second;
  }

  PciFunction* FindPci(u32 address) {
    u32 base = MmcfgBase();
    if (base == 0 || address < base || address - base >= 0x10000000u) return nullptr;
    u32 rel = address - base;
    auto it = pci.find({rel >> 20, (rel >> 15) & 0x1F, (rel >> 12) & 7});
    if (it == pci.end() || (rel & 0xFFF) > 0xFF) return nullptr;
    return &it->second;
  }
  // MMCFG below the uncore buses with no function behind it.
  bool Unanswered(u32 address) {
    u32 base = MmcfgBase();
    if (base == 0 || address < base || address - base >= 0x10000000u) return false;
    if (((address - base) >> 20) >= 0xFC) return false;
    ++unanswered;
    return true;
  }

  // Local window or MMCFG bus 255 - s; anything else is plain memory.
  bool Decode(u32 address, int& socket, u16& offset) {
    if (address >= kLocalWindow && address < kLocalWindow + 0x10000) {
      socket = localSocket;
      offset = static_cast<u16>(address - kLocalWindow);
      return true;
    }
    u32 base = MmcfgBase();
    if (base != 0 && address >= base && address - base < 0x10000000u) {
      accessed.push_back(address);
      u32 rel = address - base;
      u32 bus = rel >> 20, dev = (rel >> 15) & 0x1F, fn = (rel >> 12) & 7, reg = rel & 0xFFF;
      if (bus < 0xFC || reg > 0xFF) throw std::runtime_error("unmodelled config access");
      socket = static_cast<int>(0xFF - bus);
      offset = static_cast<u16>(dev << 11 | fn << 8 | reg);
      return true;
    }
    return false;
  }

  u32 CsrLoad(int socket, u16 offset) {
    if (offset == 0x2E0) {
      ++counterReads;
      counter[socket] = (counter[socket] + ticksPerRead) & 0xFFFFFFFFFFFFull;
      csr[socket][0x2E8] = static_cast<u32>(counter[socket]);
      csr[socket][0x2EC] = static_cast<u32>(counter[socket] >> 32) | 0xABCD0000u;  // junk above bit 15
      return static_cast<u32>(counter[socket]);
    }
    return Csr(socket, offset);
  }
};

// The port the access layer forwards to in these tests.
FakeBoard& Board();

}  // namespace frame_test
