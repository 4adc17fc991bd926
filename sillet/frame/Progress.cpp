/*
 * Turns QuickPath (major, minor) checkpoint pairs into four-character progress codes through a
 * compile-time table, and keeps the legacy IOH checkpoint word in step with them. QpiProgress
 * reads the word through MMCFG, replaces the fields it was given, writes it back and reports the
 * resulting pair on the progress and POST ports. StatusPortSignal repeats one status code with the
 * delay routine of the calling stage.
 */
#include "Progress.h"

#include "Access.h"
#include "Timer.h"

namespace sillet {

namespace {

struct ProgressRow {
  u8 major;
  u8 minor;
  u32 code;
};

// Major 0xA0-0xAF: Q S, (major - 0xA0) in hex, digit.
constexpr ProgressRow Qs(u8 major, u8 minor, u8 digit) {
  // The third character is the major's low hex digit and the fourth is the digit argument, not the
  // minor: Qs(0xA7, 2, 1) gives 'Q','S','7','1' = 0x51533731.
  return {major, minor, ProgressCode('Q', 'S', "0123456789ABCDEF"[major - 0xA0], static_cast<char>('0' + digit))};
}
// Major 0xD8-0xDD: Q E, (major - 0xD8), (minor - 1).
constexpr ProgressRow Qe(u8 major, u8 minor) {
  // Qe(0xDC, 10): 0xDC - 0xD8 = 4 and 10 - 1 = 9, so the code is 'Q','E','4','9'; the table keeps
  // minors at 1-10 so the last character stays a digit.
  return {major, minor, ProgressCode('Q', 'E', static_cast<char>('0' + major - 0xD8), static_cast<char>('0' + minor - 1))};
}

// Searched linearly and the first matching row wins; the (0xA8, 0xFF) row matches a minor equal to
// PROGRESS_KEEP.
constexpr ProgressRow kProgressTable[] = {
    Qs(0xA0, 0, 0), Qs(0xA1, 0, 0), Qs(0xA2, 0, 0),
    Qs(0xA3, 0, 0), Qs(0xA3, 1, 1), Qs(0xA3, 2, 2), Qs(0xA3, 3, 3), Qs(0xA3, 4, 4), Qs(0xA3, 5, 5),
    Qs(0xA4, 0, 0), Qs(0xA5, 0, 0),
    Qs(0xA6, 0, 0), Qs(0xA6, 1, 1), Qs(0xA6, 2, 2),
    Qs(0xA7, 1, 0), Qs(0xA7, 2, 1), Qs(0xA7, 3, 2),
    Qs(0xA8, 0xFF, 0),
    Qs(0xA9, 0, 0), Qs(0xA9, 1, 1), Qs(0xA9, 2, 2), Qs(0xA9, 3, 3), Qs(0xA9, 4, 4), Qs(0xA9, 5, 5),
    Qs(0xAA, 1, 0), Qs(0xAA, 2, 1),
    Qs(0xAB, 0, 0), Qs(0xAC, 0, 0), Qs(0xAD, 0, 0), Qs(0xAE, 0, 0), Qs(0xAF, 0, 0),
    Qe(0xD8, 1), Qe(0xD8, 2), Qe(0xD8, 3),
    Qe(0xD9, 1), Qe(0xD9, 2), Qe(0xD9, 3), Qe(0xD9, 4), Qe(0xD9, 5), Qe(0xD9, 6), Qe(0xD9, 7), Qe(0xD9, 8),
    Qe(0xDA, 1), Qe(0xDA, 2), Qe(0xDA, 3), Qe(0xDA, 4), Qe(0xDA, 5), Qe(0xDA, 6), Qe(0xDA, 7), Qe(0xDA, 8),
    Qe(0xDB, 1),
    Qe(0xDC, 1), Qe(0xDC, 2), Qe(0xDC, 3), Qe(0xDC, 4), Qe(0xDC, 5),
    Qe(0xDC, 6), Qe(0xDC, 7), Qe(0xDC, 8), Qe(0xDC, 9), Qe(0xDC, 10),
    Qe(0xDD, 1), Qe(0xDD, 2), Qe(0xDD, 3), Qe(0xDD, 4), Qe(0xDD, 5),
};
static_assert(sizeof(kProgressTable) / sizeof(kProgressTable[0]) == 66);
static_assert(Qs(0xA7, 2, 1).code == 0x51533731);   // Q S 7 1
static_assert(Qe(0xDC, 10).code == 0x51453439);     // Q E 4 9
static_assert(Qs(0xA3, 2, 2).code == 0x51533332);   // Q S 3 2

// The value is masked before shifting, so a wide value cannot spill into a neighbouring field:
// type 3 with mask 0x1 sets only bit 20.
u32 ReplaceField(u32 word, u32 value, u32 shift, u32 mask) {
  return (word & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace

u32 QpiProgressCode(u8 major, u8 minor) {
  for (const ProgressRow& row : kProgressTable) {
    if (row.major == major && row.minor == minor) return row.code;
  }
  return 0;
}

void QpiProgress(u32 mmcfgBase, u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor) {
  // Without a recorded MMCFG base the word's address would land in legacy
  // video memory; the ports are still written.
  if (mmcfgBase != 0) {
    const PhysAddr address = mmcfgBase | CHECKPOINT_WORD_PCI;
    u32 word = MemRead32(address);
    // The socket mask has no keep check and is always replaced.
    word = ReplaceField(word, socketMask, 24, 0xFF);
    if (type != PROGRESS_KEEP) word = ReplaceField(word, type, 20, 0x1);
    if (portNibble != PROGRESS_KEEP) word = ReplaceField(word, portNibble, 16, 0xF);
    if (major != PROGRESS_KEEP) word = ReplaceField(word, major, 8, 0xFF);
    if (minor != PROGRESS_KEEP) word = ReplaceField(word, minor, 0, 0xFF);
    MemWrite32(address, word);
    // Taking the pair back from the word makes kept fields report their stored values instead of
    // 0xFF.
    major = static_cast<u8>(word >> 8);
    minor = static_cast<u8>(word);
  }
  u32 code = QpiProgressCode(major, minor);
  // A pair the table lacks skips the progress port, but the major still reaches port 0x80.
  if (code != 0) IoWrite32(ProgressPort, code);
  IoWrite8(PostCodePort, major);
}

u32 StatusPortSignal(u8 stage, u8 code) {
  for (u32 i = 0; i < STATUS_SIGNAL_REPEATS; ++i) {
    IoWrite8(StatusPort, code);
    if (stage == STAGE_QPI) {
      QpiStallMicroseconds(STATUS_SIGNAL_PERIOD_US);
    } else if (stage == STAGE_MEMORY) {
      MicroSecondDelay(nullptr, STATUS_SIGNAL_PERIOD_US);
    }
  }
  return STATUS_SIGNAL_REPEATS;
}

}  // namespace sillet
