// Legacy text-mode video without an option ROM: bus numbers and windows
// along the path to the video device, the VGA register tables, and the two
// character sets. Driven by one 32-byte parameter record built on the stack.
#include <stddef.h>

#include "Access.h"
#include "Splash.h"
#include "VideoFont.h"

namespace sillet {

namespace {

// ---- parameter record ----

struct VideoPathElement {
  u8 Device;
  u8 Function;
};

// One character set for LoadFont: Data is a 32-bit address, turned back into a pointer with
// PointerTo, holding Count characters of Height bytes each, placed from character First in font
// map Map.
struct VideoFontEntry {   // 8 bytes
  u32 Data;               // address of count x height bytes
  u8 First;
  u8 Count;
  u8 Height;              // at most 31
  u8 Map;                 // 0-7
};
static_assert(sizeof(VideoFontEntry) == 8);

// A hook key names the step after which its entry runs; RunVideoSetup only looks for this key,
// after the bridge windows are programmed.
enum : u8 { VIDEO_HOOK_AFTER_WINDOWS = 4 };
// The only action RunHook acts on; any other value does nothing.
enum : u8 { VIDEO_HOOK_DISPLAY_PATCH = 1 };

struct VideoHookEntry {
  u8 Key;                 // step after which it runs
  u8 Action;
};
static_assert(sizeof(VideoHookEntry) == 2);

// PathLength must lie between 1 and this limit, or RunVideoSetup returns VIDEO_BAD_PATH.
constexpr u32 VIDEO_PATH_MAX = 2;

#pragma pack(push, 1)
// Packed so the layout is fixed at 32 bytes: four count bytes, the two path elements at offset 4,
// then the configuration base, the windows and the two table addresses. The arrays named by Fonts
// and Hooks must stay alive until RunVideoSetup returns.
struct VideoSetupRecord {
  u8 StartBus;
  u8 PathLength;
  u8 FontCount;
  u8 HookCount;
  VideoPathElement Path[VIDEO_PATH_MAX];
  u32 MmcfgBase;
  u32 MemoryBase;
  u32 MemorySize;
  u16 IoBase;
  u16 IoSize;
  u32 Fonts;              // address of FontCount VideoFontEntry
  u32 Hooks;              // address of HookCount VideoHookEntry
};
#pragma pack(pop)
static_assert(sizeof(VideoSetupRecord) == 32);
static_assert(offsetof(VideoSetupRecord, MmcfgBase) == 8);
static_assert(offsetof(VideoSetupRecord, Fonts) == 24);

// The supported processors' CPUID leaf 0 vendor words (ebx, edx, ecx).
constexpr u32 SUPPORTED_VENDOR[3] = {0x756E6547, 0x49656E69, 0x6C65746E};

// VIDEO_MISALIGNED is also returned when the register stack overflows or underflows, and for a
// font entry out of range.
enum : u32 {
  VIDEO_OK = 0,
  VIDEO_BAD_PATH = 1,
  VIDEO_MISALIGNED = 2,
  VIDEO_EXHAUSTED = 3,
  VIDEO_WRONG_PROCESSOR = 4,
};

// ---- register tables ----

enum : u8 {
  OP_WRITE = 1,
  OP_PUSH = 2,      // read and push
  OP_POP = 3,       // pop and write
  OP_READ = 4,
  OP_END = 0xFF,
};

struct RegisterOp {
  u16 Port;
  u8 Operation;
  u8 Value;
};

// kFontPlaneTable pushes five values and kTextPlanesTable pops the same five, so the depth ends at
// zero; a push at depth ten fails.
constexpr u32 REGISTER_STACK_DEPTH = 10;

// Last-in, first-out store for values read by OP_PUSH; depth is both the count in use and the next
// free slot.
struct RegisterStack {
  u8 value[REGISTER_STACK_DEPTH];
  u32 depth;
};

// 80 x 25 colour text: clocks and sequencer.
constexpr RegisterOp kSequencerTable[] = {
    {VGA_MISC_OUTPUT, OP_WRITE, 0x67},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x00}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x01},  // synchronous reset
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x01}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x00},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x02}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x03},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x03}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x00},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x04}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x02},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x00}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x03},  // run
    {0, OP_END, 0},
};

