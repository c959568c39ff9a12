// Sheets cut into frames: where the frames lie, how they are numbered and
// named, which are dropped, and frames a sprite cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sheet.h"
#include "tavrick_run.h"

namespace {

using namespace tavrick_test;

// 2 x 2 frames, one pixel in from the edges and one apart: three whole
// columns and a fourth cut by the right edge, two rows. Cells 0 and 3 hold
// pixels, 1 and 2 are empty before the last one that does, 4 and 5 after
// it. The red pixel at the right edge lies in a cut cell.
const std::vector<std::string> sheetRows = {
    "...........",  //
    ".rg........",  //
    ".gr.......r",  //
    "...........",  //
    ".r.........",  //
    ".rr........",  //
    "...........",
};

const std::vector<std::string> gridOptions = {"--frames", "2x2", "--margin",
                                              "1", "--spacing=1"};

std::vector<std::string> withOptions(std::vector<std::string> options,
                                     const std::string& picture) {
  options.push_back(picture);
  return options;
}

TEST(TavrickSheet, FramesAreNumberedByCellAndEmptyOnesAfterTheLastDropped) {
  ScratchDir dir;
  writeFile(dir.path("explode.png"), encodePng(pngOfRows(sheetRows, colourOf)));
  const RunResult result =
      runTavrick(withOptions(gridOptions, "explode.png"), dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "tavrick: explode.png has 2 cells cut by its edge, left out.\n");
  EXPECT_EQ(readFile(dir.path("explode-0.qub")), spriteOfRows({"12", "21"}));
  EXPECT_EQ(readFile(dir.path("explode-1.qub")), spriteOfRows({"00", "00"}));
  EXPECT_EQ(readFile(dir.path("explode-2.qub")), spriteOfRows({"00", "00"}));
  EXPECT_EQ(readFile(dir.path("explode-3.qub")), spriteOfRows({"10", "11"}));
  EXPECT_EQ(readFile(dir.path("explode.qpl")), qplOf({{}, red, green}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"explode-0.qub", "explode-1.qub",
                                      "explode-2.qub", "explode-3.qub",
                                      "explode.png", "explode.qpl"}));
}

// NAME is the picture's name less the text from the last dot of its file
// name; a dot in a folder's name does not count.
TEST(TavrickSheet, FrameNamesDropOnlyTheExtension) {
  const struct {
    const char* picture;
    const char* firstFrame;
  } cases[] = {
      {"sheet.big.png", "sheet.big-0.qub"},
      {"art.v2/sheet", "art.v2/sheet-0.qub"},
      {"art.v2/sheet.png", "art.v2/sheet-0.qub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("art.v2"));
    writeFile(dir.path(c.picture),
              encodePng(pngOfRows({"rg", "gr"}, colourOf)));
    expectConverted(runTavrick({"--frames", "1x1", c.picture}, dir));
    EXPECT_EQ(readFile(dir.path(c.firstFrame)), spriteOfRows({"1"}));
  }
}

TEST(TavrickSheet, SheetsThatGiveNoFrameAreRefused) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> rows;
    std::vector<std::string> about;
  } cases[] = {
      {"frames wider than a sprite",
       {"--frames", "1024x8"},
       sheetRows,
       {"1024x8 frames: ", "1,020"}},
      {"frames higher than a sprite",
       {"--frames", "8x256"},
       sheetRows,
       {"8x256 frames: ", "255 high"}},
      {"no whole frame in the sheet",
       {"--frames", "20x20"},
       sheetRows,
       {"explode.png: ", "20x20"}},
      {"every frame transparent",
       {"--frames", "1x1"},
       {"...", "..."},
       {"explode.png: ", "1x1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir.path("explode.png"), encodePng(pngOfRows(c.rows, colourOf)));
    writeFile(dir.path("explode.qpl"), "old palette");
    expectRefused(runTavrick(withOptions(c.options, "explode.png"), dir),
                  c.about);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"explode.png", "explode.qpl"}));
    EXPECT_EQ(readFile(dir.path("explode.qpl")), "old palette");
  }
}

TEST(TavrickSheet, GridOptionsThatDoNotParseAreUsageErrors) {
  const struct {
    std::vector<std::string> options;
    std::string problem;
  } cases[] = {
      {{"--frames", "16"}, "--frames 16: "},
      {{"--frames", "0x16"}, "--frames 0x16: "},
      {{"--frames", "16x-2"}, "--frames 16x-2: "},
      {{"--frames", "16x16", "--margin", "x"}, "--margin x: "},
      {{"--margin", "2"}, "--margin and --spacing need --frames"},
  };
  ScratchDir empty;
  const RunResult noPicture = runTavrick({"--frames", "16x16"}, empty);
  EXPECT_EQ(noPicture.status, 2);
  EXPECT_EQ(noPicture.err,
            "tavrick: no picture named (try 'tavrick --help')\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ScratchDir dir;
    writeFile(dir.path("explode.png"),
              encodePng(pngOfRows(sheetRows, colourOf)));
    expectUsageError(runTavrick(withOptions(c.options, "explode.png"), dir),
                     c.problem);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"explode.png"});
  }
}

// The cut itself, in process, on sheets laid out edge to edge and with
// gaps.
TEST(TavrickSheet, CellsLieWhereMarginAndSpacingPutThem) {
  image::IndexedPicture sheet;
  sheet.width = 10;
  sheet.height = 4;
  sheet.indices.assign(40, 1);
  const struct {
    tavrick::frameGrid grid;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    std::uint64_t cutByEdge;
  } cases[] = {
      {{5, 4, 0, 0}, {{0, 0}, {5, 0}}, 0},
      {{3, 2, 0, 0}, {{0, 0}, {3, 0}, {6, 0}, {0, 2}, {3, 2}, {6, 2}}, 2},
      {{3, 3, 1, 1}, {{1, 1}, {5, 1}}, 1},
      {{10, 4, 1, 0}, {}, 1},
      {{2, 2, 10, 0}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.grid.width) + "x" +
                 std::to_string(c.grid.height) + " margin " +
                 std::to_string(c.grid.margin) + " spacing " +
                 std::to_string(c.grid.spacing));
    const tavrick::sheetCut cut = tavrick::cutSheet(sheet, c.grid);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    for (const tavrick::cell& at : cut.frames) cells.emplace_back(at.x, at.y);
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(cut.cutByEdge, c.cutByEdge);
  }
}

}  // namespace
