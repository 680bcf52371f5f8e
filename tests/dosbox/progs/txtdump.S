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
        cmpb    $3, header+2
        jne     2f
        call    font_check
        movb    %al, header+10
2:
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $name, %dx
        int     $0x21
        jc      fail
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $12, %cx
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

# AL = 1 when the first 16 bytes of each of the 256 32-byte cells of plane 2 (character block 0)
# equal the ROM's 8 x 16 font (INT 10h AX=1130h BH=06h), else 0. Plane 2 is read through the
# graphics controller's read map at A000h, as the BIOS loads fonts; the text mode's sequencer and
# graphics controller settings are put back afterwards.
font_check:
        pushw   %ds
        pushw   %es
        movw    $0x1130, %ax
        movb    $0x06, %bh
        int     $0x10                   # ES:BP = the ROM font
        movw    %bp, %si
        cli
        movw    $0x3c4, %dx
        movw    $0x0704, %ax            # memory mode: sequential, no odd/even
        outw    %ax, %dx
        movw    $0x3ce, %dx
        movw    $0x0204, %ax            # read map 2
        outw    %ax, %dx
        movw    $0x0005, %ax            # mode: no odd/even
        outw    %ax, %dx
        movw    $0x0406, %ax            # A000h, 64 KB, no chaining
        outw    %ax, %dx
        sti
        pushw   %es
        popw    %ds                     # DS:SI = ROM font
        movw    $0xa000, %ax
        movw    %ax, %es
        xorw    %di, %di                # ES:DI = plane 2
        movb    $1, %bl
        movw    $256, %cx
3:      pushw   %cx
        movw    $16, %cx
        repe    cmpsb
        je      4f
        xorb    %bl, %bl
        addw    %cx, %si                # the rest of this glyph
        addw    %cx, %di
4:      addw    $16, %di
        popw    %cx
        loop    3b
        cli
        movw    $0x3c4, %dx
        movw    $0x0304, %ax
        outw    %ax, %dx
        movw    $0x3ce, %dx
        movw    $0x0004, %ax
        outw    %ax, %dx
        movw    $0x1005, %ax
        outw    %ax, %dx
        movw    $0x0e06, %ax
        outw    %ax, %dx
        sti
        movb    %bl, %al
        popw    %es
        popw    %ds
        ret

name:   .asciz  "TEXT.BIN"
header: .byte   'T', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0
