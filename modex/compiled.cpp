// The compiled picture: a linear bitmap turned into drawing orders, so that
// drawing copies solid bytes whole and tests no pixel.
//
// Format. Bytes 0-1: the row length in bytes it was compiled for; bytes 2-3
// the offset of the data (both little endian); byte 4 the width, byte 5 the
// height. From byte 6 the orders, two bytes each, and from the data offset
// the bytes they draw, in the same order. The orders come in four groups,
// one per column phase p = 0..3 (the columns p, p + 4, p + 8, ... of the
// bitmap, which are one run of bytes in one screen plane per row), each
// ended by an End order. A group walks its rows from the top. Byte A of an
// order holds its kind in the top two bits:
//   Solid (00): A & 63 = first column c of the run within the group's row;
//     byte B: top two bits the rows to move down first (0..3), low six bits
//     the length L - 1 (L = 1..64). Its data: the L pixels, copied whole.
//   Mixed (01): A and B as Solid. Its data: L mask bytes (0xFF where the
//     screen byte stays, 0 where it is replaced), then L pixel bytes (0
//     where it stays): screen = (screen & mask) | pixel.
//   Repeat (10): byte B = K (1..254): the order before it (Solid or Mixed)
//     again on each of the next K rows, at the same column and length, with
//     the data of each row in turn.
//   Move (11): A & 63 = 1..62: rows to move down, no data. 0: End, the end
//     of the group. 63: Dots, byte B = K (6..255) single pixels; its data: a
//     byte, the rows to move down after them, then K entries of a 16-bit
//     offset from the current row's start (row x row length + column, mod
//     65,536) and the pixel.
// A group row holds at most 64 bytes (w <= 255), so columns and lengths fit
// six bits. Orders of one size keep the drawing free of a chain of loads:
// the next order's place never waits for this one's length. A Repeat draws
// its rows in one tight loop, as the planar drawing draws its rows, and
// Dots draw scattered pixels in one loop with no test. The orders of a
// group are in the order x_put_masked_pbm writes the same pixels (rows
// from the top, left to right), so the two draw the same even where rows
// overlap on a narrow screen.
//
// Size bound: at most (w x h x 7) / 2 + 25 bytes for every w, h <= 255.
// Charge each order with its data to pixels of the bitmap, no pixel twice:
//   - Solid of L bytes: 2 + L <= 3.5 L, charged to its L pixels (L >= 1).
//   - Mixed of L bytes: 2 + 2L <= 3.5 L, charged to its L pixels, since the
//     compiler writes a Mixed order only over a whole group row of L >= 2
//     bytes, with no other order in that row.
//   - Repeat of K rows of L bytes: 2 + K L (Solid) or 2 + 2 K L (Mixed),
//     charged to its K L pixels: at most 3.5 K L as above, since K >= 1.
//   - Dots of K pixels: 2 + 1 + 3K <= 3.5 K, charged to its K pixels, since
//     the compiler writes Dots only for K >= 6 (fewer go out as Solid
//     orders). Dots end on the row of their last pixel, so a Move never
//     passes a row that holds one.
//   - Move: 2 bytes. It is written only when the next order lies 4 or more
//     rows below the current row, and moves 4 or more rows, of which at
//     least 3 are rows of this group with no order, each 1 byte or more
//     wide and charged to nothing else: 2 <= 3.5 x 3.
//   - The header, 6 bytes, and four End orders, 8 bytes: 14 bytes.
// So the length is at most 14 + 3.5 w h; being whole, at most
// 14 + floor(7 w h / 2) <= (w x h x 7) / 2 + 25. The costliest bitmaps
// come to about 2.5 bytes a pixel: narrow rows alternating between a
// whole-row Mixed order and another kind, so that nothing repeats.
#include <algorithm>
#include <cstring>

#include "address.h"
#include "bytes.h"
#include "draw.h"
#include "rows.h"

