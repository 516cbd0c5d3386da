// The way into the DOS program: the start-up routine at offset 100h and the
// entries of the program's interrupt handlers. Each makes the segment
// registers the program's own and clears the high half of ESP, which the
// 32-bit code generated for this 16-bit segment addresses its stack with.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    # DOS does not clear what it loads beyond the file.
    movw $BssStart, %di
    movw $BssEnd, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb
    calll _Z12ProgramEntryv
    movw $0x4CFF, %ax
    int $0x21

    .text
    # Ctrl-C and Ctrl-Break (23h), and the start-up handlers of 00h and
    # 3Fh: BreakHandler ends the program; should it return, the interrupted
    # request goes on, which DOS does after an IRET.
    .globl BreakHandlerEntry
BreakHandlerEntry:
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    calll _Z12BreakHandlerv
    popw %es
    popw %ds
    popal
    iretw

    # Critical errors during the start: fail the request.
    .globl FailRequestEntry
FailRequestEntry:
    movb $3, %al
    iretw
)");
