// The palette class: 256 VGA colour-register values (0 to 63 each).
#ifndef TAVRICK_QUBPAL_H
#define TAVRICK_QUBPAL_H

class qubLib;

class qubPalette {
 public:
  enum direction { down = 0, up = 1 };

  // Starts with every entry black, so no stray bytes can reach a file.
  qubPalette() = default;
  // Loads as load() does.
  qubPalette(char* filename, qubLib* myQubLib);

  // Fills the palette from the first 768 bytes of a palette file, or of the
  // member `filename` of `myQubLib` when it is not null; values as stored.
  // Bytes the source cannot supply keep their values. The file may also be a
  // pipe or a character device (/dev/stdin, a named pipe, whose writer is
  // waited for): no more than the palette's bytes are read from it.
  void load(char* filename, qubLib* myQubLib);
  // Fills the palette from a DM256 palette file (768 bytes from offset 19),
  // as load() reads a file: from a pipe or a device, the first 19 bytes are
  // read and dropped and nothing past byte 786 is read.
  void loadDM256(const char* filename);

  // Fills the palette from the last 768 bytes of a PCX picture, then divides
  // all 768 bytes by 4. Bytes the file cannot supply (missing file, file
  // shorter than 768 bytes) keep their values before the division. A pipe, a
  // device or anything else that is not a regular file has no end to count
  // back from: it is refused without waiting on it, as a missing file is.
  void loadPCX(const char* filename);
  // Writes the 768-byte palette file, replacing any file of that name whole.
  // False when it cannot be written; an existing file then stays as it was.
  bool save(const char* filename);

  // Registers startColor onward into entries 0 onward, and back: both use
  // the palette from entry 0 whatever startColor is, so after
  // rotate(up, 32, 8) the call put(32, 8) shows entries 0 to 7, not the
  // turned ones. A range past 256 colours is cut at the palette's end; the
  // register numbers wrap from 255 to 0.
  void get(unsigned int startColor, unsigned int numColors);
  void put(unsigned int startColor, unsigned int numColors);
  // Puts entries start to start + count - 1 into the registers of the same
  // numbers, for colour cycling: rotate(up, 32, 8); putEntries(32, 8). The
  // part of the range outside entries 0 to 255 is left out (no wrap); a count
  // of 0 or less puts nothing.
  void putEntries(int start, int count);
  // Turns entries startColor to startColor + numColors - 1 by one place.
  void rotate(direction myDirection, unsigned int startColor,
              unsigned int numColors);
  // Sets one colour register; the palette is not changed.
  void setColor(unsigned char color, unsigned char r, unsigned char g,
                unsigned char b);
  // Adds `intensity` to every byte of the range, clamped to 0..255. Values
  // above 63 reach the registers as their low six bits only (60 faded up by
  // 5 shows as 1): fadeToward() stays within the registers' range.
  void fade(signed char intensity, unsigned int startColor,
            unsigned int numColors);
  // Puts on all 256 registers the colours `step` of `steps` of the way from
  // this palette to `target`: each value a + (b - a) x step / steps, with a
  // and b first taken down to 63 where above it, the quotient rounded to
  // the nearest whole number and halves away from a (towards b). Step 0
  // shows this palette, step `steps` the target, and every value shown lies
  // within 0..63. A step below 0 counts as 0 and one above `steps` as
  // `steps`; `steps` of 0 or less shows the target. The palette itself is
  // not changed, so a fade in is for (i = 0..n) black.fadeToward(pal, i, n)
  // and a fade out pal.fadeToward(black, i, n).
  void fadeToward(const qubPalette& target, int step, int steps) const;

  unsigned char paletteData[768] = {};
};

#endif