namespace modex {
namespace {

enum Kind : unsigned char { solid = 0, mixed = 1, repeat = 2, move = 3 };

constexpr std::size_t headerBytes = 6;
constexpr std::size_t orderBytes = 2;
constexpr int maxLength = 64;
constexpr int maxStepInOrder = 3;
constexpr int maxMove = 62;
constexpr int endMark = 0;
constexpr int dotsMark = 63;
constexpr int maxRepeat = 254;
constexpr int minDots = 6;
constexpr int maxDots = 255;
// A row whose solid runs come within this many bytes of each other is drawn
// as one Mixed order over the whole row: the and/or of a few transparent
// bytes costs less than an order, and rows of one length draw with the
// same branches every time.
constexpr int joinGap = 8;

int wordAt(const unsigned char* p) { return p[0] | (p[1] << 8); }

void putWord(unsigned char* p, std::size_t value) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

constexpr unsigned char packed(int top, int low) {
  return static_cast<unsigned char>((top << 6) | low);
}

// Bytes per row of group p for a bitmap `width` pixels wide.
int groupBytes(int width, int p) { return width > p ? (width - p + 3) / 4 : 0; }

// A solid run [first, last) of a group row.
struct Run {
  int first;
  int last;
};

// Calls onRun(run) for the solid runs of `row` (`count` bytes), from left
// to right.
template <class OnRun>
void forEachRun(const unsigned char* row, int count, OnRun onRun) {
  for (int c = 0; c < count;) {
    if (row[c] == 0) {
      ++c;
      continue;
    }
    const int first = c;
    while (c < count && row[c] != 0) ++c;
    onRun(Run{first, c});
  }
}

// True when two solid runs of `row` lie at most joinGap bytes apart.
bool runsJoin(const unsigned char* row, int count) {
  int lastEnd = -1;
  bool join = false;
  forEachRun(row, count, [&](Run run) {
    join = join || (lastEnd >= 0 && run.first - lastEnd <= joinGap);
    lastEnd = run.last;
  });
  return join;
}

// Writes the orders and their data. Without an output it only counts them,
// so that the compiler knows where the data begins before it writes.
class Writer {
 public:
  explicit Writer(int rowBytes) : rowBytes_(rowBytes) {}
  Writer(int rowBytes, unsigned char* orders, unsigned char* data)
      : rowBytes_(rowBytes), orders_(orders), data_(data) {}

  // `run` of the group row `row`, whose bytes are `pixels`.
  void run(int row, Run run, const unsigned char* pixels) {
    const int length = run.last - run.first;
    if (length == 1) {
      dot(row, run.first, pixels[run.first]);
      return;
    }
    order(solid, run.first, row, length);
    copyData(pixels + run.first, length);
  }

  // The group row `row`, solid from end to end, as one Solid order: rows
  // of one pixel too, so that a column of them goes out as a Repeat.
  void solidRow(int row, const unsigned char* pixels, int count) {
    order(solid, 0, row, count);
    copyData(pixels, count);
  }

  // The whole group row `row` as one Mixed order.
  void wholeRow(int row, const unsigned char* pixels, int count) {
    order(mixed, 0, row, count);
    unsigned char mask[maxLength];
    for (int c = 0; c < count; ++c) mask[c] = pixels[c] == 0 ? 0xFF : 0x00;
    copyData(mask, count);
    copyData(pixels, count);
  }

  void endGroup() {
    flushDots();
    put(packed(move, endMark), 0);
    row_ = 0;
    last_ = Last{};
  }

  std::size_t orderLength() const { return orderLength_; }
  std::size_t dataLength() const { return dataLength_; }

 private:
  // The order written last, while following rows may still repeat it.
  struct Last {
    Kind kind = move;
    int column = 0;
    int length = 0;
    int repeats = 0;
    std::size_t repeatAt = 0;  // where its Repeat order is, once written
  };

  struct Dot {
    int row;
    int column;
    unsigned char pixel;
  };

