; The boot sector of the test machines' FAT12 and FAT16 volumes: it loads
; KERNEL.SYS from the root directory as a FreeDOS kernel expects to be
; loaded, so that a tester needs only the kernel and the shell of their
; FreeDOS.
;
;   nasm -f bin -DFAT=12 fat_boot.asm -o FAT12.BIN      (and -DFAT=16)
;
; Only the jump and the code after the extended BPB are ours: the installer
; (tests/dos/boot_sector.py) keeps bytes 3-61, the BPB the formatter wrote.
;
; The load: the whole file, cluster by cluster along its FAT chain, to
; 0060:0000 and up; the kernel is entered at 0060:0000 with the BIOS drive
; number in BL (and DL), and SS:BP pointing at this sector's BPB.  The
; sector first moves itself to 1FE0:7C00, out of the kernel's way (a kernel
; of up to 154 KB fits below its stack).
;
; The sectors are read one at a time with INT 13h function 02h, by CHS from
; the BPB's geometry and hidden sectors: a sector at 0060:0000 plus a
; multiple of 512 never crosses a 64 KB DMA boundary.  It takes sectors of
; 512 bytes, as the BPB of every disk the tests make says.  8086 code only.
; On an error it prints a line and halts.

        cpu     8086
        org     7C00h

%ifndef FAT
%error "assemble with -DFAT=12 or -DFAT=16"
%endif
%if FAT != 12 && FAT != 16
%error "FAT must be 12 or 16"
%endif

RELOCATED       equ     1FE0h           ; our segment once moved (linear 27A00h)
LOAD_SEGMENT    equ     0060h           ; where the kernel goes and is entered
LOAD_LIMIT      equ     2700h           ; the first segment it may not reach
BUFFER          equ     7E00h           ; a directory or FAT sector, after us
%if FAT == 12
END_OF_CHAIN    equ     0FF8h
BAD_CLUSTER     equ     0FF7h
%else
END_OF_CHAIN    equ     0FFF8h
BAD_CLUSTER     equ     0FFF7h
%endif

; The BPB's fields, from BP = 7C00h.
%define sectors_per_cluster     bp + 0Dh
%define reserved_sectors        bp + 0Eh
%define fat_count               bp + 10h
%define root_entries            bp + 11h
%define sectors_per_fat         bp + 16h
%define sectors_per_track       bp + 18h
%define head_count              bp + 1Ah
%define hidden_sectors          bp + 1Ch
%define drive_number            bp + 24h

start:
        jmp     short boot
        nop
        times   3Eh - ($ - $$) db 0     ; the formatter's BPB and extended BPB

boot:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        mov     ds, ax
        mov     si, sp
        mov     ax, RELOCATED
        mov     es, ax
        mov     di, si
        mov     cx, 256
        cld
        rep movsw
        mov     ds, ax
        mov     ss, ax                  ; SP stays 7C00h: the stack is below us
        sti
        push    ax
        mov     ax, relocated
        push    ax
        retf

relocated:
        mov     bp, sp
        mov     [drive_number], dl      ; the BIOS's word for the drive wins

        ; The root directory follows the reserved sectors and the FATs; the
        ; data area follows the root directory.
        mov     al, [fat_count]
        cbw
        mul     word [sectors_per_fat]
        add     ax, [reserved_sectors]
        mov     cx, [root_entries]
        add     cx, 15
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1                   ; the root directory's sectors
        mov     [data_start], ax
        add     [data_start], cx
        xor     dx, dx

find_kernel:
        mov     bx, BUFFER
        call    read_sector
        mov     di, bx
.entry:
        mov     si, no_kernel
        cmp     byte [di], 0            ; the directory's end
        je      fail
        push    cx
        push    di
        mov     si, kernel_name
        mov     cx, 11
        repe cmpsb
        pop     di
        pop     cx
        jne     .next
        test    byte [di + 0Bh], 18h    ; neither a directory nor the label
        jz      found
.next:
        add     di, 32
        cmp     di, BUFFER + 512
        jb      .entry
        inc     ax
        jnz     .same
        inc     dx
.same:
        loop    find_kernel
        mov     si, no_kernel
        jmp     fail

found:
        mov     ax, [di + 1Ah]          ; the first cluster
        mov     bx, LOAD_SEGMENT
        mov     es, bx