// Each entry becomes two rows, the index then the data. Register 0x11 appears twice: first with
// bit 7 clear so that 0-7 accept writes, and last with 0x8E, which sets that protect bit again.
#define CRTC(index, value) {VGA_CRTC_INDEX, OP_WRITE, index}, {VGA_CRTC_DATA, OP_WRITE, value}
constexpr RegisterOp kCrtcTable[] = {
    CRTC(0x11, 0x0E),  // unlock 0-7
    CRTC(0x00, 0x5F), CRTC(0x01, 0x4F), CRTC(0x02, 0x50), CRTC(0x03, 0x82),
    CRTC(0x04, 0x55), CRTC(0x05, 0x81), CRTC(0x06, 0xBF), CRTC(0x07, 0x1F),
    CRTC(0x08, 0x00), CRTC(0x09, 0x4F), CRTC(0x0A, 0x0D), CRTC(0x0B, 0x0E),
    CRTC(0x0C, 0x00), CRTC(0x0D, 0x00), CRTC(0x0E, 0x00), CRTC(0x0F, 0x00),
    CRTC(0x10, 0x9C), CRTC(0x11, 0x8E), CRTC(0x12, 0x8F), CRTC(0x13, 0x28),
    CRTC(0x14, 0x1F), CRTC(0x15, 0x96), CRTC(0x16, 0xB9), CRTC(0x17, 0xA3),
    CRTC(0x18, 0xFF),
    {0, OP_END, 0},
};
#undef CRTC

#define GC(index, value) {VGA_GRAPHICS_INDEX, OP_WRITE, index}, {VGA_GRAPHICS_DATA, OP_WRITE, value}
constexpr RegisterOp kGraphicsTable[] = {
    GC(0x00, 0x00), GC(0x01, 0x00), GC(0x02, 0x00), GC(0x03, 0x00), GC(0x04, 0x00),
    GC(0x05, 0x10), GC(0x06, 0x0E), GC(0x07, 0x00), GC(0x08, 0xFF),
    {0, OP_END, 0},
};
#undef GC

// The attribute controller takes index and data on one port; reading the
// input status register resets its flip-flop to "index".
#define AC(index, value) {VGA_ATTRIBUTE, OP_WRITE, index}, {VGA_ATTRIBUTE, OP_WRITE, value}
// The status read before the pairs makes the first write land as an index; the read at the end
// does the same for the closing 0x20.
constexpr RegisterOp kAttributeTable[] = {
    {VGA_INPUT_STATUS, OP_READ, 0},
    AC(0x00, 0x00), AC(0x01, 0x01), AC(0x02, 0x02), AC(0x03, 0x03),
    AC(0x04, 0x04), AC(0x05, 0x05), AC(0x06, 0x14), AC(0x07, 0x07),
    AC(0x08, 0x38), AC(0x09, 0x39), AC(0x0A, 0x3A), AC(0x0B, 0x3B),
    AC(0x0C, 0x3C), AC(0x0D, 0x3D), AC(0x0E, 0x3E), AC(0x0F, 0x3F),
    AC(0x10, 0x0C), AC(0x11, 0x00), AC(0x12, 0x0F), AC(0x13, 0x08), AC(0x14, 0x00),
    {VGA_INPUT_STATUS, OP_READ, 0},
    {VGA_ATTRIBUTE, OP_WRITE, 0x20},  // palette on, display enabled
    {0, OP_END, 0},
};
#undef AC

