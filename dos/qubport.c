/* qubport.h for Debian's bcc (bcc -Md -ansi): small model, code and data
 * in separate segments, SS = DS. Arguments are words on the stack from
 * [bp+4] on; SI, DI, BP and DS are kept, results come back in AX. */
#include "qubport.h"

/* Connects the C89 code to the machine: int 21h for far memory and files, string instructions for
   rows of pixels, and ports and BIOS calls for display, font and keyboard. Each routine takes its
   stack words into registers, makes its call or loop and answers in AX or through a pointer. The
   source-to-destination row routines share rows_enter and rows_leave, and the file routines share
   open_call and transfer. The only state kept between calls is break_flag and old_1b, in the code
   segment, which qp_break_on must set up before they mean anything. */
void qp_print(const char* text) {
  unsigned length = 0;
  while (text[length] != '\0') ++length;
  qp_write(1, text, length);
}

/* clang-format off */
#asm
  .text

! --- memory from DOS -------------------------------------------------------

export _qp_alloc
_qp_alloc:
  /* With carry set AX holds a DOS error code, which would pass for a segment, so it is cleared to
     0. */
  push bp
  mov bp, sp
  mov bx, [bp+4]
  mov ah, #$48
  int $21
  jnc alloc_done
  xor ax, ax
alloc_done:
  pop bp
  ret

export _qp_free
_qp_free:
  push bp
  mov bp, sp
  push es
  mov es, [bp+4]
  mov ah, #$49
  int $21
  pop es
  pop bp
  ret

export _qp_peek
_qp_peek:
  push bp
  mov bp, sp
  push es
  mov es, [bp+4]
  mov bx, [bp+6]
  seg es
  mov al, [bx]
  xor ah, ah
  pop es
  pop bp
  ret

export _qp_poke
_qp_poke:
  push bp
  mov bp, sp
  push es
  mov es, [bp+4]
  mov bx, [bp+6]
  mov al, [bp+8]
  seg es
  mov [bx], al
  pop es
  pop bp
  ret

! qp_to_far(segment, offset, from, count)
export _qp_to_far
_qp_to_far:
  push bp
  mov bp, sp
  push si
  push di
  push es
  mov es, [bp+4]
  mov di, [bp+6]
  mov si, [bp+8]
  mov cx, [bp+10]
  cld
  rep
  movsb
  pop es
  pop di
  pop si
  pop bp
  ret

! qp_from_far(to, segment, offset, count)
export _qp_from_far
_qp_from_far:
  /* ES takes the old DS before DS is changed. The arguments stay readable throughout, since BP
     addresses through SS. */
  push bp
  mov bp, sp
  push si
  push di
  push es
  push ds
  mov ax, ds
  mov es, ax
  mov di, [bp+4]
  mov si, [bp+8]
  mov cx, [bp+10]
  mov ds, [bp+6]
  cld
  rep
  movsb
  pop ds
  pop es
  pop di
  pop si
  pop bp
  ret

! --- row primitives ----------------------------------------------------------
! Each takes (toSegment, toOffset, fromSegment, fromOffset, count) and sets
! ES:DI, DS:SI and CX from them in rows_enter; rows_leave undoes it.

rows_enter:
  /* The return address is lifted off first and put back last, so the four saved registers stay on
     the stack for rows_leave. The caller must have set BP. */
  pop ax
  push si
  push di
  push es
  push ds
  push ax
  mov es, [bp+4]
  mov di, [bp+6]
  mov si, [bp+10]
  mov cx, [bp+12]
  mov ds, [bp+8]
  cld
  ret

rows_leave:
  pop ax
  pop ds
  pop es
  pop di
  pop si
  push ax
  ret

export _qp_row_copy
_qp_row_copy:
  push bp
  mov bp, sp
  call rows_enter
  rep
  movsb
  call rows_leave
  pop bp
  ret

export _qp_row_solid
_qp_row_solid:
  push bp
  mov bp, sp
  call rows_enter
  jcxz solid_done
solid_next:
  lodsb
  or al, al
  jz solid_skip
  seg es
  mov [di], al
solid_skip:
  /* DI moves on even for a skipped byte, keeping the columns aligned: 5, 0, 7 over 1, 1, 1 gives
     5, 1, 7. */
  inc di
  loop solid_next
solid_done:
  call rows_leave
  pop bp
  ret

