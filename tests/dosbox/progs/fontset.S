# fontset.S -- FONTSET.COM: loads one glyph of its own for "A" into character block 0 and
# exits, so that a test sees TXTDUMP tell a changed font from the ROM's
        .code16
        .text
        .globl _start
_start:
        movw    $0x1100, %ax
        movw    $0x1000, %bx            # 16 bytes per glyph, block 0
        movw    $1, %cx
        movw    $'A', %dx
        movw    $glyph, %bp             # ES = DS = CS in a .COM
        int     $0x10
        movw    $0x4c00, %ax
        int     $0x21
glyph:  .byte   0xff, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81
        .byte   0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xff