// Plane 2 flat at 0xA0000 for the font copy; the settings it replaces are
// pushed here and popped back by kTextPlanesTable, in reverse order.
constexpr RegisterOp kFontPlaneTable[] = {
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x02}, {VGA_SEQUENCER_DATA, OP_PUSH, 0}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x04},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x04}, {VGA_SEQUENCER_DATA, OP_PUSH, 0}, {VGA_SEQUENCER_DATA, OP_WRITE, 0x07},
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x04}, {VGA_GRAPHICS_DATA, OP_PUSH, 0}, {VGA_GRAPHICS_DATA, OP_WRITE, 0x02},
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x05}, {VGA_GRAPHICS_DATA, OP_PUSH, 0}, {VGA_GRAPHICS_DATA, OP_WRITE, 0x00},
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x06}, {VGA_GRAPHICS_DATA, OP_PUSH, 0}, {VGA_GRAPHICS_DATA, OP_WRITE, 0x04},
    {0, OP_END, 0},
};
// Pops run in the reverse order of kFontPlaneTable's pushes (graphics 6, 5, 4, then sequencer 4,
// 2), so each register gets back the value that was read from it.
constexpr RegisterOp kTextPlanesTable[] = {
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x06}, {VGA_GRAPHICS_DATA, OP_POP, 0},
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x05}, {VGA_GRAPHICS_DATA, OP_POP, 0},
    {VGA_GRAPHICS_INDEX, OP_WRITE, 0x04}, {VGA_GRAPHICS_DATA, OP_POP, 0},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x04}, {VGA_SEQUENCER_DATA, OP_POP, 0},
    {VGA_SEQUENCER_INDEX, OP_WRITE, 0x02}, {VGA_SEQUENCER_DATA, OP_POP, 0},
    {0, OP_END, 0},
};

// Runs rows in order until OP_END. The stack outlives a single call, so one table's pushes are
// popped by a later one. Unknown operations are skipped. A push onto a full stack or a pop from an
// empty one stops the table with VIDEO_MISALIGNED, and the earlier rows stay done.
u32 RunRegisterTable(const RegisterOp* table, RegisterStack& stack) {
  for (const RegisterOp* op = table; op->Operation != OP_END; ++op) {
    switch (op->Operation) {
      case OP_WRITE:
        IoWrite8(op->Port, op->Value);
        break;
      case OP_PUSH:
        if (stack.depth == REGISTER_STACK_DEPTH) return VIDEO_MISALIGNED;
        stack.value[stack.depth++] = IoRead8(op->Port);
        break;
      case OP_POP:
        if (stack.depth == 0) return VIDEO_MISALIGNED;
        IoWrite8(op->Port, stack.value[--stack.depth]);
        break;
      // The value is discarded; only the read's effect on the port matters.
      case OP_READ:
        IoRead8(op->Port);
        break;
      default:
        break;
    }
  }
  return VIDEO_OK;
}

// ---- configuration space along the path ----

constexpr u16 PCI_COMMAND = 0x04;
constexpr u16 PCI_HEADER_TYPE = 0x0E;
constexpr u16 PCI_BAR0 = 0x10;
constexpr u32 PCI_BAR_COUNT = 6;
constexpr u16 BRIDGE_PRIMARY_BUS = 0x18;
constexpr u16 BRIDGE_SECONDARY_BUS = 0x19;
constexpr u16 BRIDGE_SUBORDINATE_BUS = 0x1A;
constexpr u16 BRIDGE_IO_BASE = 0x1C;
constexpr u16 BRIDGE_IO_LIMIT = 0x1D;
constexpr u16 BRIDGE_MEMORY_BASE = 0x20;
constexpr u16 BRIDGE_MEMORY_LIMIT = 0x22;
constexpr u16 BRIDGE_PREFETCH_BASE = 0x24;
constexpr u16 BRIDGE_PREFETCH_LIMIT = 0x26;
constexpr u16 BRIDGE_PREFETCH_BASE_UPPER = 0x28;
constexpr u16 BRIDGE_PREFETCH_LIMIT_UPPER = 0x2C;
constexpr u16 BRIDGE_IO_BASE_UPPER = 0x30;
constexpr u16 BRIDGE_IO_LIMIT_UPPER = 0x32;
constexpr u16 BRIDGE_CONTROL = 0x3E;
constexpr u16 BRIDGE_CONTROL_VGA = 1u << 3;
constexpr u16 COMMAND_IO_MEMORY = 0x3;

