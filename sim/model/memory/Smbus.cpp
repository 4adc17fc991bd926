/*
 * Implements SMBus helpers for transfer kinds and results, plus address routing on a segment. A
 * segment maps an address with its read bit masked off to at most one slave. forward hands the
 * transaction to that slave and reports which slave, if any, took it, so callers can tell a nack
 * from an absent device. describe renders a log entry as one line of text.
 */
#include "Smbus.h"

#include <cstdio>

namespace sim {

bool smbus_is_read(SmbusTransfer t) {
  return t == SmbusTransfer::ReadByte || t == SmbusTransfer::ReadWord || t == SmbusTransfer::ReceiveByte;
}

bool smbus_is_word(SmbusTransfer t) { return t == SmbusTransfer::ReadWord || t == SmbusTransfer::WriteWord; }

const char* smbus_transfer_name(SmbusTransfer t) {
  switch (t) {
    case SmbusTransfer::ReadByte: return "read byte";
    case SmbusTransfer::WriteByte: return "write byte";
    case SmbusTransfer::ReceiveByte: return "receive byte";
    case SmbusTransfer::SendByte: return "send byte";
    case SmbusTransfer::ReadWord: return "read word";
    case SmbusTransfer::WriteWord: return "write word";
  }
  return "transfer ?";
}

const char* smbus_result_name(SmbusResult r) {
  switch (r) {
    case SmbusResult::Ack: return "ack";
    case SmbusResult::NoDevice: return "no device";
    case SmbusResult::Nack: return "nack";
    case SmbusResult::Collision: return "collision (BMC owns the bus)";
    case SmbusResult::EngineBusy: return "engine busy";
    case SmbusResult::NoTarget: return "nothing behind the host controller";
  }
  return "?";
}

SmbusSlave* SmbusSegment::slave(u8 address) const {
  // Lookup ignores the read/write bit. For example, 0xA3 and 0xA2 reach the same slave.
  auto it = slaves_.find(address & 0xFE);
  return it == slaves_.end() ? nullptr : it->second;
}

bool SmbusSegment::forward(SmbusTransaction& t, Nanos now, SmbusSlave** who) const {
  SmbusSlave* s = slave(t.address);
  if (who) *who = s;
  // Returns false both when no slave is attached and when the slave refuses. *who stays null only
  // in the first case.
  return s && s->transact(t, now);
}

std::string SmbusLogEntry::describe() const {
  char line[200];
  // The line is formatted into a 200-byte buffer, and snprintf truncates anything longer.
  std::snprintf(line, sizeof line, "%s engine socket %d branch %d: 0x%02X cmd 0x%02X %s data %02X %02X: %s",
                engine == SmbusEngine::Processor ? "cpu" : "chipset", socket, branch, address, command,
                smbus_transfer_name(transfer), data[0], data[1], smbus_result_name(result));
  return line;
}

}  // namespace sim