  void put(unsigned char a, unsigned char b) {
    if (orders_ != nullptr) {
      orders_[orderLength_] = a;
      orders_[orderLength_ + 1] = b;
    }
    orderLength_ += orderBytes;
  }

  void copyData(const unsigned char* bytes, int count) {
    if (data_ != nullptr)
      std::memcpy(data_ + dataLength_, bytes, static_cast<std::size_t>(count));
    dataLength_ += static_cast<std::size_t>(count);
  }

  // A Solid or Mixed order at `row`, or one more row of the Repeat of the
  // order before when it is the same run on the next row.
  void order(Kind kind, int column, int row, int length) {
    flushDots();
    const bool repeats = last_.kind == kind && last_.column == column &&
                         last_.length == length && row == row_ + 1 &&
                         last_.repeats < maxRepeat;
    if (repeats) {
      repeatOnce();
      row_ = row;
      return;
    }
    put(packed(kind, column), packed(stepTo(row), length - 1));
    last_ = Last{kind, column, length, 0, 0};
  }

  void repeatOnce() {
    if (last_.repeats == 0) {
      last_.repeatAt = orderLength_;
      put(packed(repeat, 0), 0);
    }
    ++last_.repeats;
    if (orders_ != nullptr)
      orders_[last_.repeatAt + 1] = static_cast<unsigned char>(last_.repeats);
  }

  // A single pixel, kept back to go out with the ones after it as Dots.
  void dot(int row, int column, unsigned char pixel) {
    if (dotCount_ == maxDots) flushDots();
    dots_[dotCount_++] = Dot{row, column, pixel};
  }

  // Writes the pixels kept back: six or more as Dots, fewer one by one as
  // Solid orders.
  void flushDots() {
    const int count = dotCount_;
    dotCount_ = 0;
    if (count == 0) return;
    if (count < minDots) {
      for (int i = 0; i < count; ++i) {
        put(packed(solid, dots_[i].column), packed(stepTo(dots_[i].row), 0));
        copyData(&dots_[i].pixel, 1);
      }
      last_ = Last{};
      return;
    }
    put(packed(move, dotsMark), static_cast<unsigned char>(count));
    const unsigned char advance =
        static_cast<unsigned char>(dots_[count - 1].row - row_);
    copyData(&advance, 1);
    for (int i = 0; i < count; ++i) {
      const auto offset = static_cast<std::uint16_t>(
          (dots_[i].row - row_) * rowBytes_ + dots_[i].column);
      const unsigned char entry[3] = {static_cast<unsigned char>(offset & 0xFF),
                                      static_cast<unsigned char>(offset >> 8),
                                      dots_[i].pixel};
      copyData(entry, 3);
    }
    row_ = dots_[count - 1].row;
    last_ = Last{};
  }

  // Writes Move orders until `row` is at most maxStepInOrder rows below,
  // and returns the step left for the next order.
  int stepTo(int row) {
    int step = row - row_;
    while (step > maxStepInOrder) {
      const int rows = std::min(step, maxMove);
      put(packed(move, rows), 0);
      step -= rows;
      last_ = Last{};
    }
    row_ = row;
    return step;
  }