// One PCI function in memory-mapped configuration space. At ORs the bus into bits 27-20, the
// device into 19-15 and the function into 14-12, so mmcfg must have those bits clear. For example,
// base 0x80000000, bus 1, device 3, function 0 and register 0x04 give 0x80118004.
struct Function {
  u32 mmcfg;
  u8 bus, device, function;
  PhysAddr At(u16 reg) const {
    return mmcfg | (static_cast<u32>(bus) << 20) | (static_cast<u32>(device & 0x1F) << 15) |
           (static_cast<u32>(function & 0x7) << 12) | reg;
  }
  u8 Read8(u16 reg) const { return MemRead8(At(reg)); }
  u32 Read32(u16 reg) const { return MemRead32(At(reg)); }
  void Write8(u16 reg, u8 v) const { MemWrite8(At(reg), v); }
  void Write16(u16 reg, u16 v) const { MemWrite16(At(reg), v); }
  void Write32(u16 reg, u32 v) const { MemWrite32(At(reg), v); }
  // Read-modify-write that sets bits and keeps the rest of the 16-bit register.
  void Set16(u16 reg, u16 bits) const { Write16(reg, static_cast<u16>(MemRead16(At(reg)) | bits)); }
};

// Bump allocator over base to base + size, where next is the first free address and only grows.
// ProgramBridgeWindows later derives the bridge ranges from base and next.
struct Window {
  u32 base, size, next;
  // Assumes length is a power of two and succeeds only when next is already a multiple of it, with
  // no padding. Next 0xF1000000 can take 0x1000, but next 0xF0001000 refuses 0x1000000.
  bool Take(u32 length, u32& at) {
    if ((next & (length - 1)) != 0) return false;
    at = next;
    next += length;
    return true;
  }
  // The used part is checked first, so size minus used cannot wrap; then length must fit in what
  // is left.
  bool Fits(u32 length) const { return next - base <= size && length <= size - (next - base); }
};

// A sized BAR: index 0-5, I/O or memory, and its size in bytes. For a wide BAR, index + 1 holds
// the upper half.
struct Bar {
  u8 index;
  bool io;
  bool wide;   // 64-bit memory
  u32 size;
};

// Sizes the device's base address registers and places them, largest
// first, so that natural alignment holds within an aligned window.
u32 PlaceBars(const Function& device, Window& memory, Window& io) {
  Bar bars[PCI_BAR_COUNT];
  u32 count = 0;
  for (u8 i = 0; i < PCI_BAR_COUNT; ++i) {
    const u16 reg = static_cast<u16>(PCI_BAR0 + i * 4);
    const u32 original = device.Read32(reg);
    // The read-back shows which address bits stick, zeros marking the size; the original value
    // goes back before the next BAR is touched.
    device.Write32(reg, 0xFFFFFFFF);
    const u32 mask = device.Read32(reg);
    device.Write32(reg, original);
    if (mask == 0 || mask == 0xFFFFFFFF) continue;  // not implemented
    Bar bar{i, (mask & 1) != 0, false, 0};
    if (bar.io) {
      // Example: read-back 0x0000FF01 masks to 0x0000FF00, inverts to 0xFFFF00FF and plus one
      // gives 0xFFFF0100; the 16-bit mask leaves 0x100, so a device returning a zero upper half
      // still sizes correctly.
      bar.size = (~(mask & 0xFFFFFFFC) + 1) & 0xFFFF;
    } else {
      bar.wide = ((mask >> 1) & 0x3) == 0x2;
      // Type bits 2:1 equal to 2 mark a 64-bit BAR. Read-back 0xFF000000 gives ~0xFF000000 + 1 =
      // 0x01000000, 16 MB; only the low doubleword is probed.
      bar.size = ~(mask & 0xFFFFFFF0) + 1;
    }
    if (bar.size == 0) continue;
    bars[count++] = bar;
    if (bar.wide) ++i;  // the upper half belongs to this register
  }
  // Largest first (at most six entries).
  for (u32 i = 0; i < count; ++i) {
    for (u32 j = i + 1; j < count; ++j) {
      if (bars[j].size > bars[i].size) {
        Bar t = bars[i];
        bars[i] = bars[j];
        bars[j] = t;
      }
    }
  }
  for (u32 i = 0; i < count; ++i) {
    Window& window = bars[i].io ? io : memory;
    // Space is checked before alignment, so a window that is both full and misaligned reports 3.
    if (!window.Fits(bars[i].size)) return VIDEO_EXHAUSTED;
    u32 at = 0;
    if (!window.Take(bars[i].size, at)) return VIDEO_MISALIGNED;
    const u16 reg = static_cast<u16>(PCI_BAR0 + bars[i].index * 4);
    device.Write32(reg, at);
    // The upper doubleword of a 64-bit BAR is zeroed, keeping it below 4 GB.
    if (bars[i].wide) device.Write32(static_cast<u16>(reg + 4), 0);
  }
  return VIDEO_OK;
}

