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
// Up to cpu_is_386 every instruction is one an 8086 runs (no prefixes, no
// 32-bit registers, nothing of the 186 or 286); check_image.sh checks it.
// The FLAGS test: an 8086 or 80186 keeps bits 12-15 of FLAGS set whatever
// is loaded into them, a 286 in real mode keeps them clear, a 386 lets
// them change.  FLAGS are put back as they came.
    pushf
    popw    %cx
    movw    %cx, %ax
    andw    $0x0FFF, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    andw    $0xF000, %ax
    cmpw    $0xF000, %ax
    je      older_cpu
    movw    %cx, %ax
    orw     $0xF000, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    pushw   %cx
    popf
    testw   $0xF000, %ax
    jnz     cpu_is_386
older_cpu:
    // One line on the console (the screen as it is), ERRORLEVEL 6.  The
    // message lies in the data segment, which SS already is.
    pushw   %cx
    popf
    movw    %ss, %ax
    movw    %ax, %ds
    movw    $older_cpu_message, %dx
    movb    $0x09, %ah
    int     $0x21
    movw    $0x4C06, %ax
    int     $0x21

    .globl cpu_is_386
cpu_is_386:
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

// The handlers that dos_interrupts.cpp puts into the vectors for the run.
// DOS calls them with its own registers and stack; they touch nothing but
// what they answer in.
//
// INT 23h, Ctrl-C or Ctrl-Break seen by DOS: IRET makes DOS carry on with
// the call it was in (instead of ending the program); the key reader
// takes the note as Esc.
    .globl ctrl_c_handler
ctrl_c_handler:
    movb    $1, %cs:ctrl_c_seen
    iretw

// INT 24h, a critical error (drive not ready, disk write-protected, ...):
// AL = 3 answers Fail, so the DOS call fails with the carry flag and the
// installer reports it with its own messages.
    .globl critical_error_handler
critical_error_handler:
    movb    $3, %al
    iretw

// Lives in the code segment, the one segment the INT 23h handler can
// reach without loading a segment register.
    .globl ctrl_c_seen
ctrl_c_seen:
    .byte   0

    .section .rodata.older_cpu, "a", @progbits
older_cpu_message:
    .ascii  "This installer needs an 80386 or later processor.\r\n$"

    .section .note.GNU-stack, "", @progbits
