; What the code from wpp calls besides the program's own functions, so that
; the .COM holds none of Open Watcom's code:
;
;   __U4M    DX:AX * CX:BX -> DX:AX (the low 32 bits; signed or not alike)
;   __U4D    DX:AX / CX:BX -> quotient DX:AX, remainder CX:BX (unsigned)
;   __wcpp_4_undefed_cdtor__  named in the C++ type tables, never called
;
; A helper may change only the registers it is passed or answers in; SI,
; DI, BP and the segment registers are kept.
;
; And the resume point of compiler.h: SetResumePoint(slots in BX) notes SP,
; BP and its return address and answers 0; JumpToResumePoint(slots in BX)
; puts them back and makes that call answer 1.

        .8086

DGROUP  group   _TEXT
_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP

        public  __U4M, __U4D, __wcpp_4_undefed_cdtor__
        public  SetResumePoint, JumpToResumePoint

; (a1:a0) * (b1:b0) mod 2^32 = a0*b0 + ((a1*b0 + a0*b1) << 16)
__U4M   proc    near
        push    si
        mov     si, ax          ; a0
        mov     ax, dx
        mul     bx              ; a1*b0
        xchg    ax, cx          ; CX = its low word, AX = b1
        mul     si              ; a0*b1
        add     cx, ax
        mov     ax, si
        mul     bx              ; a0*b0
        add     dx, cx
        pop     si
        ret
__U4M   endp

__U4D   proc    near
        or      cx, cx
        jnz     long_divisor
        ; A 16-bit divisor: two DIVs, the high word's remainder carried
        ; into the low word's.  A divisor of 0 faults here, as DIV does.
        push    si
        mov     si, ax
        mov     ax, dx
        xor     dx, dx
        div     bx              ; AX = high word of the quotient
        xchg    ax, si          ; SI = it, AX = the low word of the dividend
        div     bx
        mov     bx, dx          ; remainder (CX is 0)
        mov     dx, si
        pop     si
        ret
long_divisor:
        ; A divisor of 10000h or more: shift and subtract, a quotient bit
        ; a round.  The remainder grows in CX:BX, the quotient in DX:AX;
        ; after k rounds the remainder is below 2^k, so it never carries out.
        push    si
        push    di
        push    bp
        mov     si, bx
        mov     di, cx          ; divisor DI:SI
        xor     bx, bx
        xor     cx, cx
        mov     bp, 32
next_bit:
        shl     ax, 1
        rcl     dx, 1
        rcl     bx, 1
        rcl     cx, 1
        cmp     cx, di
        jb      bit_done
        ja      subtract
        cmp     bx, si
        jb      bit_done
subtract:
        sub     bx, si
        sbb     cx, di
        inc     ax              ; the bit just shifted in is 0
bit_done:
        dec     bp
        jnz     next_bit
        pop     bp
        pop     di
        pop     si
        ret
__U4D   endp

; wpp names it for a constructor or destructor that is not there; none is
; ever called through it.  Should it be, the program ends with 255.
__wcpp_4_undefed_cdtor__ proc near
        mov     ax, 4CFFh
        int     21h
__wcpp_4_undefed_cdtor__ endp

SetResumePoint proc near
        pop     ax              ; the return address
        mov     [bx], sp
        mov     [bx+2], bp
        mov     [bx+4], ax
        push    ax
        xor     ax, ax
        ret
SetResumePoint endp

JumpToResumePoint proc near
        mov     sp, [bx]
        mov     bp, [bx+2]
        mov     ax, 1
        jmp     word ptr [bx+4]
JumpToResumePoint endp

_TEXT   ends
        end