// Gives the bridge the span from base to next - 1 of each window, covering what PlaceBars handed
// out. It empties the prefetchable window and zeroes the upper base and limit halves.
void ProgramBridgeWindows(const Function& bridge, const Window& memory, const Window& io) {
  // Memory: 1 MB granules in bits 15-4; an unused window is left empty.
  if (memory.next != memory.base) {
    bridge.Write16(BRIDGE_MEMORY_BASE, static_cast<u16>((memory.base >> 16) & 0xFFF0));
    // Base 0xF0000000 with next 0xF1000000 writes base 0xF000 and limit 0xF0F0, decoding
    // 0xF0000000 to 0xF0FFFFFF. The empty case puts base above limit, which decodes nothing.
    bridge.Write16(BRIDGE_MEMORY_LIMIT, static_cast<u16>(((memory.next - 1) >> 16) & 0xFFF0));
  } else {
    bridge.Write16(BRIDGE_MEMORY_BASE, 0xFFF0);
    bridge.Write16(BRIDGE_MEMORY_LIMIT, 0x0000);
  }
  // I/O: 4 KB granules in bits 7-4.
  if (io.next != io.base) {
    bridge.Write8(BRIDGE_IO_BASE, static_cast<u8>((io.base >> 8) & 0xF0));
    // Base 0xF000 with next 0xF100 writes 0xF0 to both, a single 4 KB granule from 0xF000 to
    // 0xFFFF.
    bridge.Write8(BRIDGE_IO_LIMIT, static_cast<u8>(((io.next - 1) >> 8) & 0xF0));
  } else {
    bridge.Write8(BRIDGE_IO_BASE, 0xF0);
    bridge.Write8(BRIDGE_IO_LIMIT, 0x00);
  }
  // The prefetchable window is always closed the same way, with base above limit.
  bridge.Write16(BRIDGE_PREFETCH_BASE, 0xFFF0);
  bridge.Write16(BRIDGE_PREFETCH_LIMIT, 0x0000);
  bridge.Write32(BRIDGE_PREFETCH_BASE_UPPER, 0);
  bridge.Write32(BRIDGE_PREFETCH_LIMIT_UPPER, 0);
  bridge.Write16(BRIDGE_IO_BASE_UPPER, 0);
  bridge.Write16(BRIDGE_IO_LIMIT_UPPER, 0);
}

// Runs on the last path element. Only VIDEO_HOOK_DISPLAY_PATCH does anything: it writes the DAC
// write index, then two of the device's configuration registers.
void RunHook(u8 action, const Function& device) {
  if (action == VIDEO_HOOK_DISPLAY_PATCH) {
    IoWrite8(VGA_DAC_WRITE_INDEX, 30);
    device.Write16(0x44, 0x3C0A);
    device.Write8(0x4A, 0x11);
  }
}

