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
  void load(char* filename, qubLib* myQubLib);
  // Fills the palette from a DM256 palette file (768 bytes from offset 19).
  void loadDM256(const char* filename);

  // Fills the palette from the last 768 bytes of a PCX picture, then divides
  // all 768 bytes by 4. Bytes the file cannot supply (missing file, file
  // shorter than 768 bytes) keep their values before the division.
  void loadPCX(const char* filename);
  // Writes the 768-byte palette file, replacing any file of that name whole.
  // False when it cannot be written; an existing file then stays as it was.
  bool save(const char* filename);

  // Registers startColor onward into entries 0 onward, and back.
  void get(unsigned int startColor, unsigned int numColors);
  void put(unsigned int startColor, unsigned int numColors);
  // Turns entries startColor to startColor + numColors - 1 by one place.
  void rotate(direction myDirection, unsigned int startColor,
              unsigned int numColors);
  // Sets one colour register; the palette is not changed.
  void setColor(unsigned char color, unsigned char r, unsigned char g,
                unsigned char b);
  // Adds `intensity` to every byte of the range, clamped to 0..255.
  void fade(signed char intensity, unsigned int startColor,
            unsigned int numColors);

  unsigned char paletteData[768] = {};
};

#endif