! The masks at DS:SI, the pixels count bytes on (BX).
export _qp_row_mask
_qp_row_mask:
  /* BX stays at count while SI advances, so [bx+si] is the pixel belonging to the mask at [si].
     Mask FFh with pixel 0 keeps the destination; mask 0 with pixel 9 stores 9. */
  push bp
  mov bp, sp
  call rows_enter
  mov bx, cx
  jcxz mask_done
mask_next:
  seg es
  mov al, [di]
  and al, [si]
  or al, [bx+si]
  seg es
  mov [di], al
  inc si
  inc di
  loop mask_next
mask_done:
  call rows_leave
  pop bp
  ret

! qp_row_fill(segment, offset, value, count)
export _qp_row_fill
_qp_row_fill:
  push bp
  mov bp, sp
  push di
  push es
  mov es, [bp+4]
  mov di, [bp+6]
  mov al, [bp+8]
  mov cx, [bp+10]
  cld
  jcxz fill_all
  rep
  stosb
  jmp fill_done
fill_all:
  /* CX cannot hold 65,536, so the whole segment is filled as 8000h words. */
  mov cx, #$8000
  mov ah, al
  rep
  stosw
fill_done:
  pop es
  pop di
  pop bp
  ret

! qp_row_latch(toOffset, fromOffset, count): both in A000h.
export _qp_row_latch
_qp_row_latch:
  /* Bytes, not words: a word move would read two addresses before writing, and the latches would
     hold only the second. */
  push bp
  mov bp, sp
  push si
  push di
  push es
  push ds
  mov ax, #$A000
  mov es, ax
  mov ds, ax
  mov di, [bp+4]
  mov si, [bp+6]
  mov cx, [bp+8]
  cld
  rep
  movsb
  pop ds
  pop es
  pop di
  pop si
  pop bp
  ret

! --- files -------------------------------------------------------------------

! open_call: AX = function, DX = name, CX = attributes; [bp+6] the error.
open_call:
  /* Works in its caller's frame, as the call leaves BP alone. The error word is written only on
     failure. */
  int $21
  jnc open_ok
  mov bx, [bp+6]
  mov [bx], ax
  mov ax, #-1
open_ok:
  ret

export _qp_open
_qp_open:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov ax, #$3D00
  call open_call
  pop bp
  ret

export _qp_create
_qp_create:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  xor cx, cx
  mov ax, #$3C00
  call open_call
  pop bp
  ret

export _qp_close
_qp_close:
  push bp
  mov bp, sp
  mov bx, [bp+4]
  mov ah, #$3E
  int $21
  pop bp
  ret

! transfer: AH = function, BX = handle, DS:DX the buffer, CX the count.
transfer:
  /* A short count at the end of a file is no error. FFFFh is kept for failure, so callers must ask
     for fewer bytes than that. */
  int $21
  jnc transfer_ok
  mov ax, #$FFFF
transfer_ok:
  ret

export _qp_read
_qp_read:
  push bp
  mov bp, sp
  mov bx, [bp+4]
  mov dx, [bp+6]
  mov cx, [bp+8]
  mov ah, #$3F
  call transfer
  pop bp
  ret

export _qp_write
_qp_write:
  push bp
  mov bp, sp
  mov bx, [bp+4]
  mov dx, [bp+6]
  mov cx, [bp+8]
  mov ah, #$40
  call transfer
  pop bp
  ret

! qp_read_far / qp_write_far(handle, segment, offset, count)
export _qp_read_far
_qp_read_far:
  push bp
  mov bp, sp
  mov ah, #$3F
  jmp far_transfer

export _qp_write_far
_qp_write_far:
  push bp
  mov bp, sp
  mov ah, #$40
far_transfer:
  /* AH already holds the function chosen by either entry, so nothing before the call may change
     AX. */
  push ds
  mov bx, [bp+4]
  mov dx, [bp+8]
  mov cx, [bp+10]
  mov ds, [bp+6]
  call transfer
  pop ds
  pop bp
  ret

export _qp_seek
_qp_seek:
  /* BX serves as the pointer first and the handle after. The result is set with mov because xor
     would clear the carry that jnc tests. */
  push bp
  mov bp, sp
  mov bx, [bp+6]
  mov dx, [bx]
  mov cx, [bx+2]
  mov bx, [bp+4]
  mov ax, #$4200
  int $21
  mov ax, #0
  jnc seek_ok
  mov ax, #1
seek_ok:
  pop bp
  ret

