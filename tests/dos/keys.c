/* KEYS.COM, for the tests of the viewer's keys: KEYS code... puts each
 * key (hexadecimal scan code << 8 | character) into the BIOS keyboard
 * buffer, for the next program to read; KEYS /MODE prints the BIOS video
 * mode in hexadecimal. */
#include "qubport.h"

unsigned stuff_key(unsigned key);
unsigned video_mode(void);

/* clang-format off */
#asm
export _stuff_key
_stuff_key:
  push bp
  mov bp, sp
  mov cx, [bp+4]
  mov ah, #5
  int $16
  xor ah, ah
  pop bp
  ret

export _video_mode
_video_mode:
  push bp
  push si
  push di
  mov ah, #$0F
  int $10
  xor ah, ah
  pop di
  pop si
  pop bp
  ret
#endasm
      /* clang-format on */

      static int
      hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int main(int argc, char** argv) {
  static const char digits[] = "0123456789ABCDEF";
  int i;
  if (argc == 2 && argv[1][0] == '/') {
    char text[5];
    unsigned mode = video_mode();
    text[0] = digits[(mode >> 4) & 15];
    text[1] = digits[mode & 15];
    text[2] = '\r';
    text[3] = '\n';
    text[4] = '\0';
    qp_print(text);
    return 0;
  }
  for (i = 1; i < argc; ++i) {
    unsigned key = 0;
    const char* c;
    for (c = argv[i]; *c != '\0'; ++c) {
      int digit = hex_digit(*c);
      if (digit < 0) return 2;
      key = (key << 4) | (unsigned)digit;
    }
    if (stuff_key(key) != 0) return 1;
  }
  return 0;
}
