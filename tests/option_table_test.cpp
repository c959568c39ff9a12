// The option table's products: the help lines a person reads, the getopt
// letters, and the roff of the manual page.
#include "option_table.h"

#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

// The codes run on from tool::firstToolOption without a gap. The table continues the run with
// nearestCode + 1 and + 2, so a constant added here must not take a number already used there.
constexpr int paletteCode = tool::firstToolOption;
constexpr int nearestCode = tool::firstToolOption + 1;

// Each entry brings a case the tests look for: a two-line text, a name too wide for the help
// column, a hidden entry and one with a letter. Tests index the getopt array by position, so the
// order counts.
constexpr tool::OptionEntry table[] = {
    {"palette", 0, required_argument, "FILE",
     "map onto this palette\n(any format)", paletteCode,
     tool::Completes::palette},
    {"nearest", 0, no_argument, nullptr, "take the nearest entry", nearestCode},
    {"convert-palette", 0, required_argument, "IN OUT", "convert a palette",
     nearestCode + 1},
    {"generate", 0, required_argument, "WHAT", "hidden", nearestCode + 2,
     tool::Completes::nothing, true},
    {"help", 'h', no_argument, nullptr, "show this text", tool::helpOption},
};

TEST(OptionTable, HelpLinesAlignAtTheColumnAndLongNamesTakeTheirOwnLine) {
  // "  --palette FILE" is 16 characters and is padded to 20, while "  --convert-palette IN OUT" is
  // 26, so its text moves to the next line, indented by 20.
  EXPECT_EQ(tool::optionHelp(table, 20),
            "  --palette FILE    map onto this palette\n"
            "                    (any format)\n"
            "  --nearest         take the nearest entry\n"
            "  --convert-palette IN OUT\n"
            "                    convert a palette\n"
            "  -h, --help        show this text\n");
}

TEST(OptionTable, GetoptGetsEveryEntryHiddenOnesTooAndTheLettersWithValues) {
  const auto options = tool::getoptOptions(table);
  // The extra element is the terminator with a null name, by which getopt_long finds the end of
  // the array.
  ASSERT_EQ(options.size(), std::size(table) + 1);
  EXPECT_STREQ(options[3].name, "generate");
  EXPECT_EQ(options[0].has_arg, required_argument);
  EXPECT_EQ(options.back().name, nullptr);
  // The leading colon makes getopt report a missing value as ':' instead of '?'. Entries without a
  // letter add nothing here.
  EXPECT_EQ(tool::getoptLetters(table), ":h");
  constexpr tool::OptionEntry withValue[] = {
      {"output", 'o', required_argument, "FILE", "write here", 'o'}};
  EXPECT_EQ(tool::getoptLetters(withValue), ":o:");
}

TEST(OptionTable, ManualOptionsEscapeHyphensAndLeaveHiddenOnesOut) {
  const std::string roff = tool::manOptions(table);
  // With start position 0, rfind can match only at the very beginning, so this checks a prefix.
  EXPECT_EQ(roff.rfind(".SH OPTIONS\n", 0), 0u);
  EXPECT_NE(roff.find(".TP\n\\fB\\-\\-palette\\fR \\fIFILE\\fR\n"
                      "map onto this palette\n(any format)\n"),
            std::string::npos);
  EXPECT_NE(roff.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"), std::string::npos);
  EXPECT_EQ(roff.find("generate"), std::string::npos);
}

TEST(OptionTable, RoffEscapeKeepsRequestsAndEscapesOutOfTheText) {
  // A dot or apostrophe starts a request at the beginning of a roff line. The zero-width \& in
  // front prevents that, and \e prints a backslash.
  const struct {
    const char* text;
    const char* roff;
  } cases[] = {
      {"a-b", "a\\-b"},
      {".qpl files", "\\&.qpl files"},
      {"'quoted'", "\\&'quoted'"},
      {"C:\\game", "C:\\egame"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool::roffEscape(c.text), c.roff) << c.text;
}

TEST(OptionTable, CompletionOffersTheValueKindAndNoHiddenOption) {
  tool::CompletionShape shape;
  shape.tool = "tavrick";
  shape.operands = tool::Completes::picture;
  shape.paletteExtensions = "qpl|gpl";
  const std::string script = tool::bashCompletion(table, shape);
  EXPECT_NE(script.find("--palette)\n      _filedir '@(qpl|gpl)'"),
            std::string::npos);
  EXPECT_NE(script.find("_filedir '@(pcx|png)'"), std::string::npos);
  EXPECT_NE(script.find(
                "compgen -W '--palette --nearest --convert-palette -h --help'"),
            std::string::npos);
  // The closing parenthesis makes this look for a case branch. The word list above already ends
  // its quote after --help, so the hidden name cannot be in it either.
  EXPECT_EQ(script.find("--generate)"), std::string::npos);
  EXPECT_NE(script.find("complete -F _tavrick tavrick\n"), std::string::npos);
}

}  // namespace