  int rowBytes_;
  unsigned char* orders_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t orderLength_ = 0;
  std::size_t dataLength_ = 0;
  int row_ = 0;
  Last last_;
  Dot dots_[maxDots] = {};
  int dotCount_ = 0;
};

// One group row: whole when solid, as one Mixed order when its runs lie
// close or cover half of it, else run by run.
void writeRow(Writer& writer, int row, const unsigned char* pixels, int count) {
  const auto solidBytes = std::count_if(pixels, pixels + count,
                                        [](unsigned char p) { return p != 0; });
  if (solidBytes == 0) return;
  if (solidBytes == count) {
    writer.solidRow(row, pixels, count);
    return;
  }
  if (count >= 2 && (2 * solidBytes >= count || runsJoin(pixels, count))) {
    writer.wholeRow(row, pixels, count);
    return;
  }
  forEachRun(pixels, count, [&](Run run) { writer.run(row, run, pixels); });
}

// Every order of `bitmap`, group by group.
void writeOrders(Writer& writer, const unsigned char* bitmap) {
  const int width = bitmap[0];
  const int height = bitmap[1];
  const unsigned char* const pixels = bitmap + 2;
  unsigned char groupRow[maxLength];
  for (int p = 0; p < 4; ++p) {
    const int count = groupBytes(width, p);
    for (int row = 0; row < height && count != 0; ++row) {
      for (int c = 0; c < count; ++c)
        groupRow[c] = pixels[static_cast<std::size_t>(row) * width + p + 4 * c];
      writeRow(writer, row, groupRow, count);
    }
    writer.endGroup();
  }
}

}  // namespace

namespace compiler {

std::size_t compile(std::uint16_t rowBytes, const unsigned char* bitmap,
                    unsigned char* output) {
  Writer counter(rowBytes);
  writeOrders(counter, bitmap);
  const std::size_t dataOffset = headerBytes + counter.orderLength();
  putWord(output, rowBytes);
  putWord(output + 2, dataOffset);
  output[4] = bitmap[0];
  output[5] = bitmap[1];
  Writer writer(rowBytes, output + headerBytes, output + dataOffset);
  writeOrders(writer, bitmap);
  return dataOffset + writer.dataLength();
}

}  // namespace compiler

namespace draw {

void compiled(Screen& screen, int x, int y, std::uint16_t page,
              const unsigned char* picture) {
  const int rowBytes = wordAt(picture);
  const unsigned char* data = picture + wordAt(picture + 2);
  const unsigned char* order = picture + headerBytes;
  const auto copyRun = [](unsigned char* to, const unsigned char* from,
                          std::size_t n) { bytes::copy(to, from, n); };
  for (int p = 0; p < 4; ++p, order += orderBytes) {
    unsigned char* const plane = screen.plane(address::planeOf(x + p));
    std::uint16_t rowStart = address::of(page, x + p, y, rowBytes);
    Kind kind = solid;
    int column = 0;
    std::size_t length = 0;
    for (;; order += orderBytes) {
      const unsigned char a = order[0];
      const unsigned char b = order[1];
      int rows = 1;
      if (a >> 6 == move) {
        const int mark = a & 63;
        if (mark == endMark) break;
        if (mark != dotsMark) {
          rowStart = static_cast<std::uint16_t>(rowStart + mark * rowBytes);
          continue;
        }
        const int advance = *data++;
        for (int i = 0; i < b; ++i, data += 3)
          plane[static_cast<std::uint16_t>(rowStart + data[0] +
                                           (data[1] << 8))] = data[2];
        rowStart = static_cast<std::uint16_t>(rowStart + advance * rowBytes);
        continue;
      }
      if (a >> 6 == repeat) {
        rows = b;
        rowStart = static_cast<std::uint16_t>(rowStart + rowBytes);
      } else {
        kind = static_cast<Kind>(a >> 6);
        column = a & 63;
        length = (b & 63) + 1u;
        rowStart = static_cast<std::uint16_t>(rowStart + (b >> 6) * rowBytes);
      }
      const auto start = static_cast<std::uint16_t>(rowStart + column);
      if (kind == solid) {
        rows::draw(plane, start, rows, rowBytes, length, data, length, copyRun);
        data += rows * length;
      } else {
        // The mask of a row comes first, its pixels `length` bytes on.
        rows::draw(plane, start, rows, rowBytes, length, data, 2 * length,
                   [length](unsigned char* to, const unsigned char* mask,
                            std::size_t n) {
                     bytes::applyMask(to, mask, mask + length, n);
                   });
        data += rows * 2 * length;
      }
      rowStart = static_cast<std::uint16_t>(rowStart + (rows - 1) * rowBytes);
    }
  }
}

}  // namespace draw
}  // namespace modex
