// The palette class: 256 VGA colour-register values (0 to 63 each).
#ifndef TAVRICK_QUBPAL_H
#define TAVRICK_QUBPAL_H

class qubPalette {
 public:
  enum direction { down = 0, up = 1 };

  // Starts with every entry black, so no stray bytes can reach a file.
  qubPalette() = default;

  // Fills the palette from the last 768 bytes of a PCX picture, divided by 4.
  void loadPCX(const char* filename);
  // Writes the 768-byte palette file, replacing any file of that name whole.
  void save(const char* filename);

  unsigned char paletteData[768] = {};
};

#endif
