/*
** Start of a .COM program built by g++ in 16-bit mode.
**
** DOS enters at 100h with CS = DS = ES = SS = the program segment prefix
** and SP near the top of the segment.  The compiler's code uses 32-bit
** registers and operands, so it needs a 386 or later: an older processor is
** told so here, in 8086 code, and the program ends with 255.  The high words
** of ESP and EBP must be zero, which DOS does not promise.  The .bss is not
** stored in the file; it is cleared here, before any C++ code reads it.
*/
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        /* Flags bits 12-15 stay set on an 8086 or 80186 and cannot be set
        ** in real mode on an 80286.  The flags are put back afterwards. */
        pushfw
        pushfw
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      old_processor
        movw    $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0x7000, %ax
        jz      old_processor
        popfw
        jmp     start_386

old_processor:
        popfw
        movw    $old_processor_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21

old_processor_text:
        .ascii  "This program needs an 80386 or later processor.\r\n$"

        .code16gcc
start_386:
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        call    DosMain
        /* DosMain does not come back; should it, its AL is the return code. */
        movb    $0x4c, %ah
        int     $0x21
