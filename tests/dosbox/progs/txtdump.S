# txtdump.S -- TXTDUMP.COM: writes the screen's state to TEXT.BIN, so that a text screen is read
# by its characters, not by DOSBox's font. The file: "TX", the BIOS video mode (AH=0Fh), 1 when
# the VBE call 4F03h answered 004Fh, the VBE mode (2 bytes), the cursor row and column, the cursor
# shape (2 bytes), then 4000 bytes of the text page at B800:0000.
        .code16
        .text
        .globl _start
_start:
        movb    $0x0f, %ah
        int     $0x10
        movb    %al, header+2
        movw    $0x4f03, %ax
        xorw    %bx, %bx
        int     $0x10
        cmpw    $0x004f, %ax
        jne     1f
        movb    $1, header+3
        movw    %bx, header+4
1:      movb    $0x03, %ah
        xorb    %bh, %bh
        int     $0x10
        movb    %dh, header+6
        movb    %dl, header+7
        movw    %cx, header+8
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $name, %dx
        int     $0x21
        jc      fail
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $10, %cx
        movw    $header, %dx
        int     $0x21
        jc      fail
        pushw   %ds
        movw    $0xb800, %ax
        movw    %ax, %ds
        movb    $0x40, %ah
        movw    $4000, %cx
        xorw    %dx, %dx
        int     $0x21
        popw    %ds
        jc      fail
        movb    $0x3e, %ah
        int     $0x21
        movw    $0x4c00, %ax
        int     $0x21
fail:   movw    $0x4c01, %ax
        int     $0x21

name:   .asciz  "TEXT.BIN"
header: .byte   'T', 'X', 0, 0, 0, 0, 0, 0, 0, 0
