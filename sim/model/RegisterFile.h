// A block of 32-bit registers: plain storage with reset values, plus
// optional read and write hooks per register for devices with behaviour.
// Sub-dword accesses go through the hooks of the dword that holds them.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "Device.h"
#include "Types.h"

namespace sim {

enum class Persist : u8 {
  PowerOn,    // cleared only at power-on, survives a warm reset
  EveryReset  // reloaded at every reset
};

class RegisterFile {
 public:
  // Returns the value the processor sees; `stored` is the current storage.
  using ReadHook = std::function<u32(Access& a, u32 stored)>;
  // Returns the value to store; `merged` is the old value with the written
  // bytes merged in.
  using WriteHook = std::function<u32(Access& a, u32 old, u32 merged)>;

  explicit RegisterFile(u32 size_bytes);

  u32 size() const { return static_cast<u32>(bytes_.size()); }

  void on_read(u32 offset, ReadHook hook);
  void on_write(u32 offset, WriteHook hook);
  void set_reset(u32 offset, u32 value, Persist persist = Persist::PowerOn);

  // Processor accesses (size 1, 2 or 4, naturally aligned inside a dword).
  u32 read(Access& a, u32 offset, u8 size);
  void write(Access& a, u32 offset, u8 size, u32 value);

  // The model's own view: no hooks, no time.
  u32 peek(u32 offset) const;
  void poke(u32 offset, u32 value);

  void reset(ResetKind kind);

 private:
  struct ResetValue {
    u32 value;
    Persist persist;
  };
  std::vector<u8> bytes_;
  std::map<u32, ReadHook> read_hooks_;
  std::map<u32, WriteHook> write_hooks_;
  std::map<u32, ResetValue> resets_;
};

}  // namespace sim
