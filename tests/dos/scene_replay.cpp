// The native side of a test scene: reads the command file QUBVIEW /SCENE
// reads, with the same parser, and draws it through the kit and the
// library (modex::Screen, icon, qubLib, qubPalette), writing VRAM.BIN and
// DAC.BIN as the card's dump, or ERR.TXT with the reason.
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scene.h"

namespace {

using Numbers = const unsigned short*;

// Why the line could not be drawn; empty when it was.
std::string loadAndDraw(icon& sprite, char* name, int form, qubLib* archive,
                        Numbers at) {
  qub::Status reason = qub::Status::done;
  // Only SCENE_FAST picks the fast flag. SCENE_MASK loads as normal and differs only in the draw
  // call below.
  const icon::flagType flags = form == SCENE_FAST ? icon::fast : icon::normal;
  if (sprite.load(name, flags, archive, reason) == nullptr)
    return std::string(name) + ": " + qub::describe(reason);
  const int x = scene_signed(at[0]);
  const int y = scene_signed(at[1]);
  if (form == SCENE_MASK)
    sprite.showMasked(x, y, at[2]);
  else
    sprite.show(x, y, at[2]);
  return "";
}

// Opening at the end makes tellg() the file size, so a missing file and one under 768 bytes (256
// colours of three bytes) give the same reason before load() is reached.
std::string palette(char* name) {
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() < 768)
    return std::string(name) + ": " +
           qub::describe(qub::Status::notPaletteFile);
  qubPalette colours;
  colours.load(name, nullptr);
  colours.put(0, 256);
  return "";
}

// Left and top are included, right and bottom are not, so a right edge at or before the left draws
// nothing. The colour wraps at 256: n[5] = 250, n[6] = 3, n[7] = 0 at x = 4 gives 262, stored as
// 6.
void fill(modex::Screen& screen, Numbers n) {
  for (int y = scene_signed(n[2]); y < scene_signed(n[4]); ++y)
    for (int x = scene_signed(n[1]); x < scene_signed(n[3]); ++x)
      screen.setPixel(x, y, n[0],
                      static_cast<unsigned char>(n[5] + n[6] * x + n[7] * y));
}

std::string rotate(Numbers n) {
  // Refusing first > last here keeps the count below from wrapping; it then lies between 1 and
  // 256.
  if (n[0] > n[1] || n[1] > 255) return "ROT needs first <= last <= 255";
  const unsigned count = n[1] - n[0] + 1u;
  qubPalette colours;
  colours.get(n[0], count);
  // The turn counts from entry 0 of the colours just read, while get and put take the register
  // number. Registers 16 to 31 are turned as entries 0 to 15.
  colours.rotate(n[2] == 0 ? qubPalette::down : qubPalette::up, 0, count);
  colours.put(n[0], count);
  return "";
}

std::string copy(Numbers n) {
  // Both columns must fall in the same one of the four planes: 5 to 13 passes, 5 to 14 does not.
  // The unsigned values serve for negative columns too, since 65536 is a multiple of 4.
  if (((n[4] - n[0]) & 3) != 0) return "COPY needs (dx - sx0) mod 4 = 0";
  const auto s = [n](int i) { return static_cast<std::int16_t>(n[i]); };
  x_cp_vid_rect(s(0), s(1), s(2), s(3), s(4), s(5), n[6], n[7], s(8), s(9));
  return "";
}

// An empty string means the command was carried out; any other text ends the replay and goes to
// ERR.TXT.
std::string run(modex::Screen& screen, scene_command& c) {
  switch (c.op) {
    case SCENE_WIDTH:
      return screen.reset(c.number[0]) ? ""
                                       : "WIDTH takes 8 to 2040 in steps of 8";
    case SCENE_PAL:
      return palette(c.name[0]);
    case SCENE_FILL:
      fill(screen, c.number);
      return "";
    case SCENE_PUT:
    case SCENE_MASK:
    case SCENE_FAST: {
      icon sprite;
      return loadAndDraw(sprite, c.name[0], c.op, nullptr, c.number);
    }
    case SCENE_ARC: {
      // Declared before the sprite, so it is destroyed after it.
      qubLib archive(c.name[0], qubLib::creation::never,
                     qubLib::extension::anyCase);
      if (!archive.opened() || archive.damaged())
        return std::string(c.name[0]) + ": cannot be used";
      icon sprite;
      // The op is SCENE_ARC here, so the way to draw comes from c.form.
      return loadAndDraw(sprite, c.name[1], c.form, &archive, c.number);
    }
    case SCENE_COPY:
      return copy(c.number);
    case SCENE_RGB:
      x_set_rgb(static_cast<std::uint8_t>(c.number[0]),
                static_cast<std::uint8_t>(c.number[1]),
                static_cast<std::uint8_t>(c.number[2]),
                static_cast<std::uint8_t>(c.number[3]));
      return "";
    case SCENE_ROT:
      return rotate(c.number);
    // Any op without a case above lands here and has its first number taken as a page.
    default:
      screen.showPage(c.number[0]);
      return "";
  }
}

bool writeFile(const char* name, const unsigned char* bytes, std::size_t size) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes),
            static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int failed(int line, const std::string& reason) {
  std::ofstream out("ERR.TXT", std::ios::binary);
  out << "line " << line << ": " << reason << "\r\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dos_scene_replay CMDS.TXT\n");
    return 2;
  }
  std::ifstream commands(argv[1], std::ios::binary);
  if (!commands) return failed(0, "the command file cannot be read");
  modex::Screen screen;
  modex::useScreen(&screen);
  screen.reset(modex::defaultLogicalWidth);
  std::string line;
  int number = 0;
  bool drawn = false;
  scene_command command{};
  char problem[200];
  while (std::getline(commands, line)) {
    // Blank lines count too, so the number in ERR.TXT matches the command file.
    ++number;
    if (scene_parse(line.c_str(), drawn, &command, problem) != 0)
      return failed(number, problem);
    // Without this skip, run() would treat the line as a page change.
    if (command.op == SCENE_NONE) continue;
    // Stays true from the first command other than WIDTH, and the parser is told so from the next
    // line on.
    drawn = drawn || command.op != SCENE_WIDTH;
    const std::string reason = run(screen, command);
    if (!reason.empty()) return failed(number, reason);
  }
  const bool written =
      writeFile("VRAM.BIN", screen.memory(),
                modex::planeCount * modex::planeSize) &&
      writeFile("DAC.BIN", screen.registers(), modex::registerBytes);
  modex::useScreen(nullptr);
  return written ? 0 : failed(number, "VRAM.BIN or DAC.BIN cannot be written");
}
