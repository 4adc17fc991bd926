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
    if (port == 0x2F8) uart.push_back(static_cast<char>(value));
  }
  u64 MsrRead(u32) override { return 0; }
  void MsrWrite(u32, u64) override {}
  void Cpuid(u32, u32, u32 regs[4]) override { regs[0] = regs[1] = regs[2] = regs[3] = 0; }

  u64 MemRead(PhysAddr address, u8 size) override {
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
