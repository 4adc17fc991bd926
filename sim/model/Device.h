// Devices of the model. A device is an ordinary class: it derives from
// Device, and from one or more of the answering interfaces below, and
// attaches itself to the machine's buses in attach(). Nothing else in the
// model needs to know about it.
#pragma once

#include "Types.h"

namespace sim {

class Machine;

enum class ResetKind : u8 {
  PowerOn,  // cold start: every register back to its reset value
  Warm,     // reset that keeps power: persistent state survives
};

class Device {
 public:
  virtual ~Device() = default;
  virtual const char* name() const = 0;
  // Called once when the machine is built: claim ports, memory ranges,
  // configuration buses or uncore registers here.
  virtual void attach(Machine& machine) = 0;
  virtual void reset(ResetKind) {}
};

// Answers a range of I/O ports. Returning false means "nobody answered":
// the machine then records a violation (and a read returns all ones).
class PortDevice {
 public:
  virtual bool io_read(Access& a, u16 port, u8 size, u32& value) = 0;
  virtual bool io_write(Access& a, u16 port, u8 size, u32 value) = 0;

 protected:
  ~PortDevice() = default;
};

// Answers a range of physical memory (size 1, 2, 4 or 8).
class MemoryDevice {
 public:
  virtual bool mem_read(Access& a, u32 address, u8 size, u64& value) = 0;
  virtual bool mem_write(Access& a, u32 address, u8 size, u64 value) = 0;

 protected:
  ~MemoryDevice() = default;
};

// Answers PCI configuration accesses (size 1, 2 or 4, register 0-0xFFF).
class ConfigDevice {
 public:
  virtual bool cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) = 0;
  virtual bool cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) = 0;

 protected:
  ~ConfigDevice() = default;
};

// Decides which device answers a configuration access made by a processor.
// The default router sends bus 255 - s to socket s's uncore and other buses
// to whoever claimed them; a routing fabric can replace it.
class ConfigRouter {
 public:
  virtual ~ConfigRouter() = default;
  virtual ConfigDevice* route(Access& a, u8 bus, u8 dev, u8 fn) = 0;
};

}  // namespace sim
