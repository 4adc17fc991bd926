/*
 * Models the legacy IOH's PCI configuration space as a map from (bus, device, function) to a
 * RegisterFile, filled in the constructor with IDs, header types, BAR masks and write handlers.
 * Device 20 function 1 holds an election register, which keeps its first written value until
 * power-on. It also holds two semaphores: an acquire register takes a token only while it reads 0,
 * and its paired release register frees it. steal_semaphore arms a countdown that later swaps the
 * owner's token for kForeignToken; hold_semaphore_forever pins that token. Reads of absent
 * functions return all ones.
 */
#include "LegacyIoh.h"

#include <cstdio>

#include "../Machine.h"

namespace sim {

namespace {

constexpr u8 kHeaderDevice = 0x00;
constexpr u8 kHeaderBridge = 0x01;
constexpr u8 kHeaderMultiFunction = 0x80;

// Video device: a 16 MiB prefetchable frame buffer, 16 KiB of registers
// and 128 bytes of I/O.
constexpr u32 kVideoBarMasks[6] = {0xFF000008, 0xFFFFC000, 0xFFFFFF81, 0, 0, 0};

}  // namespace

LegacyIoh::LegacyIoh() {
  // Example: device 13 gets eight functions with device IDs 0x3400-0x3407, and only function 0 is
  // marked multi-function.
  for (u8 fn = 0; fn < 8; ++fn) add_function(0, 13, fn, 0x3400 + fn, fn == 0 ? kHeaderMultiFunction : 0);
  for (u8 fn = 0; fn < 2; ++fn) add_function(0, 16, fn, 0x3410 + fn, fn == 0 ? kHeaderMultiFunction : 0);
  for (u8 fn = 0; fn < 2; ++fn) add_function(0, 17, fn, 0x3420 + fn, fn == 0 ? kHeaderMultiFunction : 0);
  for (u8 fn = 0; fn < 3; ++fn) add_function(0, 20, fn, 0x3430 + fn, fn == 0 ? kHeaderMultiFunction : 0);
  RegisterFile& bridge = add_function(0, 30, 0, 0x3440, kHeaderBridge);
  // The bridge's registers at 0x10 and 0x14 always hold 0, whatever is written.
  bridge.on_write(0x10, [](Access&, u32, u32) { return 0u; });  // no windows of its own
  bridge.on_write(0x14, [](Access&, u32, u32) { return 0u; });
  add_function(0, 31, 0, 0x3450, kHeaderDevice);
  add_function(0, 31, 3, 0x3453, kHeaderDevice);
  RegisterFile& video = add_function(kVideoBus, 3, 0, 0x3460, kHeaderDevice);
  for (int i = 0; i < 6; ++i) add_bar(video, static_cast<u16>(0x10 + 4 * i), kVideoBarMasks[i]);

  RegisterFile& ioh = *function(0, 20, 1);
  ioh.on_write(kElectionRegister, [this](Access&, u32 old, u32 merged) {
    // The first write wins; later writes keep the stored value until a power-on clears election_.
    if (election_) return old;
    election_ = merged;
    return merged;
  });
  // Semaphores: acquire only when free; the release register frees.
  const std::pair<u16, u16> semaphores[] = {{kRmwSemaphore, 0xB8}, {kIndexDataSemaphore, 0xBC}};
  for (auto [acquire, release] : semaphores) {
    ioh.on_write(acquire, [this, acquire](Access& a, u32 old, u32 merged) {
      if (old == 0) {
        auto it = steal_.find(acquire);
        // Example with after = 1: the first acquire leaves the steal unarmed and sets after to 0.
        // The second acquire arms it and sets after to -1, and later acquires are ignored.
        // Acquires that write kForeignToken do not count.
        if (it != steal_.end() && merged != kForeignToken && it->second.after >= 0) {
          Steal& st = it->second;
          st.armed = st.after == 0;
          st.read_back = false;
          --st.after;
        }
        return merged;
      }
      // Marks the write as part of a polling loop, so the scheduler does not count it as a change.
      a.no_effect = true;  // held: the write changes nothing
      return old;
    });
    ioh.on_read(acquire, [this, &ioh, acquire](Access&, u32 stored) {
      auto it = steal_.find(acquire);
      if (it == steal_.end() || !it->second.armed || stored == 0 || stored == kForeignToken) return stored;
      Steal& st = it->second;
      // The first read after arming is the owner's check of its token and passes through
      // unchanged.
      if (!st.read_back) {  // the owner's own read-back of its token
        st.read_back = true;
        return stored;
      }
      st.armed = false;
      // The second read finds the token replaced: storage now holds kForeignToken, so the owner
      // sees it has lost the semaphore.
      ioh.poke(acquire, kForeignToken);
      return kForeignToken;
    });
    ioh.on_write(release, [this, &ioh, acquire](Access& a, u32, u32 merged) {
      const u32 owner = ioh.peek(acquire);
      // A release by a socket that does not own the semaphore is counted and reported, but the
      // release still proceeds.
      if (machine_ && a.cpu >= 0 && owner != 0 && owner != semaphore_token(machine_->socket_of(a.cpu))) {
        ++foreign_releases_;
        char what[112];
        std::snprintf(what, sizeof what, "semaphore 0x%03X released by socket %d while held by 0x%02X", acquire,
                      machine_->socket_of(a.cpu), owner);
        machine_->violation(a, Space::Config, true, acquire, 4, merged, what);
      }
      // A foreign token is never cleared here, so a stolen or permanently held semaphore stays
      // held.
      if (owner != kForeignToken) ioh.poke(acquire, 0);
      return merged;
    });
  }
}

void LegacyIoh::hold_semaphore_forever(u16 acquire_register) {
  RegisterFile& ioh = *function(0, 20, 1);
  // Setting the reset value as well keeps the token through resets that reload reset values.
  ioh.set_reset(acquire_register, kForeignToken);
  ioh.poke(acquire_register, kForeignToken);
}

void LegacyIoh::steal_semaphore(u16 acquire_register, int after_acquires) {
  // Replaces any earlier steal set up for this register.
  steal_[acquire_register] = Steal{after_acquires, false, false};
}

RegisterFile& LegacyIoh::add_function(u8 bus, u8 dev, u8 fn, u16 device_id, u8 header_type) {
  auto regs = std::make_unique<RegisterFile>(0x1000);
  regs->set_reset(0x00, (u32(device_id) << 16) | kVendorId);
  regs->set_reset(0x0C, u32(header_type) << 16);
  // The vendor/device ID dword cannot be changed by writes.
  regs->on_write(0x00, [](Access&, u32 old, u32) { return old; });
  // The header type byte (bits 23-16) cannot be changed by writes; the other bytes can.
  regs->on_write(0x0C, [](Access&, u32 old, u32 merged) { return (old & 0x00FF0000) | (merged & 0xFF00FFFF); });
  RegisterFile& ref = *regs;
  functions_[{bus, dev, fn}] = std::move(regs);
  return ref;
}

void LegacyIoh::add_bar(RegisterFile& regs, u16 offset, u32 mask) {
  regs.set_reset(offset, mask & 0xF);
  regs.on_write(offset, [mask](Access&, u32, u32 merged) {
    // A zero mask means the BAR is not implemented and always reads 0.
    if (mask == 0) return 0u;
    // I/O BARs (bit 0 set) keep their low 2 bits and memory BARs their low 4. Example: with mask
    // 0xFFFFC000, writing all ones reads back 0xFFFFC000, a size of 16 KiB.
    const u32 type = mask & ((mask & 1) ? 0x3 : 0xF);
    return (merged & mask & ~type) | type;
  });
}

RegisterFile* LegacyIoh::function(u8 bus, u8 dev, u8 fn) const {
  auto it = functions_.find({bus, dev, fn});
  return it == functions_.end() ? nullptr : it->second.get();
}

void LegacyIoh::attach(Machine& machine) {
  machine_ = &machine;
  machine.attach_bus(0, *this);
  machine.attach_bus(kVideoBus, *this);
  reset(ResetKind::PowerOn);
}

void LegacyIoh::reset(ResetKind kind) {
  for (auto& [key, regs] : functions_) regs->reset(kind);
  if (kind == ResetKind::PowerOn) election_.reset();
}

bool LegacyIoh::cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) {
  RegisterFile* regs = function(bus, dev, fn);
  if (!regs) {
    // A missing function still counts as handled and reads all ones of the access width.
    value = size == 4 ? 0xFFFFFFFF : (size == 2 ? 0xFFFF : 0xFF);
    return true;
  }
  value = regs->read(a, reg, size);
  return true;
}

bool LegacyIoh::cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) {
  // Writes to missing functions are dropped but still reported as handled.
  if (RegisterFile* regs = function(bus, dev, fn)) regs->write(a, reg, size, value);
  return true;
}

u32 LegacyIoh::peek(u8 bus, u8 dev, u8 fn, u16 reg) const {
  const RegisterFile* regs = function(bus, dev, fn);
  return regs ? regs->peek(reg) : 0xFFFFFFFF;
}

void LegacyIoh::poke(u8 bus, u8 dev, u8 fn, u16 reg, u32 value) {
  if (RegisterFile* regs = function(bus, dev, fn)) regs->poke(reg, value);
}

// Index 0-5 maps to offsets 0x10-0x24 of the video function.
u32 LegacyIoh::video_bar(int index) const { return peek(kVideoBus, 3, 0, static_cast<u16>(0x10 + 4 * index)); }

}  // namespace sim
