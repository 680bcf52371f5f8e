# keywait.S -- KEYWAIT.COM: waits for one key and takes it, so that a recording can start before
# the program under test does
        .code16
        .text
        .globl _start
_start:
        xorb    %ah, %ah
        int     $0x16
        movw    $0x4c00, %ax
        int     $0x21
