// Entry of INSTALL.EXE.  DOS starts it with CS:IP and SS:SP from the MZ
// header, DS = ES = the PSP.  The C++ code is 32-bit code with operand and
// address prefixes (g++ -m16) that treats DS, ES and SS as one flat 64 KB
// segment, so all three become the data segment here.  The upper half of
// ESP is undefined at entry and DOS does not clear the memory behind the
// load image, so the stack pointer is set whole and .bss is zeroed.

    .code16
    .section .startup, "ax", @progbits
    .globl _start
_start:
    movw    %ds, %bx                // the PSP, before DS changes
    movw    %ss, %ax
    cli
    movw    %ax, %ds
    movw    %ax, %es
    movl    $__stack_top, %esp
    sti
    cld
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    movw    %bx, psp_segment
    xorl    %ebp, %ebp
    calll   dos_main                // never returns: it ends with AH=4Ch
    movw    $0x4CFF, %ax
    int     $0x21

    .section .note.GNU-stack, "", @progbits
