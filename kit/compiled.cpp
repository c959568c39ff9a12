// The compiled picture: a linear bitmap turned into drawing orders, so that
// drawing copies solid bytes whole and tests no pixel.
//
// Format. Bytes 0-1: the row length in bytes it was compiled for (little
// endian); byte 2 the width, byte 3 the height. Then four groups of orders,
// one per column phase p = 0..3 (the columns p, p + 4, p + 8, ... of the
// bitmap, which are one run of bytes in one screen plane per row), each
// ended by an End order. A group walks its rows from the top; an order's
// byte A holds its kind in the top two bits:
//   Solid (00): A & 63 = first column c of the run within the group's row;
//     byte B: top two bits the rows to move down first (0..3), low six bits
//     the length L - 1 (L = 1..64); then the L pixels, copied whole.
//   Mixed (01): A and B as Solid; then L mask bytes (0xFF where the screen
//     byte stays, 0 where it is replaced) and L pixel bytes (0 where it
//     stays): screen = (screen & mask) | pixel, no test per pixel.
//   Down (10): A & 63 = rows to move down (1..63).
//   End (11).
// A group row holds at most 64 bytes (w <= 255), so columns and lengths fit
// six bits. The orders of a group are in the order x_put_masked_pbm writes
// the same pixels (rows from the top, left to right), so the two draw the
// same even where rows overlap on a narrow screen.
//
// Size bound: at most (w x h x 7) / 2 + 25 bytes for every w, h <= 255.
// Charge each order to pixels of the bitmap, no pixel charged twice:
//   - Solid of L bytes: 2 + L <= 3.5 L, charged to its L pixels (L >= 1).
//   - Mixed of L bytes: 2 + 2L <= 3.5 L, charged to its L pixels, since a
//     Mixed order joins at least two runs with a gap, so L >= 3.
//   - Down: 1 byte. It is written only when the next order lies 4 or more
//     rows below the current row, and moves 4 or more rows, of which at
//     least 3 are rows of this group with no pixel drawn, each 1 byte or
//     more wide and charged to nothing else: 1 <= 3.5 x 3.
//   - Header 4 bytes and four End orders: 8 bytes.
// So the length is at most 8 + 3.5 w h; being whole, at most
// 8 + floor(7 w h / 2) <= (w x h x 7) / 2 + 25. The worst cases come near
// 3 bytes a pixel: bitmaps 1 to 4 wide all solid (Solid of 1 per pixel), and
// columns alternating solid and empty within every group.
#include <algorithm>
#include <cstring>

#include "address.h"
#include "draw.h"

namespace modex {
namespace {

enum Kind : unsigned char { solid = 0, mixed = 1, down = 2, end = 3 };

constexpr std::size_t headerBytes = 4;
constexpr int maxLength = 64;
constexpr int maxStepInOrder = 3;
constexpr int maxStepAlone = 63;
// Solid runs whose gap is at most this many bytes are drawn as one Mixed
// order: the and/or of a few transparent bytes costs less than an order.
constexpr int joinGap = 8;

constexpr unsigned char orderByte(Kind kind, int low) {
  return static_cast<unsigned char>((kind << 6) | low);
}

// Bytes per row of group p for a bitmap `width` pixels wide.
int groupBytes(int width, int p) { return width > p ? (width - p + 3) / 4 : 0; }

// A span [first, last) of a group row, holding `runs` solid runs.
struct Span {
  int first;
  int last;
  int runs;
};

// Calls onSpan(span) for the solid runs of `row` (`count` bytes), those
// close together joined, from left to right.
template <class OnSpan>
void forEachSpan(const unsigned char* row, int count, OnSpan onSpan) {
  Span open{0, 0, 0};
  for (int c = 0; c < count;) {
    if (row[c] == 0) {
      ++c;
      continue;
    }
    const int first = c;
    while (c < count && row[c] != 0) ++c;
    if (open.runs != 0 && first - open.last <= joinGap) {
      open.last = c;
      ++open.runs;
      continue;
    }
    if (open.runs != 0) onSpan(open);
    open = Span{first, c, 1};
  }
  if (open.runs != 0) onSpan(open);
}

class Writer {
 public:
  explicit Writer(unsigned char* output) : start_(output), out_(output) {}

