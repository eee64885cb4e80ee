// SPDX-License-Identifier: GPL-3.0-or-later
// The brace-group text operations and the integer conversion, as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "link/hlds.h"

using Strings = std::vector<std::string>;

// One "{" anywhere is enough, even as the last character or with nothing closing it; a lone "}"
// does not count.
TEST(MessageSyntax, HasGroup) {
  const struct {
    std::string Text;
    bool Expected;
  } cases[] = {{"{}", true}, {"abc", false},    {"a}b", false},
               {"", false},  {"name {x", true}, {"Bob{", true}};
  for (const auto& c : cases) EXPECT_EQ(THlds::HasGroup(c.Text), c.Expected) << c.Text;
}

// The first and last characters go whatever they are, so "abcd" becomes "bc". Callers must know
// that braces are there. Texts shorter than two characters give an empty result.
TEST(MessageSyntax, StripOuterBraces) {
  const struct {
    std::string Text, Expected;
  } cases[] = {{"{x}", "x"}, {"{}", ""}, {"abcd", "bc"},           {"ab", ""},
               {"a", ""},    {"", ""},   {"{a {b} c}", "a {b} c"}, {"xyz", "y"}};
  for (const auto& c : cases) EXPECT_EQ(THlds::StripOuterBraces(c.Text), c.Expected) << c.Text;
}

TEST(MessageSyntax, FindGroup) {
  const struct {
    std::string Text;
    // For a closed group both are the indexes of its own braces, with nested pairs counted: in "{a
    // {b} c} {d}" the "}" at 5 closes the inner group and the one at 8 the outer. An unclosed
    // group has the text's length as Finish, so Start + 1 to Finish - 1 is the content in both
    // cases.
    std::size_t Start, Finish;
  } cases[] = {
      {"{a {b} c} {d}", 0, 8},
      {"{}", 0, 1},
      {"xx {y}", 3, 5},
      {"}{a}", 1, 3},
      {"{{{}}}", 0, 5},
      // A group never closed runs to the end of the text.
      {"{a {b}", 0, 6},
      {"{", 0, 1},
      {"ab {cd", 3, 6},
      // Without "{" the range is empty and lies behind the text.
      {"abc", 3, 3},
  };
  for (const auto& c : cases) {
    const TGroupRange r = THlds::FindGroup(c.Text);
    EXPECT_EQ(r.Start, c.Start) << c.Text;
    EXPECT_EQ(r.Finish, c.Finish) << c.Text;
  }
}

TEST(MessageSyntax, CopyRange) {
  const struct {
    std::string Text;
    // Both ends are inclusive, so 1..3 copies three characters. To may lie behind the text and is
    // cut to it. With From 0 and To npos, a length taken as To - From + 1 would wrap to 0 and lose
    // the whole text.
    std::size_t From, To;
    std::string Expected;
  } cases[] = {
      {"abcdef", 1, 3, "bcd"}, {"abcdef", 0, 0, "a"}, {"abcdef", 3, 2, ""},
      {"abcdef", 4, 99, "ef"}, {"abcdef", 6, 9, ""},  {"abcdef", 9, 12, ""},
      {"", 0, 0, ""},          {"abc", 0, 2, "abc"},  {"abcdef", 0, std::string::npos, "abcdef"}};
  for (const auto& c : cases)
    EXPECT_EQ(THlds::CopyRange(c.Text, c.From, c.To), c.Expected)
        << c.Text << " " << c.From << ".." << c.To;
}

// Only outermost groups are listed, without their braces; groups nested in them stay as text, and
// whatever stands between groups, such as the "x", is skipped.
TEST(MessageSyntax, ListGroups) {
  const struct {
    std::string Text;
    Strings Expected;
  } cases[] = {
      {"{a 1} {b {c d}} x {}", {"a 1", "b {c d}", ""}},
      {"no groups here", {}},
      {"", {}},
      {"}{x}", {"x"}},
      {"{type UPDATE} {data {{vote 1} {map c1a0}}}", {"type UPDATE", "data {{vote 1} {map c1a0}}"}},
      // An open group takes the rest of the text, so the loop always ends.
      {"{a} {b {c", {"a", "b {c"}},
      {"{", {""}},
  };
  for (const auto& c : cases) {
    // The entry put in beforehand shows that results are appended and the caller's list is not
    // cleared.
    Strings list{"kept"};
    THlds::ListGroups(c.Text, list);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(list, expected) << c.Text;
  }
}