constexpr PhysAddr VGA_PLANE_WINDOW = 0xA0000;
constexpr u32 FONT_MAP_STRIDE = 0x4000;
constexpr u32 FONT_CELL_BYTES = 32;
constexpr u8 FONT_MAX_HEIGHT = 31;

// Writes all 256 cells of the map, each 32 bytes. A character in range gets its Height lines and
// zeros after them; every other cell is cleared. For the logo set, map 2 starts at 0xA8000, and
// character 128 lands at 0xA9000 from data bytes 0-15.
u32 LoadFont(const VideoFontEntry& font) {
  // First + Count must stay below 256. The text set gives 32 + 91 = 123 and the logo set 128 + 103
  // = 231, so both pass.
  if (font.Height > FONT_MAX_HEIGHT || font.Map > 7 || font.First + font.Count >= 256) return VIDEO_MISALIGNED;
  const u8* data = static_cast<const u8*>(PointerTo(font.Data));
  const PhysAddr map = VGA_PLANE_WINDOW + font.Map * FONT_MAP_STRIDE;
  for (u32 c = 0; c < 256; ++c) {
    u8 cell[FONT_CELL_BYTES] = {};
    if (c >= font.First && c < static_cast<u32>(font.First) + font.Count) {
      for (u32 line = 0; line < font.Height; ++line) cell[line] = data[(c - font.First) * font.Height + line];
    }
    MemCopyToPhys(map + c * FONT_CELL_BYTES, cell, FONT_CELL_BYTES);
  }
  return VIDEO_OK;
}

