; Boot sector of a FAT12/FAT16 volume. The image tool keeps the jump, the OEM
; name and everything from offset 62 on, and writes the BIOS parameter block
; of the volume it builds into bytes 11 to 61.
bits 16
org 0x7C00

        jmp short start
        nop
        db "SAMPLEFW"               ; OEM name
        times 62 - ($ - $$) db 0    ; BIOS parameter block, filled by the image tool

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        jmp 0:.flat                 ; some BIOSes enter at 07C0:0000
.flat:
        call serial_init
        mov si, boot_message
        call print_line
        jmp halt_forever

%include "console.inc"
%include "message.inc"

        times 510 - ($ - $$) db 0
        dw 0xAA55
