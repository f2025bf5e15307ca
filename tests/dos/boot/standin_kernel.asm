; A stand-in KERNEL.SYS for the boot sector's tests: it says how it was
; loaded and switches qemu off.
;
;   nasm -f bin -DSIZE=70001 standin_kernel.asm -o STANDIN.SYS
;
; On qemu's debug console (port E9h) it writes one line,
;
;   STANDIN CS=0060 IP=0000 BL=80 DL=80 FS=FAT16    SUM=89ABCDEF
;
; the CS and IP it was entered at, the BL and DL it was given, the file
; system type of the BPB at SS:BP, and a checksum of the SIZE bytes from its
; entry on (each byte added to a 16-bit sum, each sum to a second one; SUM
; is the second, then the first), which tells a part read wrongly or out of
; order.  Then it writes 10h to the isa-debug-exit port F4h (qemu ends with
; status 33).  The rest of the file is sectors that differ from each other.

        cpu     8086
        org     0

%ifndef SIZE
%error "assemble with -DSIZE=<bytes>"
%endif

DEBUG_CONSOLE   equ     0E9h
DEBUG_EXIT      equ     0F4h

entry:
        push    bx
        push    dx
        call    .here
.here:
        pop     di
        sub     di, .here - entry       ; the IP we were entered at
        pop     dx
        pop     bx
        push    cs
        pop     ds
        mov     si, di
        add     si, cs_text - entry
        call    text
        mov     ax, cs
        call    hex_word
        call    text                    ; " IP="
        mov     ax, di
        call    hex_word
        call    text                    ; " BL="
        mov     al, bl
        call    hex_byte
        call    text                    ; " DL="
        mov     al, dl
        call    hex_byte
        call    text                    ; " FS="
        mov     cx, 8
.type:
        mov     al, [ss:bp + 36h]
        inc     bp
        out     DEBUG_CONSOLE, al
        loop    .type
        call    text                    ; " SUM="

        ; The sums over SIZE bytes from the entry, DS stepped by 64 KB.
        push    si
        mov     si, di
        xor     bx, bx
        xor     dx, dx
        mov     cx, SIZE & 0FFFFh
        mov     bp, SIZE >> 16
.byte:
        lodsb
        xor     ah, ah
        add     bx, ax
        add     dx, bx
        test    si, si
        jnz     .counted
        mov     ax, ds
        add     ax, 1000h
        mov     ds, ax
.counted:
        sub     cx, 1
        sbb     bp, 0
        mov     ax, cx
        or      ax, bp
        jnz     .byte
        push    cs
        pop     ds
        pop     si
        mov     ax, dx
        call    hex_word
        mov     ax, bx
        call    hex_word
        call    text                    ; the line's end
        mov     al, 10h
        out     DEBUG_EXIT, al
.halt:
        cli
        hlt
        jmp     .halt

; Writes the text at DS:SI up to its 0, leaving SI after it.
text:
        lodsb
        test    al, al
        jz      .done
        out     DEBUG_CONSOLE, al
        jmp     text
.done:
        ret

hex_word:
        push    ax
        mov     al, ah
        call    hex_byte
        pop     ax
hex_byte:
        push    ax
        push    cx
        mov     cl, 4
        shr     al, cl
        call    hex_digit
        pop     cx
        pop     ax
hex_digit:
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 'A' - '0' - 10
.out:
        out     DEBUG_CONSOLE, al
        pop     ax
        ret

cs_text db      "STANDIN CS=", 0
        db      " IP=", 0
        db      " BL=", 0
        db      " DL=", 0
        db      " FS=", 0
        db      " SUM=", 0
        db      13, 10, 0

        align   512, db 0
%assign sector 1
%rep (SIZE - ($ - $$) + 511) / 512
%assign room SIZE - ($ - $$)
%if room >= 512
        dw      sector
        times   510 db (sector * 37 + 11) & 0FFh
%else
        times   room db (sector * 37 + 11) & 0FFh
%endif
%assign sector sector + 1
%endrep
