/*
 * Reset vector, 16-bit stub and the 32-bit start-up entry.
 *
 * After reset the processor fetches at 0xFFFFFFF0 in real mode with the
 * code segment based at 0xFFFF0000. The stub keeps the built-in self-test
 * result, loads a flat descriptor table, enters protected mode and jumps
 * to Entry32, which sets up cache-as-RAM (stackless), puts the stack at
 * the top of it and calls StartupMain (frame/image/Startup.cpp).
 *
 * Everything here addresses the reset segment by offset, so the stub runs
 * the same when the top 64 KiB of flash are also seen at 0xF0000.
 */

#define CODE32_SELECTOR 0x10
#define DATA32_SELECTOR 0x08

#define CAR_BASE        0xFF700000
#define CAR_SIZE        0x00020000
#define CAR_FILL        0x5A5A5A5A
#define IMAGE_BASE      0xFFF00000

#define MSR_MTRR_PHYS_BASE0  0x200
#define MSR_MTRR_PHYS_MASK0  0x201
#define MSR_MTRR_PHYS_BASE1  0x202
#define MSR_MTRR_PHYS_MASK1  0x203
#define MSR_MTRR_DEF_TYPE    0x2FF
#define MSR_NO_EVICT_MODE    0x2E0

#define MTRR_TYPE_WB    6
#define MTRR_TYPE_WP    5
#define MTRR_VALID      0x800
#define MTRR_ENABLE     0x800
#define PHYS_MASK_HIGH  0xFF    /* 40 physical address bits */

#define CR0_NW          (1 << 29)
#define CR0_CD          (1 << 30)
#define CR4_OSFXSR      (1 << 9)
#define CR4_OSXMMEXCPT  (1 << 10)

/* ---------------------------------------------------------------------- */
        .section .resetvector, "ax"
        .code16
        .globl ResetVector
ResetVector:
        jmp     Stub16                  /* near jump inside the reset segment */
        .balign 16, 0xFF

/* ---------------------------------------------------------------------- */
        .section .stub16, "ax"
        .code16
        .globl Stub16
Stub16:
        cli
        movl    %eax, %esi              /* built-in self-test result */
        cld
        lgdtl   %cs:StubGdtDescriptorOffset
        movl    %cr0, %eax
        orl     $1, %eax                /* protected mode */
        movl    %eax, %cr0
        ljmpl   $CODE32_SELECTOR, $Entry32

        .balign 8
StubGdt:
        .quad   0                       /* null */
        .quad   0x00CF93000000FFFF      /* 0x08: flat data, 4 GiB */
        .quad   0x00CF9B000000FFFF      /* 0x10: flat code, 4 GiB */
StubGdtEnd:

        .balign 4
        .globl StubGdtDescriptor
StubGdtDescriptor:
        .word   StubGdtEnd - StubGdt - 1
        .long   StubGdt

/* ---------------------------------------------------------------------- */
        .section .text.entry32, "ax"
        .code32
        .globl Entry32
Entry32:
        movw    $DATA32_SELECTOR, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    %ax, %fs
        movw    %ax, %gs

        movl    %cr4, %eax
        orl     $(CR4_OSFXSR | CR4_OSXMMEXCPT), %eax
        movl    %eax, %cr4

        movl    $1f, %ebp
        jmp     CacheAsRamInit
1:
        movl    $(CAR_BASE + CAR_SIZE), %esp
        xorl    %ebp, %ebp
        pushl   %esi                    /* StartupMain(bistResult) */
        call    StartupMain
2:
        cli
        hlt
        jmp     2b

/*
 * CacheAsRamInit: variable range 0 covers the cache-as-RAM region
 * (write-back), range 1 the module (write-protect); caching and no-evict
 * mode are enabled and the region is filled and read back. There is no
 * stack yet: the caller passes its return address in %ebp. Clobbers eax,
 * ecx, edx and edi. A read-back mismatch stops the processor.
 */
        .globl CacheAsRamInit
CacheAsRamInit:
        movl    $MSR_MTRR_PHYS_BASE0, %ecx
        movl    $(CAR_BASE | MTRR_TYPE_WB), %eax
        xorl    %edx, %edx
        wrmsr
        movl    $MSR_MTRR_PHYS_MASK0, %ecx
        movl    $((~(CAR_SIZE - 1) & 0xFFFFF000) | MTRR_VALID), %eax
        movl    $PHYS_MASK_HIGH, %edx
        wrmsr
        movl    $MSR_MTRR_PHYS_BASE1, %ecx
        movl    $(IMAGE_BASE | MTRR_TYPE_WP), %eax
        xorl    %edx, %edx
        wrmsr
        movl    $MSR_MTRR_PHYS_MASK1, %ecx
        movl    $((~(0x100000 - 1) & 0xFFFFF000) | MTRR_VALID), %eax
        movl    $PHYS_MASK_HIGH, %edx
        wrmsr
        movl    $MSR_MTRR_DEF_TYPE, %ecx
        rdmsr
        orl     $MTRR_ENABLE, %eax
        wrmsr

        invd
        movl    %cr0, %eax
        andl    $~(CR0_CD | CR0_NW), %eax
        movl    %eax, %cr0

        movl    $MSR_NO_EVICT_MODE, %ecx   /* no-evict: set-up, then run */
        rdmsr
        orl     $1, %eax
        wrmsr
        orl     $2, %eax
        wrmsr

        movl    $CAR_BASE, %edi
        movl    $(CAR_SIZE / 4), %ecx
        movl    $CAR_FILL, %eax
        rep stosl

        movl    $CAR_BASE, %edi
        movl    $(CAR_SIZE / 4), %ecx
        repe scasl
        jne     3f
        jmp     *%ebp
3:
        cli
        hlt
        jmp     3b

        .section .note.GNU-stack, "", @progbits
