// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder expansion and the cutting of script files into commands, case by case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "macros/macro_text.h"

namespace {
using ::testing::ElementsAreArray;

// Puts tables of texts through the macro text functions and compares the results, without a store,
// a window or a daemon. Row supplies a selected row with fixed middle columns, such as ping 50, so
// that a case varies only the name and the last column. Each table entry carries a description,
// which CaseName turns into the test's name and which failure messages show.
TUserInfo Row(std::string name, std::string won = "4711") {
  return TUserInfo{std::move(name), "50", "12", "03:20", "10.0.0.7:27005", "9", std::move(won)};
}

// A test name from a case's description.
template <typename C>
std::string CaseName(const ::testing::TestParamInfo<C>& info) {
  // GoogleTest takes only letters, digits and underscores in these names and wants them unique
  // within a suite: "CR LF" becomes CR_LF, and two descriptions that differ only in punctuation
  // would clash.
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char.
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// An empty row stands for no selected row, which differs from a row with empty columns.
struct TExpandCase {
  const char* what;
  std::string text;
  std::optional<TUserInfo> row;
  std::string expected;
};

void PrintTo(const TExpandCase& c, std::ostream* os) { *os << c.what; }

class ExpandMacroTest : public ::testing::TestWithParam<TExpandCase> {};

TEST_P(ExpandMacroTest, ReplacesPlaceholdersOfTheRow) {
  const TExpandCase& c = GetParam();
  EXPECT_EQ(ExpandMacro(c.text, c.row), c.expected) << c.what;
}

// Placeholders are replaced in the order u, p, f, t, a, i, w, each in the result of the one
// before. A name "%w%" therefore ends as 4711, while a last column "%u%" stays, as its turn has
// passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandMacroTest,
    ::testing::Values(
        TExpandCase{"name and ping", "hi %u%, ping %p%", Row("Player1"), "hi Player1, ping 50"},
        TExpandCase{"no selected row", "hi %u%, ping %p%", std::nullopt, "hi %u%, ping %p%"},
        TExpandCase{"every column", "%u%|%p%|%f%|%t%|%a%|%i%|%w%", Row("P"),
                    "P|50|12|03:20|10.0.0.7:27005|9|4711"},
        TExpandCase{"all occurrences", "%i% and %i%", Row("P"), "9 and 9"},
        TExpandCase{"upper case is no placeholder", "%U% %P% %u%", Row("P"), "%U% %P% P"},
        TExpandCase{"a name holding a later placeholder", "%u%", Row("%w%"), "4711"},
        TExpandCase{"a name holding an earlier placeholder", "%w%", Row("x", "%u%"), "%u%"},
        TExpandCase{"a name holding the ping's placeholder", "%u%", Row("%p%"), "50"},
        TExpandCase{"each column holding the next one's placeholder", "%u%",
                    TUserInfo{"%p%", "%f%", "%t%", "%a%", "%i%", "%w%", "end"}, "end"},
        TExpandCase{"separator and quotes in a name", "kick \"%u%\"", Row("x;quit \"a\""),
                    "kick \"xquit a\""},
        TExpandCase{"line breaks in a name", "say %u%", Row("a\r\nb\nc"), "say abc"},
        TExpandCase{"the operator's own separator stays", "%u%; echo done", Row("P"),
                    "P; echo done"},
        TExpandCase{"empty text", "", Row("P"), ""}),
    CaseName<TExpandCase>);

struct TLinesCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const TLinesCase& c, std::ostream* os) { *os << c.what; }

class ScriptLinesTest : public ::testing::TestWithParam<TLinesCase> {};

TEST_P(ScriptLinesTest, CutsOneCommandPerLine) {
  const TLinesCase& c = GetParam();
  EXPECT_THAT(ScriptLines(c.bytes), ElementsAreArray(c.lines)) << c.what;
}

// A line end closes a line and opens none, so "\r\n" gives one empty line and an empty file none.
// Ctrl+Z keeps the text before it on its line but adds no empty line. The literal after \x1a is
// split because a following "a" would be read as a further hex digit, and the zero byte needs
// explicit lengths.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptLinesTest,
    ::testing::Values(
        TLinesCase{"CR LF", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        TLinesCase{"LF alone", "a\nb\nc\n", {"a", "b", "c"}},
        TLinesCase{"CR alone", "a\rb\rc\r", {"a", "b", "c"}},
        TLinesCase{"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        TLinesCase{"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        TLinesCase{"empty line in between", "a\n\nb", {"a", "", "b"}},
        TLinesCase{"empty CR LF line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        TLinesCase{"no end on the last line", "a\r\nb", {"a", "b"}},
        TLinesCase{"one line end only", "\r\n", {""}}, TLinesCase{"empty file", "", {}},
        TLinesCase{"blanks and comments kept",
                   "  sv_gravity 800 \r\n// note\r\n",
                   {"  sv_gravity 800 ", "// note"}},
        TLinesCase{"Ctrl+Z ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
        TLinesCase{"Ctrl+Z first",
                   std::string("\x1a"
                               "a\r\n"),
                   {}},
        TLinesCase{"Ctrl+Z after a line end", "a\r\n\x1a", {"a"}},
        TLinesCase{"zero bytes are ordinary", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    CaseName<TLinesCase>);

TEST(PlaceholderValueTest, RemovesWhatTheServerConsoleReadsItself) {
  EXPECT_EQ(PlaceholderValue("a;b\"c\rd\ne f"), "abcde f");
  // Percent signs pass through, which is why a placeholder inside a name can still be replaced by
  // a later column.
  EXPECT_EQ(PlaceholderValue("%u% 'x' \\ {y}"), "%u% 'x' \\ {y}");
}

// A doubled "&&" vanishes as well; it does not leave one literal ampersand.
TEST(StripAmpersandsTest, RemovesEveryMark) {
  EXPECT_EQ(StripAmpersands("&a&&b&"), "ab");
  EXPECT_EQ(StripAmpersands("Add Macro"), "Add Macro");
}
}  // namespace