load_cluster:
        push    ax
        dec     ax
        dec     ax                      ; clusters 0 and 1 wrap round to the top
        mov     si, bad_chain
        cmp     ax, BAD_CLUSTER - 2
        jae     fail
        mov     cl, [sectors_per_cluster]
        xor     ch, ch
        mul     cx
        add     ax, [data_start]
        adc     dx, 0
.sector:
        mov     si, too_big
        mov     bx, es
        cmp     bx, LOAD_LIMIT
        jae     fail
        xor     bx, bx
        call    read_sector
        mov     bx, es
        add     bx, 512 / 16
        mov     es, bx
        inc     ax
        jnz     .same
        inc     dx
.same:
        loop    .sector
        pop     ax
        call    next_cluster
        cmp     ax, END_OF_CHAIN
        jb      load_cluster

        mov     bl, [drive_number]
        mov     dl, bl
        jmp     LOAD_SEGMENT:0

; Reads sector DX:AX of the volume to ES:BX, trying five times.  Keeps
; every register but SI and DI.
read_sector:
        push    ax
        push    cx
        push    dx
        add     ax, [hidden_sectors]
        adc     dx, [hidden_sectors + 2]
        xchg    ax, cx
        xchg    ax, dx
        xor     dx, dx
        div     word [sectors_per_track]
        xchg    ax, cx
        div     word [sectors_per_track]
        inc     dx
        push    dx                      ; the sector in its track, from 1
        mov     dx, cx                  ; DX:AX the track
        mov     si, disk_error
        cmp     dx, [head_count]
        jae     fail
        div     word [head_count]       ; AX the cylinder, DX the head
        cmp     ax, 1024
        jae     fail
        pop     cx
        ror     ah, 1
        ror     ah, 1
        or      cl, ah                  ; the cylinder's bits 8-9 on top
        mov     ch, al
        mov     dh, dl
        mov     dl, [drive_number]
        mov     di, 5
.try:
        mov     ax, 0201h
        int     13h
        jnc     .read
        xor     ax, ax                  ; reset the drive, then again
        int     13h
        dec     di
        jnz     .try
        jmp     fail
.read:
        pop     dx
        pop     cx
        pop     ax
        ret

; Prints the line at SI and halts.
fail:
        lodsb
        test    al, al
        jz      .halt
        mov     ah, 0Eh
        mov     bx, 7
        int     10h
        jmp     fail
.halt:
        cli
        hlt
        jmp     .halt

; AX: a cluster; gives the next one in its chain in AX.  Reads the FAT
; sector that holds the entry (two for FAT12, whose entries can straddle two
; sectors) into BUFFER unless it is there from the last call.
next_cluster:
        push    cx
        push    es
        push    ds
        pop     es
%if FAT == 12
        mov     bx, ax
        shr     bx, 1
        add     bx, ax                  ; the entry's byte in the FAT
        push    ax
        mov     ax, bx
        mov     cl, 9
        shr     ax, cl                  ; its sector
        and     bx, 511
%else
        mov     bl, al
        xor     bh, bh
        shl     bx, 1                   ; its byte in the sector
        mov     al, ah
        xor     ah, ah                  ; its sector
%endif
        cmp     ax, [fat_sector]
        je      .cached
        mov     [fat_sector], ax
        push    bx
        add     ax, [reserved_sectors]
        xor     dx, dx
        mov     bx, BUFFER
        call    read_sector
%if FAT == 12
        add     ax, 1
        mov     bx, BUFFER + 512
        call    read_sector
%endif
        pop     bx
.cached:
        mov     ax, [BUFFER + bx]
%if FAT == 12
        pop     cx
        test    cl, 1
        jz      .even
        mov     cl, 4
        shr     ax, cl
.even:
        and     ax, 0FFFh
%endif
        pop     es
        pop     cx
        ret

kernel_name     db      "KERNEL  SYS"
no_kernel       db      "No KERNEL.SYS", 0
bad_chain       db      "Bad chain", 0
too_big         db      "Too big", 0
disk_error      db      "Disk error", 0
data_start      dw      0
fat_sector      dw      0FFFFh

        times   510 - ($ - $$) db 0
        dw      0AA55h