export _qp_length
_qp_length:
  push bp
  mov bp, sp
  mov bx, [bp+4]
  xor cx, cx
  xor dx, dx
  mov ax, #$4202
  int $21
  jc length_failed
  mov bx, [bp+6]
  mov [bx], ax
  mov [bx+2], dx
  xor ax, ax
  pop bp
  ret
length_failed:
  mov ax, #1
  pop bp
  ret

! --- ports, BIOS, keyboard ---------------------------------------------------

export _qp_outb
_qp_outb:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov al, [bp+6]
  out dx, al
  pop bp
  ret

export _qp_inb
_qp_inb:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  in al, dx
  xor ah, ah
  pop bp
  ret

export _qp_video_bios
_qp_video_bios:
  push bp
  mov bp, sp
  push si
  push di
  mov ax, [bp+4]
  int $10
  pop di
  pop si
  pop bp
  ret

! A VGA answers function 1Ah with AL = 1Ah and a display code of 7 or 8
! (VGA, mono or colour) in BL.
export _qp_has_vga
_qp_has_vga:
  push bp
  push si
  push di
  mov ax, #$1A00
  xor bx, bx
  int $10
  cmp al, #$1A
  jne no_vga
  cmp bl, #7
  jb no_vga
  cmp bl, #8
  ja no_vga
  mov ax, #1
  jmp vga_done
no_vga:
  xor ax, ax
vga_done:
  pop di
  pop si
  pop bp
  ret

export _qp_font
_qp_font:
  /* The BIOS returns the font's offset in BP, so BP is saved a second time and restored before the
     arguments are read. */
  push bp
  mov bp, sp
  push si
  push di
  push es
  push bp
  mov ax, #$1130
  mov bh, #3
  int $10
  mov ax, bp
  pop bp
  mov bx, [bp+4]
  mov [bx], es
  mov bx, [bp+6]
  mov [bx], ax
  pop es
  pop di
  pop si
  pop bp
  ret

export _qp_key_ready
_qp_key_ready:
  mov ah, #1
  int $16
  mov ax, #0
  jz no_key
  mov ax, #1
no_key:
  ret

export _qp_key_read
_qp_key_read:
  xor ah, ah
  int $16
  ret

export _qp_ticks
_qp_ticks:
  /* Interrupts are off so that both words belong to one tick; otherwise 0FFFFh turning into 10000h
     could be read as 1FFFFh. */
  push bp
  mov bp, sp
  push es
  xor ax, ax
  mov es, ax
  mov bx, [bp+4]
  cli
  seg es
  mov ax, [$046C]
  seg es
  mov dx, [$046E]
  sti
  mov [bx], ax
  mov [bx+2], dx
  pop es
  pop bp
  ret

! --- Ctrl-C and Ctrl-Break ---------------------------------------------------
! Ctrl-C reaches the int 23h of DOS: text mode, then the end with code 1 (DOS
! restores int 23h itself). Ctrl-Break reaches the int 1Bh of the BIOS: it only
! sets break_flag here, which the program polls; int 1Bh is restored by
! qp_break_off, since DOS does not.

break_flag:
  .word 0
old_1b:
  .word 0
  .word 0

ctrl_c:
  mov ax, #$0003
  int $10
  mov ax, #$4C01
  int $21

ctrl_break:
  /* DS is unknown when an interrupt arrives, hence the CS override. */
  seg cs
  mov word [break_flag], #1
  iret

export _qp_break_on
_qp_break_on:
  /* The old int 1Bh vector is read before it is replaced. A second call without qp_break_off
     between would save ctrl_break as the old handler. */
  push bp
  push es
  push ds
  seg cs
  mov word [break_flag], #0
  mov ax, #$351B
  int $21
  seg cs
  mov [old_1b], bx
  seg cs
  mov [old_1b+2], es
  mov ax, cs
  mov ds, ax
  mov dx, #ctrl_break
  mov ax, #$251B
  int $21
  mov dx, #ctrl_c
  mov ax, #$2523
  int $21
  pop ds
  pop es
  pop bp
  ret

export _qp_break_off
_qp_break_off:
  /* A zero segment means that no vector was saved, and int 1Bh is then left alone. */
  push bp
  push ds
  seg cs
  mov dx, [old_1b]
  seg cs
  mov ax, [old_1b+2]
  or ax, ax
  jz break_kept
  mov ds, ax
  mov ax, #$251B
  int $21
break_kept:
  pop ds
  pop bp
  ret

export _qp_break_pressed
_qp_break_pressed:
  seg cs
  mov ax, [break_flag]
  ret
#endasm
/* clang-format on */
