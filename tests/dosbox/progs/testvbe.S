# testvbe.S -- TESTVBE.COM, the harness's own subject: "TESTVBE N" sets VBE mode 101h, draws
# indices 0..255 on line 0 and 255..0 on line 410 (bank 4), loads a known palette, then at every
# retrace sets DAC entry 0 to (frame mod 64, 0, 0) until a key is waiting. It takes the key, sets
# text mode 3, writes "TESTVBE KEY x" on the screen (x: the key's character), "stdout line" to
# standard output, and exits with code N. Without VBE it writes "NO VBE" and exits with N too.
        .code16
        .text
        .globl _start
_start:
        # N from the command tail, decimal
        xorw    %bx, %bx
        movw    $0x81, %si
        movb    0x80, %cl
        xorb    %ch, %ch
2:      jcxz    3f
        lodsb
        decw    %cx
        subb    $'0', %al
        cmpb    $9, %al
        ja      2b
        xorb    %ah, %ah
        imulw   $10, %bx, %bx
        addw    %ax, %bx
        jmp     2b
3:      movb    %bl, exit_code

        # VBE present?
        movw    $0x4f00, %ax
        movw    $vbe_info, %di
        int     $0x10
        cmpw    $0x004f, %ax
        je      have_vbe
        movw    $no_vbe, %si
        call    teletype
        jmp     finish

have_vbe:
        movw    $0x4f02, %ax
        movw    $0x101, %bx
        int     $0x10

        # palette: entry i = (i & 63, (i >> 2) & 63, 63 - (i & 63))
        movw    $0x3c8, %dx
        xorb    %al, %al
        outb    %al, %dx
        incw    %dx
        xorw    %cx, %cx
4:      movb    %cl, %al
        andb    $63, %al
        outb    %al, %dx
        movb    %cl, %al
        shrb    $2, %al
        andb    $63, %al
        outb    %al, %dx
        movb    %cl, %al
        andb    $63, %al
        negb    %al
        addb    $63, %al
        outb    %al, %dx
        incw    %cx
        cmpw    $256, %cx
        jne     4b

        movw    $0xa000, %ax
        movw    %ax, %es
        # bank 0, line 0: indices 0..255
        xorw    %dx, %dx
        call    set_bank
        xorw    %di, %di
        xorb    %al, %al
5:      stosb
        incb    %al
        jnz     5b
        # bank 4, line 410 (video memory 262400 = bank 4 offset 256): indices 255..0
        movw    $4, %dx
        call    set_bank
        movw    $256, %di
        movb    $255, %al
6:      stosb
        decb    %al
        cmpb    $255, %al
        jne     6b

        # every retrace: DAC entry 0 red = frame mod 64
        xorb    %bl, %bl
frame:
        movw    $0x3da, %dx
7:      inb     %dx, %al
        testb   $8, %al
        jnz     7b
8:      inb     %dx, %al
        testb   $8, %al
        jz      8b
        movw    $0x3c8, %dx
        xorb    %al, %al
        outb    %al, %dx
        incw    %dx
        movb    %bl, %al
        andb    $63, %al
        outb    %al, %dx
        xorb    %al, %al
        outb    %al, %dx
        outb    %al, %dx
        incb    %bl
        movb    $1, %ah
        int     $0x16
        jz      frame
        xorb    %ah, %ah
        int     $0x16
        movb    %al, key_char

        movw    $0x0003, %ax
        int     $0x10
        movw    $key_text, %si
        call    teletype
        movb    $0x09, %ah
        movw    $stdout_text, %dx
        int     $0x21

finish:
        movb    $0x4c, %ah
        movb    exit_code, %al
        int     $0x21

set_bank:                       # DX = bank, window A
        movw    $0x4f05, %ax
        xorw    %bx, %bx
        int     $0x10
        ret

teletype:                       # DS:SI, zero-terminated
        lodsb
        testb   %al, %al
        jz      9f
        movb    $0x0e, %ah
        movw    $0x0007, %bx
        int     $0x10
        jmp     teletype
9:      ret

exit_code:   .byte 0
no_vbe:      .asciz "NO VBE"
key_text:    .ascii "TESTVBE KEY "
key_char:    .asciz "?"
stdout_text: .ascii "stdout line\r\n$"
        .balign 2
vbe_info:    .space 512
