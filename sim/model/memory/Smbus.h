// SMBus as the model sees it: a transaction, the slave devices that answer
// on a segment, and the log of every transaction the engines issued.
//
// A segment forwards each transaction by slave address (the 8-bit address,
// bit 0 clear) to the one device object that answers there; an address
// nobody answers is not acknowledged. The SPD EEPROMs answer now; memory
// buffers (0xC0/0xC2), DIMM thermal sensors (0x30 | x) and reference
// voltage potentiometers (0x5C/0x7C) attach the same way.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../Types.h"

namespace sim {

// Transfer codes of the processor engine's command word (bits 2-0).
enum class SmbusTransfer : u8 {
  ReadByte = 0,
  WriteByte = 1,
  ReceiveByte = 2,  // read without a command byte
  SendByte = 3,     // write of the command byte alone
  ReadWord = 6,
  WriteWord = 7,
};
bool smbus_is_read(SmbusTransfer t);
bool smbus_is_word(SmbusTransfer t);
const char* smbus_transfer_name(SmbusTransfer t);

struct SmbusTransaction {
  u8 address = 0;  // 8-bit slave address, bit 0 clear
  u8 command = 0;
  SmbusTransfer transfer = SmbusTransfer::ReadByte;
  u8 data[2] = {0, 0};  // write: the bytes sent; read: the bytes returned (first, second)
};

// A device on a segment. Returns true when it acknowledged the whole
// transaction (a read then fills t.data).
class SmbusSlave {
 public:
  virtual ~SmbusSlave() = default;
  virtual const char* kind() const = 0;  // "SPD EEPROM", ...
  virtual bool transact(SmbusTransaction& t, Nanos now) = 0;
};

// The devices behind one branch's SMBus segment (one per socket and branch).
class SmbusSegment {
 public:
  void attach(u8 address, SmbusSlave& slave) { slaves_[address & 0xFE] = &slave; }
  SmbusSlave* slave(u8 address) const;
  // Forwards to the slave at t.address; false when nobody acknowledged.
  bool forward(SmbusTransaction& t, Nanos now, SmbusSlave** who = nullptr) const;

 private:
  std::map<u8, SmbusSlave*> slaves_;
};

enum class SmbusResult : u8 {
  Ack,         // the device acknowledged; the transaction succeeded
  NoDevice,    // nobody answers at that address on the segment
  Nack,        // the device is there but did not acknowledge
  Collision,   // the BMC owns the SPD bus (board register 8 bit 0 = 0)
  EngineBusy,  // a command written while the engine was busy (it fails both)
  NoTarget,    // chipset host controller: nothing behind it on this board
};
const char* smbus_result_name(SmbusResult r);

enum class SmbusEngine : u8 { Processor, Chipset };

struct SmbusLogEntry {
  SmbusEngine engine = SmbusEngine::Processor;
  int cpu = -1;
  int socket = -1;  // the engine's socket (processor engine), or the issuer's
  int branch = -1;  // segment reached (processor engine), -1 for the chipset engine
  u8 address = 0;
  u8 command = 0;
  SmbusTransfer transfer = SmbusTransfer::ReadByte;
  u8 data[2] = {0, 0};  // written bytes, or bytes read (on success)
  SmbusResult result = SmbusResult::Ack;
  Nanos start = 0;  // virtual time the transaction started
  Nanos end = 0;    // and completed
  std::string describe() const;
};

}  // namespace sim
