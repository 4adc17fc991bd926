/*
 * Flash image layout. The module executes in place from the boot flash:
 * 1 MiB at 0xFFF00000, the 16-bit stub and its descriptor table in the
 * top page, the reset vector in the last 16 bytes. Nothing here is
 * writable; the only memory before DRAM is the cache-as-RAM stack.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(ResetVector)

IMAGE_BASE   = 0xFFF00000;
IMAGE_SIZE   = 0x00100000;
STUB_BASE    = 0xFFFFFE00;   /* 16-bit stub and descriptor table */
RESET_VECTOR = 0xFFFFFFF0;
RESET_SEGMENT_BASE = 0xFFFF0000;  /* CS base after reset */

SECTIONS
{
  . = IMAGE_BASE;

  .text IMAGE_BASE : {
    *(.text.entry32)
    *(.text.unlikely .text.unlikely.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text .text.*)
  }

  /* Read-only data. Tables of addresses are resolved at link time: with
     non-PIC code and a static link nothing is relocated at run time. */
  .rodata : ALIGN(16) {
    *(.rodata .rodata.*)
    *(.data.rel.ro.local .data.rel.ro.local.* .data.rel.ro .data.rel.ro.*)
  }

  ImageCodeEnd = .;

  .stub16 STUB_BASE : {
    KEEP(*(.stub16))
  }

  .resetvector RESET_VECTOR : {
    KEEP(*(.resetvector))
  }

  /* Everything below must stay empty: the image has no writable data,
     no start-up constructors and nothing relocated at run time. */
  .data : { *(.data .data.* .gnu.linkonce.d.*) *(.tdata .tdata.*) }
  .bss (NOLOAD) : { *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) *(.tbss .tbss.*) }
  /* KEEP: garbage collection would otherwise hide the constructors. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array .fini_array .fini_array.* .dtors .dtors.*)) }
  .got : { *(.got .got.* .igot .igot.*) }
  .got.plt : { *(.got.plt .igot.plt) }
  .plt : { *(.plt .plt.* .iplt) }
  .rel.dyn : { *(.rel.* .rela.*) }
  .dynamic : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp) }

  /* Debug information stays in the ELF file, never in the image. */
  .comment 0 : { *(.comment) }
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_frame 0 : { *(.debug_frame) }

  /DISCARD/ : {
    *(.note .note.*)
    *(.eh_frame .eh_frame_hdr .gcc_except_table .gcc_except_table.*)
    *(.group)
  }
}

ASSERT(SIZEOF(.data) == 0, "image refused: writable static data (.data) - the image executes in place from flash")
ASSERT(SIZEOF(.bss) == 0, "image refused: writable static data (.bss) - the image executes in place from flash")
ASSERT(SIZEOF(.init_array) == 0, "image refused: static constructors or destructors")
ASSERT(SIZEOF(.got) == 0 && SIZEOF(.got.plt) == 0 && SIZEOF(.plt) == 0, "image refused: GOT/PLT present - build without PIC")
ASSERT(SIZEOF(.rel.dyn) == 0 && SIZEOF(.dynamic) == 0, "image refused: run-time relocations present")
ASSERT(ImageCodeEnd <= STUB_BASE, "image refused: code and read-only data overlap the reset stub")
ASSERT(SIZEOF(.stub16) <= RESET_VECTOR - STUB_BASE, "image refused: 16-bit stub too large")
ASSERT(SIZEOF(.resetvector) == 16, "image refused: reset vector must be 16 bytes")

/* CS-relative offsets used by the 16-bit stub (the assembler cannot form
   an offset into the reset segment itself). */
StubGdtDescriptorOffset = StubGdtDescriptor - RESET_SEGMENT_BASE;