  // Moves down to `row` and writes one order for `span` of `pixels`.
  void span(int row, Span span, const unsigned char* pixels) {
    const int step = stepTo(row);
    const int length = span.last - span.first;
    const Kind kind = span.runs == 1 ? solid : mixed;
    *out_++ = orderByte(kind, span.first);
    *out_++ = static_cast<unsigned char>((step << 6) | (length - 1));
    if (kind == mixed) {
      for (int c = span.first; c < span.last; ++c)
        *out_++ = pixels[c] == 0 ? 0xFF : 0x00;
    }
    std::memcpy(out_, pixels + span.first, static_cast<std::size_t>(length));
    out_ += length;
  }

  void endGroup() {
    *out_++ = orderByte(end, 0);
    row_ = 0;
  }

  std::size_t length() const { return static_cast<std::size_t>(out_ - start_); }

 private:
  // Writes Down orders until `row` is at most maxStepInOrder rows below,
  // and returns the step left for the next order.
  int stepTo(int row) {
    int step = row - row_;
    while (step > maxStepInOrder) {
      const int move = std::min(step, maxStepAlone);
      *out_++ = orderByte(down, move);
      step -= move;
    }
    row_ = row;
    return step;
  }

  unsigned char* start_;
  unsigned char* out_;
  int row_ = 0;
};

void applyMask(unsigned char* screen, const unsigned char* mask,
               const unsigned char* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    screen[i] = static_cast<unsigned char>((screen[i] & mask[i]) | pixels[i]);
}

}  // namespace

namespace compiler {

std::size_t compile(std::uint16_t rowBytes, const unsigned char* bitmap,
                    unsigned char* output) {
  const int width = bitmap[0];
  const int height = bitmap[1];
  const unsigned char* const pixels = bitmap + 2;
  output[0] = static_cast<unsigned char>(rowBytes & 0xFF);
  output[1] = static_cast<unsigned char>(rowBytes >> 8);
  output[2] = bitmap[0];
  output[3] = bitmap[1];
  Writer writer(output + headerBytes);
  unsigned char groupRow[maxLength];
  for (int p = 0; p < 4; ++p) {
    const int count = groupBytes(width, p);
    for (int row = 0; row < height && count != 0; ++row) {
      for (int c = 0; c < count; ++c)
        groupRow[c] = pixels[static_cast<std::size_t>(row) * width + p + 4 * c];
      forEachSpan(groupRow, count,
                  [&](Span span) { writer.span(row, span, groupRow); });
    }
    writer.endGroup();
  }
  return headerBytes + writer.length();
}

}  // namespace compiler

namespace draw {

void compiled(Screen& screen, int x, int y, std::uint16_t page,
              const unsigned char* picture) {
  const int rowBytes = picture[0] | (picture[1] << 8);
  const unsigned char* order = picture + 4;
  for (int p = 0; p < 4; ++p) {
    unsigned char* const plane = screen.plane(address::planeOf(x + p));
    std::uint16_t rowStart = address::of(page, x + p, y, rowBytes);
    for (;;) {
      const unsigned char a = *order++;
      const auto kind = static_cast<Kind>(a >> 6);
      if (kind == end) break;
      if (kind == down) {
        rowStart = static_cast<std::uint16_t>(rowStart + (a & 63) * rowBytes);
        continue;
      }
      const unsigned char b = *order++;
      rowStart = static_cast<std::uint16_t>(rowStart + (b >> 6) * rowBytes);
      const std::size_t length = (b & 63) + 1u;
      const auto start = static_cast<std::uint16_t>(rowStart + (a & 63));
      if (kind == solid) {
        address::forEachPiece(
            plane, start, length,
            [order](unsigned char* to, std::size_t i, std::size_t n) {
              std::memcpy(to, order + i, n);
            });
        order += length;
      } else {
        address::forEachPiece(
            plane, start, length,
            [order, length](unsigned char* to, std::size_t i, std::size_t n) {
              applyMask(to, order + i, order + length + i, n);
            });
        order += 2 * length;
      }
    }
  }
}

}  // namespace draw
}  // namespace modex
