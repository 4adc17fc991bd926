; Master boot record: moves itself to 0000:0600, loads the boot sector of the
; active partition to 0000:7C00 and jumps to it with DL = boot drive and
; DS:SI = the partition entry. Uses the BIOS extended read when the drive
; offers it, else the entry's cylinder/head/sector address.
bits 16
org 0x600

PART_TABLE      equ 0x600 + 446
LOAD_ADDR       equ 0x7C00

        cli
        xor ax, ax
        mov ss, ax
        mov sp, LOAD_ADDR
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, LOAD_ADDR
        mov di, 0x600
        mov cx, 256
        rep movsw
        jmp 0:relocated

relocated:
        mov [boot_drive], dl
        call serial_init
        mov bp, PART_TABLE
        mov cx, 4
.find:  test byte [bp], 0x80
        jnz found
        add bp, 16
        loop .find
        mov si, msg_no_active
        jmp fail

found:
        mov ah, 0x41                ; extended read present?
        mov bx, 0x55AA
        mov dl, [boot_drive]
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1
        jz .chs
        mov eax, [bp + 8]           ; first sector of the partition
        mov [dap_lba], eax
        mov ah, 0x42
        mov dl, [boot_drive]
        mov si, dap
        int 0x13
        jc read_error
        jmp .loaded
.chs:   mov dh, [bp + 1]
        mov cx, [bp + 2]
        mov bx, LOAD_ADDR
        mov ax, 0x0201
        mov dl, [boot_drive]
        int 0x13
        jc read_error
.loaded:
        cmp word [LOAD_ADDR + 510], 0xAA55
        jne read_error
        mov dl, [boot_drive]
        mov si, bp
        jmp 0:LOAD_ADDR

read_error:
        mov si, msg_read
fail:
        call print_line
        jmp halt_forever

%include "console.inc"

msg_no_active:  db "No active partition", 13, 10, 0
msg_read:       db "Error loading the boot sector", 13, 10, 0

boot_drive:     db 0
dap:            db 16, 0            ; disk address packet
                dw 1                ; one sector
                dw LOAD_ADDR, 0     ; to 0000:7C00
dap_lba:        dd 0, 0

        times 440 - ($ - $$) db 0
        dd 0                        ; disk signature, set by the image tool
        dw 0
        times 64 db 0               ; partition table, written by the image tool
        dw 0xAA55
