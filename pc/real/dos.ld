/* dos.ld -- the DOS program's layout: an MZ executable, tiny model
 *
 * One 64 KB segment holds code, data, bss and stack; CS = DS = SS, all at
 * offset 0 of the load segment. The 32-byte MZ header below is the file's
 * first bytes; the load image (the code and data) follows it. The header
 * asks for exactly the rest of the segment (min alloc = max alloc), so DOS
 * gives the program its 64 KB and no more; the heap is DOS memory.
 *
 * MZ header words: 00h 'MZ', 02h bytes in the last 512-byte page,
 * 04h pages, 06h relocations (none), 08h header paragraphs, 0Ah min alloc,
 * 0Ch max alloc (paragraphs beyond the image), 0Eh SS, 10h SP, 12h checksum,
 * 14h IP, 16h CS, 18h relocation table offset, 1Ah overlay number.
 */
OUTPUT_FORMAT(binary)
ENTRY(_start)

dos_stack_top = 0xFFF0;
/* The least room the stack must have below dos_stack_top: the whole show reaches 1.5 KB deep
 * (make bench-dos, decode_profile.py --whole-show); twice that. */
dos_stack_bytes = 0x0C00;

SECTIONS {
    .header 0 : AT(0) {
        SHORT(0x5A4D)
        SHORT(dos_image_bytes % 512)
        SHORT((dos_image_bytes + 511) / 512)
        SHORT(0)
        SHORT(2)
        SHORT(dos_extra_paragraphs)
        SHORT(dos_extra_paragraphs)
        SHORT(0)
        SHORT(dos_stack_top)
        SHORT(0)
        SHORT(_start)
        SHORT(0)
        SHORT(0x1C)
        SHORT(0)
        LONG(0)
    }

    /* _start first: nothing the program points at lies at offset 0 (a null pointer). */
    .text 0 : AT(0x20) {
        *(.start)
        *(.text.unlikely .text.unlikely.*)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    dos_image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    /DISCARD/ : {
        *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) *(.gnu*)
    }
}

dos_image_bytes = dos_image_end + 0x20;
dos_extra_paragraphs = (0x10000 - dos_image_end) / 16;

ASSERT(__bss_end + dos_stack_bytes <= dos_stack_top,
       "code, data, bss and stack do not fit one 64 KB segment")
