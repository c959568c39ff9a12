// The Mode X graphics kit: a software model of an unchained 256-colour VGA.
// Video memory is four planes of 64 KiB; pixel (x, y) of the page at offset
// P lies in plane x mod 4 at address (P + y x (logical width / 4) + x div 4)
// mod 65,536, so every position, size and page stays inside video memory, as
// the 16-bit address does on the hardware. The colour registers keep the low
// six bits of what is written to them.
//
// The kit's state is a Screen object. The operations below in the x_ style
// and the modex ones work on the current screen: a built-in one unless a
// program or test installs its own with modex::useScreen.
#ifndef TAVRICK_MODEX_H
#define TAVRICK_MODEX_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace modex {

inline constexpr int planeCount = 4;
inline constexpr std::size_t planeSize = 65536;
inline constexpr int colourCount = 256;
inline constexpr std::size_t registerBytes = 3 * colourCount;
// Logical widths in pixels that reset() accepts: multiples of 8 in this
// range (a row of one plane is at most 510 bytes, the CRTC's offset limit).
inline constexpr unsigned minLogicalWidth = 8;
inline constexpr unsigned maxLogicalWidth = 2040;
inline constexpr unsigned defaultLogicalWidth = 320;

class Screen {
 public:
  // A screen of the default logical width, video memory and registers
  // cleared, page 0 shown.
  Screen();
  // A screen that goes while current leaves the built-in one current.
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Sets up a screen `logicalWidth` pixels wide, clears video memory and
  // registers and shows page 0. A width that is not a multiple of 8 from
  // minLogicalWidth to maxLogicalWidth is refused and changes nothing.
  bool reset(unsigned logicalWidth);

  std::uint16_t logicalWidth() const { return logicalWidth_; }
  // Bytes per row of one plane.
  int rowBytes() const { return logicalWidth_ / 4; }
  std::uint16_t visiblePage() const { return visiblePage_; }
  void showPage(std::uint16_t page) { visiblePage_ = page; }

  // Pixel (x, y) of `page`, through the addressing above.
  unsigned char pixel(int x, int y, std::uint16_t page) const;
  void setPixel(int x, int y, std::uint16_t page, unsigned char colour);

  // Video memory, plane by plane (planeSize bytes each), and the colour
  // registers (red, green, blue of each, 0 to 63). memory() is all four
  // planes in one piece, plane 0 first.
  const unsigned char* memory() const { return memory_.get(); }
  unsigned char* plane(int p) { return memory_.get() + planeOffset(p); }
  const unsigned char* plane(int p) const {
    return memory_.get() + planeOffset(p);
  }
  unsigned char* registers() { return registers_; }
  const unsigned char* registers() const { return registers_; }

 private:
  static std::size_t planeOffset(int p) {
    return static_cast<std::size_t>(p & 3) * planeSize;
  }

  std::unique_ptr<unsigned char[]> memory_;
  unsigned char registers_[registerBytes] = {};
  std::uint16_t logicalWidth_ = defaultLogicalWidth;
  std::uint16_t visiblePage_ = 0;
};

// The screen the kit's operations draw on.
Screen& currentScreen();
// Makes `screen` the current one (the built-in screen when null) and returns
// the one that was current. The caller keeps `screen` alive while current.
Screen* useScreen(Screen* screen);

// Reads like the kit's value and always tells the current screen's logical
// width in pixels.
struct LogicalPixelWidth {
  operator std::uint16_t() const { return currentScreen().logicalWidth(); }
};

}  // namespace modex

namespace modex {

// The bytes x_compile_bitmap may write for a w x h bitmap: the block a
// compiled picture is made in.
constexpr std::size_t compilerBufferBytes(unsigned w, unsigned h) {
  return (static_cast<std::size_t>(w) * h * 7) / 2 + 25;
}

}  // namespace modex

// The current screen's logical width in pixels.
inline constexpr modex::LogicalPixelWidth ScrnLogicalPixelWidth{};

// Draws an unrolled picture (quads byte, height byte, planes 0 to 3) with its
// top-left pixel at (X, Y) of the page at ScrnOffs, every pixel written.
void x_put_pbm(std::int16_t X, std::int16_t Y, std::uint16_t ScrnOffs,
               const char* Bitmap);
// The same, leaving pixels of colour 0 unwritten.
void x_put_masked_pbm(std::int16_t X, std::int16_t Y, std::uint16_t ScrnOffs,
                      const char* Bitmap);
// Compiles a linear bitmap (width byte, height byte, pixels row by row) for
// screen rows of `logical_width` bytes into `output`, which holds at least
// (w x h x 7) / 2 + 25 bytes, and returns the compiled picture's length, a
// 16-bit count to be read as unsigned (it passes 32,767 for large bitmaps).
std::int16_t x_compile_bitmap(std::uint16_t logical_width, const char* bitmap,
                              char* output);
// Draws a compiled picture at (XPos, YPos) of the page at PageOffset;
// colour 0 stays transparent. It draws exactly what x_put_masked_pbm draws of
// the same picture, with the row length it was compiled for: after a reset
// to another width it looks wrong but still writes inside video memory.
void x_put_cbitmap(std::int16_t XPos, std::int16_t YPos,
                   std::uint16_t PageOffset, const char* Sprite);
// Copies the pixels SrcStartX <= x < SrcEndX, SrcStartY <= y < SrcEndY of
// one page to (DestStartX, DestStartY) of another; the widths are the pages'
// row lengths in pixels. Any columns mod 4 are copied as asked; an empty
// rectangle copies nothing. A rectangle moved onto part of itself arrives
// whole, as if read before anything was written.
void x_cp_vid_rect(std::int16_t SrcStartX, std::int16_t SrcStartY,
                   std::int16_t SrcEndX, std::int16_t SrcEndY,
                   std::int16_t DestStartX, std::int16_t DestStartY,
                   std::uint16_t SrcPageBase, std::uint16_t DestPageBase,
                   std::int16_t SrcBitmapW, std::int16_t DestBitmapW);
// Reads NumColors registers from StartColor on into PalBuff, three bytes
// each; register numbers past 255 wrap to 0.
void x_get_pal_raw(unsigned char* PalBuff, std::uint16_t NumColors,
                   std::uint16_t StartColor);
// Writes the first 3 x NumColors bytes of PalBuff to the registers from
// StartColor on, keeping the low six bits of each.
void x_put_pal_raw(const unsigned char* PalBuff, std::uint16_t NumColors,
                   std::uint16_t StartColor);
// Turns NumColors entries of PalBuff by one place in memory: Direction 0
// moves each entry up and the last to the front, any other value each entry
// down and the first to the end. 0 entries: nothing.
void x_rot_pal_raw(unsigned char* PalBuff, std::int16_t Direction,
                   std::uint16_t NumColors);
// Sets one colour register, keeping the low six bits of each value.
void x_set_rgb(std::uint8_t ColorIndex, std::uint8_t R, std::uint8_t G,
               std::uint8_t B);

// Set-up and inspection beyond the nine operations, on the current screen:
// Screen::reset, the pixel at (x, y) of `page` (page numbers wrap at 16
// bits), and the page shown.
bool modexReset(unsigned logicalWidth);
unsigned char modexPixel(int x, int y, unsigned page);
void modexShowPage(unsigned page);
unsigned modexVisiblePage();

#endif
