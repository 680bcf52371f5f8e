# memfree.S -- MEMFREE.COM: exits with the largest free DOS memory block in 4 KB units, after
# giving back all but its own 64 KB, so that a test sees what LOADFIX left
        .code16
        .text
        .globl _start
_start:
        movb    $0x4a, %ah
        movw    $0x1000, %bx
        int     $0x21
        movb    $0x48, %ah
        movw    $0xffff, %bx
        int     $0x21
        movw    %bx, %ax
        shrw    $8, %ax
        movb    $0x4c, %ah
        int     $0x21
