// The kit's operations as programs call them: each works on the current
// screen.
#include <tavrick/modex.h>

#include "draw.h"

namespace {

// Only the pointer's type changes: no byte is copied, and a value such as 200 reads as 200 even
// where char is signed.
const unsigned char* bytesOf(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

}  // namespace

void x_put_pbm(std::int16_t X, std::int16_t Y, std::uint16_t ScrnOffs,
               const char* Bitmap) {
  modex::draw::planar(modex::currentScreen(), X, Y, ScrnOffs, bytesOf(Bitmap));
}

void x_put_masked_pbm(std::int16_t X, std::int16_t Y, std::uint16_t ScrnOffs,
                      const char* Bitmap) {
  modex::draw::planarMasked(modex::currentScreen(), X, Y, ScrnOffs,
                            bytesOf(Bitmap));
}

// logical_width counts bytes per row of a plane, not pixels: 80 for rows 320 pixels wide. The
// returned length is narrowed to 16 signed bits, so 40000 comes back as -25536.
std::int16_t x_compile_bitmap(std::uint16_t logical_width, const char* bitmap,
                              char* output) {
  return static_cast<std::int16_t>(
      modex::compiler::compile(logical_width, bytesOf(bitmap),
                               reinterpret_cast<unsigned char*>(output)));
}

void x_put_cbitmap(std::int16_t XPos, std::int16_t YPos,
                   std::uint16_t PageOffset, const char* Sprite) {
  modex::draw::compiled(modex::currentScreen(), XPos, YPos, PageOffset,
                        bytesOf(Sprite));
}

// The end column and row are left out: 10 to 14 copies columns 10 to 13, and an end at or before
// its start copies nothing. Both widths are in pixels; copyRect divides them by 4 for the bytes of
// a row.
void x_cp_vid_rect(std::int16_t SrcStartX, std::int16_t SrcStartY,
                   std::int16_t SrcEndX, std::int16_t SrcEndY,
                   std::int16_t DestStartX, std::int16_t DestStartY,
                   std::uint16_t SrcPageBase, std::uint16_t DestPageBase,
                   std::int16_t SrcBitmapW, std::int16_t DestBitmapW) {
  modex::draw::copyRect(modex::currentScreen(),
                        {SrcStartX, SrcStartY, SrcEndX, SrcEndY}, DestStartX,
                        DestStartY, SrcPageBase, DestPageBase, SrcBitmapW,
                        DestBitmapW);
}

void x_get_pal_raw(unsigned char* PalBuff, std::uint16_t NumColors,
                   std::uint16_t StartColor) {
  modex::palette::read(modex::currentScreen(), PalBuff, NumColors, StartColor);
}

void x_put_pal_raw(const unsigned char* PalBuff, std::uint16_t NumColors,
                   std::uint16_t StartColor) {
  modex::palette::write(modex::currentScreen(), PalBuff, NumColors, StartColor);
}

// Direction 0 moves the last entry to the front, any other value the first to the end. Only the
// buffer changes; the registers keep their colours until x_put_pal_raw.
void x_rot_pal_raw(unsigned char* PalBuff, std::int16_t Direction,
                   std::uint16_t NumColors) {
  modex::palette::rotate(PalBuff, Direction == 0, NumColors);
}

void x_set_rgb(std::uint8_t ColorIndex, std::uint8_t R, std::uint8_t G,
               std::uint8_t B) {
  // Going through write applies its six-bit mask: 63 is the highest value, and 64 is stored as 0.
  const unsigned char rgb[3] = {R, G, B};
  modex::palette::write(modex::currentScreen(), rgb, 1, ColorIndex);
}

bool modexReset(unsigned logicalWidth) {
  return modex::currentScreen().reset(logicalWidth);
}

// page is a byte offset into each plane, not a page number, and keeps its low 16 bits: 65536 reads
// the same pixel as 0.
unsigned char modexPixel(int x, int y, unsigned page) {
  return modex::currentScreen().pixel(x, y, static_cast<std::uint16_t>(page));
}

void modexShowPage(unsigned page) {
  modex::currentScreen().showPage(static_cast<std::uint16_t>(page));
}

unsigned modexVisiblePage() { return modex::currentScreen().visiblePage(); }
