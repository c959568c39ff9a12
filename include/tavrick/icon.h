// The sprite class: a 256-colour picture in the four-plane Mode X layout and
// its one-bit-per-pixel collision map.
#ifndef TAVRICK_ICON_H
#define TAVRICK_ICON_H

#include <tavrick/qubpcx.h>
#include <tavrick/qubstatus.h>

#include <cstddef>
#include <cstdint>

class qubLib;

// Rounds a non-negative width up to a multiple of 4 or of 8.
int widthFour(int width);
int widthEight(int width);

// Converts a rolled picture (width word, height word, rows of pixels) into a
// new unrolled picture owned by the caller (delete[]). Stores the rolled
// picture's size in `iwidth` and `iheight` first, so they hold it even when
// the conversion is refused. Returns null when no block can be had or the
// unrolled picture would not fit one block or its two header bytes.
char* unRollBlt(const char* rolledBlt, std::int16_t& iwidth,
                std::int16_t& iheight);

// Converts an unrolled picture back into a new rolled picture of `iwidth` x
// `iheight` pixels owned by the caller (delete[]); the fill columns are
// dropped, and pixels the unrolled picture's header bytes do not cover are
// colour 0. Null when no block can be had.
char* rollBlt(const char* unRolledBlt, std::int16_t& iwidth,
              std::int16_t& iheight);

// Has the kit compile a linear bitmap (width byte, height byte, pixels) for
// screen rows of `logicalWidth` bytes into a new block owned by the caller
// (delete[]), as long as the compiled picture. Null when no block can be
// had, also when the compiler's buffer, (w x h x 7) / 2 + 25 bytes, would
// exceed one block.
char* AllocatedSprite(int logicalWidth, const char* bitmap);

// The state of one collision bit. Any other value leaves a bit unchanged.
enum booleanFlags : int { off = 0, on = 1 };

class icon {
 public:
  enum flagType : std::int16_t { normal = 0, fast = 1 };

  icon() = default;
  ~icon();
  icon(const icon&) = delete;
  icon& operator=(const icon&) = delete;

  // The colour of pixel (x, y) of an unrolled picture; 0 outside
  // 0 <= x < width4, 0 <= y < height, with no picture, in the fast form, or
  // when the picture's quads byte disagrees with `width`.
  unsigned char getPixel(int x, int y);
  // Replaces the collision map with a new, uncleared one for `xwid` x `y1`
  // pixels. 1 on success; 0 when no block can be had (no map then, and
  // `byteWidth` keeps its value).
  int setWPacked(int xwid, int y1);
  // Sets or clears one bit and returns its mask within its byte; a position
  // outside the map, a missing map or a flag other than on/off changes
  // nothing.
  int setCollisionBit(int ix, int iy, booleanFlags flag);
  // 1 when the bit is set; 0 when clear or outside the map.
  int getCollisionBit(int ix, int iy);
  // Rebuilds the map from the unrolled picture; 1 once built. 0 when there is
  // no picture (the old map is released), in the fast form (a compiled
  // picture has no readable pixels; the map is kept), or without a block.
  int makeCollisionMap();
  // Imports a PCX picture as an unrolled picture in the normal form. The
  // sprite's width is the PCX rows' bytes per line, which encoders make even:
  // a picture of odd width gains their padding column on the right. Null when
  // the file cannot be decoded (the sprite is left as it was) or the unrolled
  // picture cannot be made (the sprite keeps the new size, no picture and no
  // map).
  char* loadPCX(const char* filename);
  // The same from the bytes of a PCX file in memory (see decodedPCXPic).
  char* loadPCX(const unsigned char* fileBytes, std::size_t size);
  // Writes the sprite file, replacing any file of that name whole. False,
  // with nothing written, in the fast form, with no picture, or when the file
  // cannot be written (an existing file then stays as it was).
  bool save(const char* filename);

