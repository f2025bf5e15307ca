/*
** Start of a .COM program built by g++ in 16-bit mode.
**
** DOS enters at 100h with CS = DS = ES = SS = the program segment prefix
** and SP near the top of the segment.  The compiler's code uses 32-bit
** registers for addresses, so the high words of ESP and EBP must be zero,
** which DOS does not promise.  The .bss is not stored in the file; it is
** cleared here, before any C++ code reads it.
*/
        .code16gcc
        .section .text.start, "ax"
        .globl  _start
_start:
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