// Runs the steps in order and returns the first nonzero step result; steps already done are not
// undone.
u32 RunVideoSetup(const VideoSetupRecord& record) {
  // 1. Only the supported processors.
  u32 regs[4];
  CpuidQuery(0, 0, regs);
  // CpuidQuery fills eax, ebx, ecx, edx, so regs[1], regs[3] and regs[2] line up with the ebx,
  // edx, ecx order of SUPPORTED_VENDOR.
  if (regs[1] != SUPPORTED_VENDOR[0] || regs[3] != SUPPORTED_VENDOR[1] || regs[2] != SUPPORTED_VENDOR[2]) {
    return VIDEO_WRONG_PROCESSOR;
  }
  if (record.PathLength == 0 || record.PathLength > VIDEO_PATH_MAX) return VIDEO_BAD_PATH;

  // 2. Bus numbers along the path.
  Function path[VIDEO_PATH_MAX];
  u8 bus = record.StartBus;
  const u32 last = record.PathLength - 1u;
  for (u32 i = 0; i < record.PathLength; ++i) {
    path[i] = Function{record.MmcfgBase, bus, record.Path[i].Device, record.Path[i].Function};
    // Bit 7 of the header type only marks a multi-function device. Every element but the last must
    // be a type-1 bridge, and the last must be type 0.
    const u8 headerType = path[i].Read8(PCI_HEADER_TYPE) & 0x7F;
    if (i < last) {
      if (headerType != 1) return VIDEO_BAD_PATH;
      // Each bridge gets exactly one bus below it: with StartBus 0, the bridge gets secondary and
      // subordinate 1, and the next element is read on bus 1. The next element's header is read
      // through these numbers, so they are written within the same iteration.
      path[i].Write8(BRIDGE_PRIMARY_BUS, bus);
      path[i].Write8(BRIDGE_SECONDARY_BUS, static_cast<u8>(bus + 1));
      path[i].Write8(BRIDGE_SUBORDINATE_BUS, static_cast<u8>(bus + 1));
      ++bus;
    } else if (headerType != 0) {
      return VIDEO_BAD_PATH;
    }
  }

  // 3. Decoding along the path.
  for (u32 i = 0; i < last; ++i) {
    // Each bridge forwards the legacy VGA ranges and decodes I/O and memory.
    path[i].Set16(BRIDGE_CONTROL, BRIDGE_CONTROL_VGA);
    path[i].Set16(PCI_COMMAND, COMMAND_IO_MEMORY);
  }
  path[last].Set16(PCI_COMMAND, COMMAND_IO_MEMORY);

  // 4. Windows.
  Window memory{record.MemoryBase, record.MemorySize, record.MemoryBase};
  Window io{record.IoBase, record.IoSize, record.IoBase};
  // BARs are placed before any bridge is programmed, because the bridge limits come from where
  // next ended; every bridge gets the same two windows.
  if (u32 result = PlaceBars(path[last], memory, io); result != VIDEO_OK) return result;
  for (u32 i = 0; i < last; ++i) ProgramBridgeWindows(path[i], memory, io);

  // 5. Hooks after the windows.
  const VideoHookEntry* hooks = static_cast<const VideoHookEntry*>(PointerTo(record.Hooks));
  // With HookCount 0, the hook array is never read.
  for (u32 i = 0; i < record.HookCount; ++i) {
    if (hooks[i].Key == VIDEO_HOOK_AFTER_WINDOWS) RunHook(hooks[i].Action, path[last]);
  }

  // 6. Text mode registers, then 7. the fonts between the plane switches.
  RegisterStack stack{};
  const RegisterOp* modeTables[] = {kSequencerTable, kCrtcTable, kGraphicsTable, kAttributeTable};
  for (const RegisterOp* table : modeTables) {
    if (u32 result = RunRegisterTable(table, stack); result != VIDEO_OK) return result;
  }
  // Writes at 0xA0000 reach plane 2 only between the two plane tables, so the fonts load here.
  if (u32 result = RunRegisterTable(kFontPlaneTable, stack); result != VIDEO_OK) return result;
  const VideoFontEntry* fonts = static_cast<const VideoFontEntry*>(PointerTo(record.Fonts));
  for (u32 i = 0; i < record.FontCount; ++i) {
    if (u32 result = LoadFont(fonts[i]); result != VIDEO_OK) return result;
  }
  // Restores the five pushed registers; its result is the function's result.
  return RunRegisterTable(kTextPlanesTable, stack);
}

}  // namespace

// Builds the font and hook arrays and the record on its own stack. Their 32-bit addresses stay
// valid because RunVideoSetup returns before this frame ends. The path is the bridge at bus 0,
// device 30, then the video device at bus 1, device 3.
u32 VideoSetup() {
  const VideoFontEntry fonts[2] = {
      {AddressOf(TextFontData()), TEXT_FONT_FIRST, TEXT_FONT_COUNT, FONT_HEIGHT, TEXT_FONT_MAP},
      {AddressOf(LogoFontData()), LOGO_FONT_FIRST, LOGO_FONT_COUNT, FONT_HEIGHT, LOGO_FONT_MAP},
  };
  const VideoHookEntry hooks[1] = {{VIDEO_HOOK_AFTER_WINDOWS, VIDEO_HOOK_DISPLAY_PATCH}};
  VideoSetupRecord record = {};
  record.StartBus = 0;
  record.PathLength = 2;
  record.FontCount = 2;
  record.HookCount = 1;
  record.Path[0] = {30, 0};  // bridge to the video device
  record.Path[1] = {3, 0};   // the video device
  // The low 28 bits are clear, as Function::At needs in order to OR in bus, device and function.
  record.MmcfgBase = 0x80000000;
  // A 128 MB memory window and a 4 KB I/O window, each aligned to its size, so largest-first
  // placement stays aligned.
  record.MemoryBase = 0xF0000000;
  record.MemorySize = 0x08000000;
  record.IoBase = 0xF000;
  record.IoSize = 0x1000;
  record.Fonts = AddressOf(fonts);
  record.Hooks = AddressOf(hooks);
  return RunVideoSetup(record);
}

}  // namespace sillet
