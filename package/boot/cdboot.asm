; No-emulation boot image of a CD: the BIOS loads it at 0000:7C00 (or
; 07C0:0000) and jumps to its first byte. It prints the line and halts.
bits 16
org 0x7C00

        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        jmp 0:start
start:
        call serial_init
        mov si, boot_message
        call print_line
        jmp halt_forever

%include "console.inc"
%include "message.inc"

        times 2048 - ($ - $$) db 0  ; one CD sector
