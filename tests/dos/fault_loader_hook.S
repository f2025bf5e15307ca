/*
** FAULTS.COM's hooks: INT 21h while the program under test runs, and the
** critical-error vector that program puts in place.
**
** HookInt21 moves to a stack of its own, saves every register in full (the
** 386 build keeps values in the high halves across a DOS call), and asks
** HookDecide (fault_loader.cpp) what to do with the call.  Back on the
** caller's stack it then
**   PASS     goes on to DOS as if the hook were not there;
**   RAISE    raises INT 24h as DOS would from inside the call (AH the
**            flags, DI the error number, BP:SI a device header), and goes
**            on to DOS should the handler answer instead of leaving;
**   DIVIDE   divides by zero;
**   NOTE     makes the call and keeps the handle it gives in *NoteSlot;
**   SUBST    makes a "set vector 24h" point at Shim24, which notes what
**            the program's handler is told (DOS's own critical errors
**            too) before it jumps there.
*/
        .code16

        .section .bss
        .balign 4
hookStack:      .space 1024
hookTop:
callerEsp:      .space 4
callerSs:       .space 2

        .data
        .globl  OldInt21, ProgramInt24, HookAction, RaiseAx, RaiseDi, NoteSlot
        .globl  CallerDs, CallerIp, CallerCs, DeviceHeader, Seen
OldInt21:       .long   0
ProgramInt24:   .long   0
RaiseAx:        .word   0
RaiseDi:        .word   0
NoteSlot:       .word   0
CallerDs:       .word   0
CallerIp:       .word   0
CallerCs:       .word   0
/* The header DOS would pass in BP:SI; the attribute word is at +4. */
DeviceHeader:   .space  18
/* What the program's critical-error handler was told last: count, AX,
** DI, the device attribute. */
Seen:           .word   0, 0, 0, 0
HookAction:     .byte   0

        .set    PASS, 0
        .set    RAISE, 1
        .set    DIVIDE, 2
        .set    NOTE, 3
        .set    SUBST, 4

        .text
        .globl  HookInt21, Shim24
HookInt21:
        pushw   %ds
        pushw   %bp
        movw    %sp, %bp
        pushw   %cs
        popw    %ds
        pushw   %ax
        movw    2(%bp), %ax
        movw    %ax, CallerDs
        movw    4(%bp), %ax
        movw    %ax, CallerIp
        movw    6(%bp), %ax
        movw    %ax, CallerCs
        popw    %ax
        popw    %bp
        movw    %ss, callerSs
        movl    %esp, callerEsp
        pushw   %cs
        popw    %ss             /* no interrupt comes between these two */
        movl    $hookTop, %esp
        pushal
        pushw   %es
        pushw   %fs
        pushw   %cs
        popw    %es
        cld
        movzwl  %sp, %eax
        calll   HookDecide
        movb    %al, HookAction
        popw    %fs
        popw    %es
        popal
        movw    callerSs, %ss
        movl    callerEsp, %esp
        popw    %ds
        cmpb    $RAISE, %cs:HookAction
        je      raise
        cmpb    $DIVIDE, %cs:HookAction
        je      divide
        cmpb    $NOTE, %cs:HookAction
        je      note
        cmpb    $SUBST, %cs:HookAction
        je      subst
pass:
        ljmp    *%cs:OldInt21

raise:
        pushal
        pushw   %ds
        pushw   %es
        movw    %cs:RaiseAx, %ax
        movw    %cs:RaiseDi, %di
        movw    %cs, %bp
        movw    $DeviceHeader, %si
        int     $0x24
        popw    %es
        popw    %ds
        popal
        jmp     pass

divide:
        movw    $1, %ax
        xorw    %dx, %dx
        xorw    %cx, %cx
        divw    %cx
        jmp     pass

/* DOS's answer goes back in the caller's flags: an IRET, as DOS returns. */
note:
        pushfw
        lcall   *%cs:OldInt21
        pushw   %bp
        movw    %sp, %bp
        jc      1f
        pushw   %bx
        movw    %cs:NoteSlot, %bx
        movw    %ax, %cs:(%bx)
        popw    %bx
        andw    $0xFFFE, 6(%bp)
        popw    %bp
        iretw
1:      orw     $1, 6(%bp)
        popw    %bp
        iretw

subst:
        pushw   %ds
        pushw   %dx
        pushw   %cs
        popw    %ds
        movw    $Shim24, %dx
        pushfw
        lcall   *%cs:OldInt21
        popw    %dx
        popw    %ds
        iretw

Shim24:
        pushw   %ds
        pushw   %bx
        pushw   %es
        pushw   %cs
        popw    %ds
        incw    Seen
        movw    %ax, Seen+2
        movw    %di, Seen+4
        movw    %bp, %es
        movw    %es:4(%si), %bx
        movw    %bx, Seen+6
        popw    %es
        popw    %bx
        popw    %ds
        ljmp    *%cs:ProgramInt24