// Runs of separators count as one, and those at either end add no item, yet an empty text gives
// one empty item. With braces on, a group is one item even with spaces inside, and its "}" ends
// the item without a separator: "{a}b c" gives three. A lone "{blue}" keeps its braces.
TEST(MessageSyntax, SplitItems) {
  const struct {
    std::string Text;
    bool Braces;
    Strings Expected;
  } cases[] = {
      {"map1 map2  map3", false, {"map1", "map2", "map3"}},
      {"{red one} blue {} {x}", true, {"red one", "blue", "", "x"}},
      {"blue", true, {"blue"}},
      {"", true, {""}},
      {"", false, {""}},
      {"{blue}", true, {"{blue}"}},
      {"a b ", false, {"a", "b"}},
      {"a b ", true, {"a", "b"}},
      {"  a", false, {"a"}},
      // Without brace handling braces stay inside the items.
      {"{red one} blue", false, {"{red", "one}", "blue"}},
      {"{a}b c", true, {"a", "b", "c"}},
      {"{} {}", true, {"", ""}},
      {"{a}  b", true, {"a", "b"}},
      // An open group takes the rest of the text.
      {"x {y z", true, {"x", "y z"}},
      {"{Red Fox} Owl", true, {"Red Fox", "Owl"}},
  };
  for (const auto& c : cases) {
    Strings list{"kept"};
    THlds::SplitItems(c.Text, " ", c.Braces, list);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(list, expected) << "'" << c.Text << "' braces " << c.Braces;
  }
}

// The separator is matched as a whole, not as a set of characters: in "b,, c" the first ", "
// starts at the second comma, so the first comma stays in the item.
TEST(MessageSyntax, SplitItemsWithLongerSeparator) {
  Strings list;
  THlds::SplitItems("a, b,, c", ", ", false, list);
  EXPECT_EQ(list, (Strings{"a", "b,", "c"}));
}

// Leading spaces, then a sign, then "$" or "0x" for hexadecimal are accepted in that order. The
// range applies to the signed value: 80000000 hexadecimal is 2147483648, which fits only behind a
// minus. Leading zeros do not count towards overflow.
TEST(IntegerConversion, ValidTexts) {
  const struct {
    std::string Text;
    std::int32_t Expected;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {" -5", -5},
      {"   +7", 7},
      {"$FF", 255},
      {"$ff", 255},
      {"0x1f", 31},
      {"0x1F", 31},
      {"-$10", -16},
      {"-0x10", -16},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$7FFFFFFF", INT_MAX},
      {"-$80000000", INT_MIN},
      {"00000000000000000000042", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(THlds::StrToInt(c.Text), c.Expected) << c.Text;
}

// Spaces are allowed in front but not behind, and the prefix "0X" is refused although hexadecimal
// digits may have either case. "$FFFFFFFF" is out of range rather than read as -1.
TEST(IntegerConversion, InvalidTextsNameThemselves) {
  const std::string cases[] = {
      "",    "+",          "-",           "12a",       "a12",       "12 ",
      " ",   "$",          "0x",          "0X1f",      "x1f",       "$G",
      "1.5", "2147483648", "-2147483649", "$80000000", "$FFFFFFFF", "99999999999999999999",
      "+-1", "1-"};
  for (const std::string& text : cases) {
    try {
      THlds::StrToInt(text);
      // Without this a text that converts would pass unnoticed, since the check of the message
      // runs only in the catch.
      ADD_FAILURE() << "'" << text << "' converted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

TEST(LineBreaks, StripLineBreaksRemovesEveryCrAndLf) {
  EXPECT_EQ(THLSock::StripLineBreaks("a\r\nb\n\rc\r"), "abc");
  EXPECT_EQ(THLSock::StripLineBreaks("\r\n\n\r"), "");
  EXPECT_EQ(THLSock::StripLineBreaks("plain"), "plain");
}
