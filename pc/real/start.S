// start.S -- the DOS program's start-up and its interrupt gate
//
// DOS starts an MZ program with DS = ES = the PSP and CS:IP, SS:SP from the
// header. The C++ code (g++ -m16) is 32-bit code run in real mode: it calls
// with calll/retl, addresses the stack through ESP and keeps pointers in
// 32-bit registers, so every upper half that it relies on must be 0 and
// survive each BIOS or DOS call.
    .code16

// C++ is entered with every general register 0: the upper halves it relies on among them.
.macro clear_registers
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
.endm

    .section .start, "ax"
    .globl _start
_start:
    cli
    movw %cs, %ax
    movw %ax, %ss
    movl $dos_stack_top, %esp
    sti
    movw %ax, %ds
    movw %es, DosPsp
    // The block DOS gave (the PSP and our segment) shrinks to the PSP and 64 KB.
    movw %ax, %bx
    subw DosPsp, %bx
    addw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21
    movw %cs, %ax
    movw %ax, %es
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    clear_registers
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b
2:  calll DosMain
    // DosMain does not return; should it, the program ends with its code 0.
    movw $0x4C00, %ax
    int $0x21

// void DosInterrupt(uint8_t vector, DosRegs* regs) -- cdecl, 32-bit.
// Calls the handler that the vector table holds as INT would (flags pushed,
// interrupts off), with the registers of the block, and stores the
// registers and flags it returns. All 32-bit registers and DS, ES, FS, GS
// are kept; the block's offsets are those of DosRegs (pc/real/gates.h).
    .text
    .globl DosInterrupt
DosInterrupt:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movzbl 44(%esp), %ebx
    movl 48(%esp), %esi
    xorw %ax, %ax
    movw %ax, %es
    movl %es:(,%ebx,4), %eax
    movl %eax, gate_target
    pushl %esi
    movw 30(%esi), %es
    movl 0(%esi), %eax
    movl 4(%esi), %ebx
    movl 8(%esi), %ecx
    movl 12(%esi), %edx
    movl 20(%esi), %edi
    movl 24(%esi), %ebp
    pushw 28(%esi)
    pushl 16(%esi)
    popl %esi
    popw %ds
    pushfw
    cli
    lcallw *%cs:gate_target
    movzwl %sp, %esp
    pushfw
    pushw %ds
    pushl %esi
    movw %cs, %si
    movw %si, %ds
    movl 8(%esp), %esi
    movl %eax, 0(%esi)
    movl %ebx, 4(%esi)
    movl %ecx, 8(%esi)
    movl %edx, 12(%esi)
    popl 16(%esi)
    movl %edi, 20(%esi)
    movl %ebp, 24(%esi)
    popw 28(%esi)
    movw %es, 30(%esi)
    popw 32(%esi)
    addl $4, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    retl

// The handlers the real PC hooks. Each runs with DS and SS as DOS or the
// BIOS left them, so it reaches the program's variables through CS (= DS).

// INT 1Bh, Ctrl+Break from the BIOS keyboard handler: the console's break
// check notes it, or forgets it when the check is off. DOS never sees it.
    .globl DosBreakHandler
DosBreakHandler:
    cmpb $0, %cs:DosCheckBreak
    je 1f
    movb $1, %cs:DosBreakPending
1:  iret

// INT 24h, a critical error inside a DOS call: the call fails (AL = 3) and
// the error code (DI's low byte) is kept for the run time's I/O result.
// Where DOS does not allow a fail (AH bit 3 clear: DOS before 3.1, which
// would turn it into an abort that leaves INT 1Bh hooked), the error is
// ignored (AL = 0) if DOS allows that (AH bit 5).
    .globl DosCriticalHandler
DosCriticalHandler:
    pushw %di
    andw $0xFF, %di
    movw %di, %cs:DosCriticalCode
    popw %di
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    testb $0x20, %ah
    jz 1f
    xorb %al, %al
1:  iret

// INT 23h, a Ctrl-C that DOS found during a DOS call: the program ends with
// exit code 255, on its own stack, as the run time's Halt ends it.
    .globl DosCtrlCHandler
DosCtrlCHandler:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $dos_stack_top, %esp
    sti
    clear_registers
    calll DosEndOnCtrlC

    .data
    .globl DosPsp, DosCheckBreak, DosBreakPending, DosScanPending, DosKeyEvents, DosCriticalCode
DosPsp:
    .word 0
DosCriticalCode:
    .word 0xFFFF
// The keyboard poll reads the two pending bytes as one word (inline/console.h).
DosKeyEvents:
DosBreakPending:
    .byte 0
DosScanPending:
    .byte 0
DosCheckBreak:
    .byte 1
    .balign 4
gate_target:
    .long 0
