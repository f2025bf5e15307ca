; Start of the 8086 .COM built by Open Watcom (wasm).
;
; DOS enters at 100h with CS = DS = ES = SS = the program segment prefix
; and SP near the top of the segment.  The code is 8086 code, so no
; processor is refused.  The .bss is not stored in the file; it is cleared
; here, before any C++ code reads it.
;
; The segments are named and ordered here, as this object comes first:
; code, then the data wpp makes, then the .bss, all in one group, so that
; an offset from the group is an offset from the PSP.  The segment
; STACK_END only marks where the .bss ends.

        .8086

DGROUP  group   _TEXT, CONST, CONST2, _DATA, _BSS, STACK_END

_TEXT   segment word public 'CODE'
_TEXT   ends
CONST   segment word public 'DATA'
CONST   ends
CONST2  segment word public 'DATA'
CONST2  ends
_DATA   segment word public 'DATA'
_DATA   ends
_BSS    segment word public 'BSS'
        public  __bss_start
__bss_start label byte
_BSS    ends
STACK_END segment word public 'BSS_END'
        public  __bss_end
__bss_end label byte
STACK_END ends

        extrn   DosMain : near

_TEXT   segment
        assume  cs:DGROUP, ds:DGROUP, es:DGROUP, ss:DGROUP
        org     100h
        public  _start
_start:
        cld
        mov     di, offset DGROUP:__bss_start
        mov     cx, offset DGROUP:__bss_end
        sub     cx, di
        xor     ax, ax
        rep     stosb
        call    DosMain
        ; DosMain does not come back; should it, its AL is the return code.
        mov     ah, 4Ch
        int     21h
_TEXT   ends

        end     _start
