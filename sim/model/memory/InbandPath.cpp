// The in-band path of SmiLinks: buffer configuration access through the
// branch's memory controller block (command MC 0x2898, data 0x289C,
// control 0x28A0, read data 0x2A70/0x2A74, data valid 0x2A78 bit 0).
#include <cstdio>

#include "../Machine.h"
#include "../devices/Uncore.h"
#include "SmiLink.h"

namespace sim {

namespace {

u64 mix(u64 x) {  // splitmix64 finaliser: a counter-based, seeded draw
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// Computes the word stored for a write of the in-band control register. A write with start clear
// ends the request, and drops a running transaction. A start while busy is only reported.
// Otherwise the command and data registers are captured into a record, and completion is scheduled
// kInbandTime later.
u32 SmiLinks::write_inband_control(Access& a, Link& l, u32 old, u32 v) {
  // Start and error keep their old values whatever is written. Example: start was set and v = 0,
  // so stored keeps start here, and the return below then clears it.
  u32 stored = (v & ~(kInbandStart | kInbandError)) | (old & (kInbandStart | kInbandError));
  if (v & kInbandError) stored &= ~kInbandError;  // write 1 to clear
  if (!(v & kInbandStart)) {
    if (l.busy) {  // abandoned before it completed: the buffers never see it
      l.busy = false;
      // Bumping the token makes the already scheduled finish_inband see a mismatch and return
      // without touching the buffers or the registers.
      ++l.inband_token;
    }
    return stored & ~kInbandStart;
  }
  // The branch selects the memory controller block: branch 1's registers sit kMcStride above
  // branch 0's.
  const u16 mc = static_cast<u16>(kMcStride * l.branch);
  if (l.busy) {
    machine_->violation(a, Space::Config, true, kInbandControl + mc, 4, v,
                        "in-band transaction started while the last one is still running");
    // No new record and no new event: the running transaction keeps its token and still completes
    // on its own schedule.
    return stored | kInbandStart;
  }
  const RegisterFile& r = regs(l.socket);
  const u32 cmd = r.peek(kInbandCommand + mc);
  InbandRecord rec{};
  rec.cpu = a.cpu;
  rec.socket = l.socket;
  rec.branch = l.branch;
  rec.start = a.time;
  rec.end = a.time + kInbandTime;
  rec.write = cmd & kCommandWrite;
  rec.port = (cmd >> 21) & 7;
  rec.function = (cmd >> 8) & 7;
  rec.reg = cmd & 0xFC;
  // A read goes to both SMI channels with all byte enables. A write takes its channels from
  // control bits 26:25 and its byte enables from bits 24:21.
  rec.channels = rec.write ? (v >> 25) & 3 : 3;
  rec.byte_enables = rec.write ? (v >> 21) & 0xF : 0xF;
  // The single data register is sent to both channels.
  if (rec.write) rec.data[0] = rec.data[1] = r.peek(kInbandData + mc);
  char what[120];
  // A malformed command is reported here but the transaction still starts; finish_inband re-checks
  // bit 16 and fails it then.
  if (!(cmd & kCommandValid)) {
    std::snprintf(what, sizeof what, "in-band command without bit 16 (MC 0x2898 = 0x%08X)", cmd);
    machine_->violation(a, Space::Config, true, kInbandControl + mc, 4, v, what);
  } else if (rec.write && (rec.channels == 0 || rec.byte_enables == 0)) {
    std::snprintf(what, sizeof what, "in-band write with no SMI channel (bits 26:25) or no byte enable (24:21)");
    machine_->violation(a, Space::Config, true, kInbandControl + mc, 4, v, what);
  }
  l.busy = true;
  l.pending = rec;
  const u64 token = ++l.inband_token;
  // The callback keeps a reference to l, so the Link must stay at its address until the event
  // runs.
  machine_->schedule(rec.end, [this, &l, token] { finish_inband(l, token); });
  return stored | kInbandStart;
}

// Flips one bit of a channel's read data about once per corrupt_one_in reads. The hash covers the
// seed, socket, branch, channel and a per-channel read count, so a given seed gives the same
// sequence on every run. Example: with one_in = 1 every hash is divisible, so every read flips the
// bit chosen by hash bits 36:32.
bool SmiLinks::corrupt(Link& l, int channel, u32& value) {
  const SmiChannelTruth& t = desc_.at(l.socket, l.branch).channel[channel];
  if (!t.corrupt_one_in) return false;
  // The count advances on every call, not only on corrupted reads.
  const u64 n = l.reads[channel]++;
  const u64 h = mix(t.corrupt_seed ^ u64(l.socket) << 56 ^ u64(l.branch) << 48 ^ u64(channel) << 40 ^ n);
  if (h % t.corrupt_one_in) return false;
  value ^= 1u << ((h >> 32) & 31);
  return true;
}

void SmiLinks::finish_inband(Link& l, u64 token) {
  // A stale token means the request was abandoned or replaced; !busy means it was already dropped.
  if (token != l.inband_token || !l.busy) return;
  l.busy = false;
  InbandRecord rec = l.pending;
  RegisterFile& r = regs(l.socket);
  const u16 mc = static_cast<u16>(kMcStride * l.branch);
  // The command is read again at completion, so bit 16 is judged on the register as it is now. The
  // record keeps the fields captured at the start.
  const u32 cmd = r.peek(kInbandCommand + mc);
  char why[120] = "";
  LinkBuffer* buffer[2] = {nullptr, nullptr};
  // Checks run in order and only the first failure is kept in why; every later check and every
  // buffer access is then skipped.
  if (l.state != SmiState::Active) {
    std::snprintf(why, sizeof why, "the link is not trained (state 0x%X)", unsigned(l.state));
  } else if (!(cmd & kCommandValid)) {
    std::snprintf(why, sizeof why, "command without bit 16");
  } else {
    for (int ch = 0; ch < 2 && !why[0]; ++ch) {
      if (!((rec.channels >> ch) & 1)) continue;
      buffer[ch] = buffers_ ? buffers_(l.socket, l.branch, ch) : nullptr;
      if (!buffer[ch])
        std::snprintf(why, sizeof why, "SMI channel %d: no memory buffer", ch);
      else if (buffer[ch]->in_reset())
        std::snprintf(why, sizeof why, "SMI channel %d: the memory buffer is held in reset", ch);
    }
    if (!why[0] && l.transient_left > 0) {
      // The transient count is used only when everything else passed. Example: inband_transient =
      // 2 fails the next two otherwise good transactions.
      --l.transient_left;
      std::snprintf(why, sizeof why, "fault: transient in-band failure (%d more)", l.transient_left);
    }
  }
  // The loop stops at the first channel whose buffer does not answer, so channel 1 is not accessed
  // after channel 0 fails.
  for (int ch = 0; ch < 2 && !why[0]; ++ch) {
    if (!buffer[ch]) continue;
    if (rec.write) {
      if (!buffer[ch]->config_write(rec.port, rec.function, rec.reg, rec.data[ch], rec.byte_enables))
        std::snprintf(why, sizeof why, "SMI channel %d: the memory buffer did not answer", ch);
    } else {
      u32 value = 0;
      if (!buffer[ch]->config_read(rec.port, rec.function, rec.reg, value))
        std::snprintf(why, sizeof why, "SMI channel %d: the memory buffer did not answer", ch);
      rec.corrupted[ch] = corrupt(l, ch, value);
      rec.data[ch] = value;
    }
  }
  rec.ok = !why[0];
  rec.why = why;
  if (rec.ok) {
    if (!rec.write) {
      // This board's platform value is 2: SMI channel 0 reads into 0x2A70, no swap.
      r.poke(kReadData0 + mc, rec.data[0]);
      r.poke(kReadData1 + mc, rec.data[1]);
      r.poke(kReadValid + mc, r.peek(kReadValid + mc) | 1);
    }
    r.poke(kInbandControl + mc, r.peek(kInbandControl + mc) & ~kInbandStart);
  } else {
    // On failure the record still goes to inband_, so the log holds every completed or failed
    // transaction in completion order.
    r.poke(kInbandControl + mc, r.peek(kInbandControl + mc) | kInbandError);  // bit 0 stays set
  }
  inband_.push_back(rec);
}

}  // namespace sim
