// The palette class: 256 VGA colour-register values (0 to 63 each).
#ifndef TAVRICK_QUBPAL_H
#define TAVRICK_QUBPAL_H

class qubPalette {
 public:
  enum direction { down = 0, up = 1 };

  // Starts with every entry black, so no stray bytes can reach a file.
  qubPalette() = default;

  // Fills the palette from the last 768 bytes of a PCX picture, then divides
  // all 768 bytes by 4. Bytes the file cannot supply (missing file, file
  // shorter than 768 bytes) keep their values before the division.
  void loadPCX(const char* filename);
  // Writes the 768-byte palette file, replacing any file of that name whole.
  // False when it cannot be written; an existing file then stays as it was.
  bool save(const char* filename);

  unsigned char paletteData[768] = {};
};

#endif
