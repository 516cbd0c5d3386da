// The way into the DOS program: the start-up routine at offset 100h and the
// entries of the program's interrupt handlers. Each makes the segment
// registers the program's own and clears the high half of ESP, which the
// 32-bit code generated for this 16-bit segment addresses its stack with.
//
// The program is 32-bit code, so the start-up routine first makes sure that
// it runs on an 80386 or later, in instructions that an 8086 runs as well:
// on an 8086 or 80186, bits 12 to 15 of FLAGS cannot be cleared; on an
// 80286 in real mode, bits 12 to 14 cannot be set. Below a 386 it says so in
// one line and ends with 0, as its other refusals do, having taken nothing.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    pushfw
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je .Lbefore386
    movw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0x7000, %ax
    jz .Lbefore386
    popfw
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

.Lbefore386:
    popfw
    movw $Before386Text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
Before386Text:
    .ascii "This program needs an 80386 or later.\r\n$"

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