  // Installs the sprite from a sprite file image in the normal form (the
  // unrolled picture) or the fast form (a compiled picture for the current
  // logical screen width), and builds its collision map from the image.
  // Returns the new picture, or null. The old picture is released first.
  // An image whose picture header bytes disagree with its width and height
  // words, or whose size is negative or too large for one block, is refused:
  // null, and the other fields keep their values. A fast-form sprite over
  // 255 wide or high or over 18,717 pixels gets its size, its collision map
  // and no picture. This form takes the image to hold all its header
  // promises; the next one reads nothing past `length` bytes and refuses a
  // shorter image as a bad header.
  char* useData(const unsigned char* myPointer, flagType iflags);
  char* useData(const unsigned char* myPointer, std::size_t length,
                flagType iflags);
  // Reads a sprite file from disk, or the member `filename` of `myQubLib`
  // (lower-cased in place) when it is not null, and installs it as useData
  // does. A missing file or member, or one that does not start with
  // "QARFILE", gives null and no picture; the other fields keep their values.
  char* load(char* filename, flagType iflags, qubLib* myQubLib);
  // The same, telling in `reason` why there is no picture (Status::done when
  // there is one).
  char* load(char* filename, flagType iflags, qubLib* myQubLib,
             qub::Status& reason);

  // Drawing on the page at `offset`: every pixel, or colour 0 transparent.
  // show() writes the whole planar picture, so a sprite whose width is not a
  // multiple of 4 also paints the fill columns from `width` to width4 - 1 in
  // colour 0; showMasked() leaves them (and every colour 0 pixel) alone.
  void show(int x, int y, unsigned int offset);
  void showMasked(int x, int y, unsigned int offset);
  // Restores the sprite's width x height rectangle at (x, y) of page
  // `toOffset` from page `fromOffset`: `width` columns, not width4. After
  // show() the fill columns stay behind as a black trail (a sprite 6 wide
  // leaves 2 columns of colour 0); a sprite drawn with showMasked(), or one
  // whose width is a multiple of 4, is removed whole.
  void hide(int x, int y, unsigned int toOffset, unsigned int fromOffset);

  // 1 when a solid pixel of this sprite at (myX, myY) lies on a solid pixel
  // of `target` at (targetX, targetY), else 0.
  int hitXY(int myX, int myY, icon* target, int targetX, int targetY);
  // Writes the collision map as rows of 0 and 1 to standard output.
  void spewCollisionTable();

  // The zoom table shared by all sprites: zoomTableWidth rows of as many
  // entries; row k keeps k + 1 of N positions.
  static inline unsigned char** zoomTable = nullptr;
  static inline std::int16_t zoomTableWidth = 0;
  static unsigned char** setZoomTable(int newWidth);
  static void spewZoomTable();
  // A new newWidth x newWidth sprite (0 <= newWidth <= 255) made from this
  // one's top-left N x N pixels, owned by the caller (delete), or null. Each
  // source column and row is repeated newWidth div N times, once more where
  // the table row for the remainder has a 1 (row N - 1 and one time fewer
  // all round when N divides newWidth). Some rows hold one 1 fewer than they
  // should (row 6 of N = 8, 01111110): the last source column and row then
  // take the missing repeat, so every copy is full; the table itself stays
  // as built. The copy has no collision map.
  icon* zoomedIcon(int newWidth);
  // Draws a zoomed copy masked at (x, y) of page `offset` and discards it.
  void showZoomed(int x, int y, unsigned int offset, int newWidth);

  std::int16_t width = 0;
  std::int16_t height = 0;
  flagType flags = normal;
  char* unrolledPic = nullptr;
  unsigned char* collisionMap = nullptr;
  std::int16_t byteWidth = 0;
  // Rows of `collisionMap` as allocated by setWPacked, so the bit operations
  // stay inside the block whatever `height` says.
  std::int16_t collisionRows = 0;

 private:
  void releasePicture();
  void releaseCollisionMap();
  unsigned char* collisionByte(int ix, int iy) const;
  // The unrolled picture when its pixels can be read, else null.
  const unsigned char* readablePicture() const;
  // Replaces the collision map with one built from `picture`, an unrolled
  // picture of this sprite's width and height (null: no solid pixel).
  int collisionMapFrom(const unsigned char* picture);
  // The steps of useData: the check and the fields, then the picture in the
  // normal or the fast form, each from the unrolled picture of a file image.
  qub::Status installImage(const unsigned char* image, std::size_t length,
                           flagType iflags);
  qub::Status copyPicture(const unsigned char* picture);
  qub::Status compilePicture(const unsigned char* picture);
};

#endif
