; The entries that vectors 00h, 04h, 23h and 24h point at while the 8086
; build runs (wasm).  They do what interrupt_stubs.S does for the g++
; build, in 8086 instructions:
;
; Each entry switches to a stack of its own inside the program's segment
; (the C++ code needs SS = DS, and DOS's critical-error stack is never in
; this segment), one per vector, since a fault handler's work may meet a
; critical error.  It calls DosEnterHandler with its arguments on the
; stack, each in 32 bits: the number, AX, DI, the attribute word of the
; device header (INT 24h: at BP:SI+4), and the place of a processor fault
; (the CS:IP the processor pushed).  The result goes back to DOS in AL.
;
; The critical-error handler does not normally return: it jumps back to the
; stack of the service that made the failing DOS call, which is safe
; because SS = DS = ES = the program's segment, interrupts are on and the
; direction flag is clear by then.

        .8086

DGROUP  group   _TEXT, _BSS
_BSS    segment word public 'BSS'
criticalStack   db 1024 dup (?)
criticalTop     label word
faultStack      db 1024 dup (?)
faultTop        label word
breakStack      db 512 dup (?)
breakTop        label word
savedSp24       dw ?
savedSpFault    dw ?
savedSp23       dw ?
savedSs24       dw ?
savedSsFault    dw ?
savedSs23       dw ?
answer          db ?
_BSS    ends

        extrn   DosEnterHandler : near

_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP


; ENTRY number, top of stack, saved SP, saved SS, kind (0 fault, 1 break,
; 2 critical error)
ENTRY   macro   number, top, savedSp, savedSs, kind
        push    ds
        push    cs
        pop     ds
        mov     savedSs, ss
        mov     savedSp, sp
        push    cs
        pop     ss              ; no interrupt comes between these two
        mov     sp, offset DGROUP:top
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    bp
        push    es
        push    cs
        pop     es
        cld
        sti
        xor     bx, bx          ; the high words
if kind eq 2
        push    ds
        mov     ds, bp
        mov     cx, [si+4]
        pop     ds
        push    bx              ; faultOffset
        push    bx
        push    bx              ; faultSegment
        push    bx
        push    bx              ; deviceAttribute
        push    cx
        push    bx              ; di
        push    di
        push    bx              ; ax
        push    ax
elseif kind eq 0
        ; The interrupted stack holds DS (ours), IP, CS, flags.
        push    ds
        mov     si, savedSp
        mov     ds, savedSs
        mov     cx, [si+2]
        mov     dx, [si+4]
        pop     ds
        push    bx              ; faultOffset
        push    cx
        push    bx              ; faultSegment
        push    dx
        push    bx              ; deviceAttribute
        push    bx
        push    bx              ; di
        push    bx
        push    bx              ; ax
        push    bx
else
        push    bx              ; faultOffset
        push    bx
        push    bx              ; faultSegment
        push    bx
        push    bx              ; deviceAttribute
        push    bx
        push    bx              ; di
        push    bx
        push    bx              ; ax
        push    ax
endif
        push    bx              ; number
        mov     cx, number
        push    cx
        call    DosEnterHandler
        add     sp, 24
        mov     answer, al
        pop     es
        pop     bp
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        cli
        mov     ss, savedSs
        mov     sp, savedSp
if kind eq 2
        mov     al, answer
endif
        pop     ds
        iret
        endm

        public  DosDivideEntry, DosOverflowEntry, DosBreakEntry, DosCriticalEntry
DosDivideEntry:
        ENTRY   00h, faultTop, savedSpFault, savedSsFault, 0
DosOverflowEntry:
        ENTRY   04h, faultTop, savedSpFault, savedSsFault, 0
DosBreakEntry:
        ENTRY   23h, breakTop, savedSp23, savedSs23, 1
DosCriticalEntry:
        ENTRY   24h, criticalTop, savedSp24, savedSs24, 2

_TEXT   ends
        end
