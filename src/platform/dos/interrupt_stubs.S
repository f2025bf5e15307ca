/*
** The entries that vectors 00h, 04h, 23h and 24h point at while the program
** runs.
**
** Each entry switches to a stack of its own inside the program's segment:
** the C++ code reaches its locals through DS, so it needs SS = DS, and the
** stack DOS or the interrupted code was on is not in this segment (DOS's
** critical-error stack never is).  Each vector has its own stack because
** one handler's work may meet another: a fault handler ends the program,
** and closing its files may raise a critical error.
**
** The C++ side, DosEnterHandler, is called with 32-bit arguments on the
** stack: the number, AX, DI, the attribute word of the device header (INT
** 24h: at BP:SI+4), and the place of a processor fault (the CS:IP the
** processor pushed).  Its result goes back to DOS in AL.
**
** The critical-error handler does not normally return: it jumps back to
** the stack of the service that made the failing DOS call.  That is safe
** because everything it finds there is set up here before the call: SS =
** DS = ES = the program's segment, interrupts on, the direction flag clear.
*/
        .code16gcc

        .section .bss
        .balign 4
criticalStack:  .space 1024
criticalTop:
faultStack:     .space 1024
faultTop:
breakStack:     .space 512
breakTop:
savedEsp24:     .space 4
savedEspFault:  .space 4
savedEsp23:     .space 4
savedSs24:      .space 2
savedSsFault:   .space 2
savedSs23:      .space 2
answer:         .space 1

/* ENTRY number, top of stack, saved ESP, saved SS, kind (0 fault, 1 break,
** 2 critical error) */
        .macro ENTRY number, top, esp, ss, kind
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    %ss, \ss
        movl    %esp, \esp
        pushw   %cs
        popw    %ss             /* no interrupt comes between these two */
        movl    $\top, %esp
        pushal
        pushw   %es
        pushw   %fs
        pushw   %cs
        popw    %es
        cld
        sti
        .if \kind == 2
        movw    %bp, %fs
        movzwl  %fs:4(%si), %ecx
        pushl   $0
        pushl   $0
        pushl   %ecx
        movzwl  %di, %edi
        pushl   %edi
        movzwl  %ax, %eax
        pushl   %eax
        .elseif \kind == 0
        /* The interrupted stack holds DS (ours), IP, CS, flags. */
        movw    \ss, %fs
        movw    \esp, %bx
        movzwl  %fs:2(%bx), %ecx
        movzwl  %fs:4(%bx), %edx
        pushl   %ecx
        pushl   %edx
        pushl   $0
        pushl   $0
        pushl   $0
        .else
        pushl   $0
        pushl   $0
        pushl   $0
        pushl   $0
        movzwl  %ax, %eax
        pushl   %eax
        .endif
        pushl   $\number
        call    DosEnterHandler
        addl    $24, %esp
        movb    %al, answer
        popw    %fs
        popw    %es
        popal
        cli
        movw    \ss, %ss
        movl    \esp, %esp
        .if \kind == 2
        movb    answer, %al
        .endif
        popw    %ds
        iretw
        .endm

        .text
        .globl  DosDivideEntry, DosOverflowEntry, DosBreakEntry, DosCriticalEntry
DosDivideEntry:
        ENTRY   0x00, faultTop, savedEspFault, savedSsFault, 0
DosOverflowEntry:
        ENTRY   0x04, faultTop, savedEspFault, savedSsFault, 0
DosBreakEntry:
        ENTRY   0x23, breakTop, savedEsp23, savedSs23, 1
DosCriticalEntry:
        ENTRY   0x24, criticalTop, savedEsp24, savedSs24, 2
