// SPDX-License-Identifier: GPL-3.0-or-later
// Which stretches of a line the colour rules mark: keys anywhere in the line, compared with
// regard to case over at most six characters, later rules winning, default red.
#include <gtest/gtest.h>

#include "core/app_error.h"
#include "widgets/color_rules.h"

// Readable spans in failure messages.
void PrintTo(const TColorSpan& s, std::ostream* os) {
  *os << "{" << s.Start << ", " << s.Length << ", " << s.Color.name().toStdString() << "}";
}

namespace {

// Checks the colour rules on plain strings, without a widget. Tests build a TDrawRules from
// "key;colour" entries, ask Spans() for a line and compare the whole vector, so order, gaps and
// joined neighbours count as much as the colours. Others parse single entries, use the
// collection's own calls, or lay one list of spans over another. Expected spans are {start,
// length, colour}, sorted and without overlap.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kPurple(128, 0, 128);

// The console's four rules for a server called "Brindle Arena".
TDrawRules ConsoleRules() {
  TDrawRules rules;
  // One rule per entry, in order of precedence: the last one wins an overlap.
  for (const char* entry : {"<Brindle Arena>;red", "Sys:;blue", "L ;green", "SB:;purple"}) {
    TColorRule& r = rules.Add();
    // Add() gives this type by default, which TheCollection checks; Rules() below relies on that.
    r.KeyDrawingType = dtBeginLineEnd;
    r.KeyLineEndLst.append(QString::fromLatin1(entry));
  }
  return rules;
}

// Makes one rule of each entry, so an entry's place in the list decides which wins.
TDrawRules Rules(std::initializer_list<const char*> entries) {
  TDrawRules rules;
  for (const char* e : entries) rules.Add().KeyLineEndLst.append(QString::fromLatin1(e));
  return rules;
}

struct TSpanCase {
  const char* What;
  TDrawRules Rules;
  const char* Line;
  std::vector<TColorSpan> Expected;
};

TEST(TDrawRulesTest, MarksFromTheKeyToTheEndOfTheLine) {
  // A span runs from the first place where the key is found to the end of the line. "xL L y" has
  // "L " at 1 and at 3, and the first gives {1, 5}. Of "<Brindle Arena>" only "<Brind" is
  // compared, so "<Brindle Hall>" matches, while "<Brin>" differs at its sixth character.
  const TSpanCase cases[] = {
      {"log line", ConsoleRules(), "L 12/22/2026 - 02:20:51: map de_dust", {{0, 36, kGreen}}},
      {"key in mid-line", ConsoleRules(), "player said L hello", {{12, 7, kGreen}}},
      {"lower-case letter is no key", ConsoleRules(), "player said l hello", {}},
      {"system line", ConsoleRules(), "Sys: server restarted", {{0, 21, kBlue}}},
      {"status-bar line", ConsoleRules(), "SB: 12 players", {{0, 14, kPurple}}},
      {"server name", ConsoleRules(), "<Brindle Arena> welcome", {{0, 23, kRed}}},
      {"first occurrence counts", ConsoleRules(), "xL L y", {{1, 5, kGreen}}},
      {"no key", ConsoleRules(), "Player joined", {}},
      {"empty line", ConsoleRules(), "", {}},
      {"key case matters", ConsoleRules(), "sys: nothing", {}},
      // Keys are compared over their first six characters: "<Brind".
      {"six-character key", ConsoleRules(), "say <Brindle Hall>", {{4, 14, kRed}}},
      {"six characters are enough", ConsoleRules(), "<Brind", {{0, 6, kRed}}},
      {"five are not", ConsoleRules(), "<Brin>", {}},
      {"six-character key", Rules({"<LongServerName>;red"}), "x <LongS", {{2, 6, kRed}}},
      {"six-character key", Rules({"<LongServerName>;red"}), "x <Long", {}},
  };
  for (const TSpanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.What << ": " << c.Line);
    // Mismatches are printed through PrintTo() above, which gtest finds because it stands in the
    // namespace of TColorSpan.
    EXPECT_EQ(c.Rules.Spans(QString::fromLatin1(c.Line)), c.Expected);
  }
}

TEST(TDrawRulesTest, TheRuleAddedLaterWinsWhereSpansOverlap) {
  // Each key claims everything up to the end of the line, and later rules cut into earlier ones.
  // In "-a-b-c-" red claims 1 to 7, blue takes 3 to 7 and green 5 to 7, leaving two characters
  // each. In "-c-b-a-" green comes last in the list but first in the line, so it covers all the
  // others.
  const TSpanCase cases[] = {
      {"later key later in the line", ConsoleRules(), "Sys: L up", {{0, 5, kBlue}, {5, 4, kGreen}}},
      {"later key earlier in the line",
       Rules({"L ;green", "Sys:;blue"}),
       "Sys: L up",
       {{0, 9, kBlue}}},
      {"earlier key inside the later span",
       Rules({"Sys:;blue", "L ;green"}),
       "L Sys: up",
       {{0, 9, kGreen}}},
      {"three rules", Rules({"a;red", "b;blue", "c;green"}), "-c-b-a-", {{1, 6, kGreen}}},
      {"three rules",
       Rules({"a;red", "b;blue", "c;green"}),
       "-a-b-c-",
       {{1, 2, kRed}, {3, 2, kBlue}, {5, 2, kGreen}}},
      {"a second set of equal rules",
       Rules({"Sys:;blue", "L ;green", "Sys:;blue", "L ;green"}),
       "Sys: L up",
       {{0, 5, kBlue}, {5, 4, kGreen}}},
  };
  for (const TSpanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.What << ": " << c.Line);
    EXPECT_EQ(c.Rules.Spans(QString::fromLatin1(c.Line)), c.Expected);
  }
}

TEST(TDrawRulesTest, EntriesNameTheirColourOrTakeTheDefault) {
  // The entry is split at its first ";". For "a;b;blue" the colour name is therefore "b;blue",
  // which is unknown, and the default passed in is used.
  const struct {
    const char* Entry;
    const char* Key;
    QColor Color;
  } cases[] = {
      {"Sys:;blue", "Sys:", kBlue},
      {"SB:;  PuRpLe ", "SB:", kPurple},  // blanks trimmed, any case
      {"Sys:", "Sys:", kRed},             // no ";": all key, the default colour
      {"Sys:;grey", "Sys:", kRed},        // no basic colour name
      {"a;b;blue", "a", kRed},            // the colour is everything after the first ";"
      {"<Brindle Arena>;red", "<Brind", kRed},
      {";blue", "", kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    const TRuleEntry e = ParseRuleEntry(QString::fromLatin1(c.Entry), kRed);
    EXPECT_EQ(e.Key, QString::fromLatin1(c.Key));
    EXPECT_EQ(e.Color.rgb(), c.Color.rgb());
  }
  // The rule's own default colour is the one taken.
  TDrawRules rules = Rules({"Sys:"});
  EXPECT_EQ(rules.Spans("Sys: up"), (std::vector<TColorSpan>{{0, 7, kRed}}));
  // Only the default changes, not the entry, and the next call already gives blue: the colour is
  // not fixed when the entry is added.
  rules[0].DefKeyColor = kBlue;
  EXPECT_EQ(rules.Spans("Sys: up"), (std::vector<TColorSpan>{{0, 7, kBlue}}));
}

TEST(TDrawRulesTest, RulesThatMarkNothing) {
  TDrawRules rules = Rules({";blue", "Sys:;blue"});
  EXPECT_EQ(rules.Spans("Sys: x"), (std::vector<TColorSpan>{{0, 6, kBlue}}));
  // QString finds an empty string at 0 in any line, so a plain search would colour every line
  // blue.
  EXPECT_TRUE(rules.Spans("no key here").empty());  // an empty key marks nothing
  // Index 1 is the "Sys:" rule; what remains is the rule with the empty key.
  rules[1].Enabled = false;
  EXPECT_TRUE(rules.Spans("Sys: x").empty());
}

TEST(TDrawRulesTest, TheCollection) {
  TDrawRules rules;
  EXPECT_EQ(rules.Count(), 0);
  // This reference is last used before the second Add(), so the test does not depend on it staying
  // valid when the list grows.
  TColorRule& first = rules.Add();
  EXPECT_EQ(first.KeyDrawingType, dtBeginLineEnd);
  EXPECT_EQ(first.ZOrder, 0);
  // Off by default, yet keys are still matched by case: "sys: nothing" gets no span from rules
  // that leave this as it is.
  EXPECT_FALSE(first.KeyCase);
  EXPECT_TRUE(first.Enabled);
  EXPECT_FALSE(first.PartWord);
  EXPECT_EQ(first.DefKeyColor.rgb(), kRed.rgb());
  first.KeyLineEndLst.append("Sys:;blue");
  rules.Add();
  EXPECT_EQ(rules.Count(), 2);
  // as_const picks the const operator[]; the one for changeable rules is tried after Clear(). Both
  // must throw on a bad index.
  EXPECT_EQ(std::as_const(rules)[0].KeyLineEndLst, QStringList{"Sys:;blue"});
  try {
    (void)std::as_const(rules)[2];
    ADD_FAILURE() << "no error for index 2";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  rules.Clear();
  EXPECT_EQ(rules.Count(), 0);
  EXPECT_THROW((void)rules[0], EListError);
}

TEST(TDrawRulesTest, ColoursLaidOverTheRulesWinWhereTheyOverlap) {
  const QColor kOrange(255, 128, 0);
  // Above replaces what lies under it and also fills gaps. Orange {1, 6} covers 1 to 7, so blue
  // {0, 3} keeps {0, 1}, green {5, 4} keeps {7, 2}, and the gap from 3 to 5 turns orange. A span
  // covered in its middle splits in two, and touching spans of one colour become one.
  const struct {
    const char* What;
    std::vector<TColorSpan> Below, Above, Expected;
  } cases[] = {
      {"nothing above", {{0, 9, kBlue}}, {}, {{0, 9, kBlue}}},
      {"nothing below", {}, {{2, 3, kOrange}}, {{2, 3, kOrange}}},
      {"tail of one span", {{0, 9, kBlue}}, {{4, 5, kOrange}}, {{0, 4, kBlue}, {4, 5, kOrange}}},
      {"inside one span",
       {{0, 9, kBlue}},
       {{2, 2, kOrange}},
       {{0, 2, kBlue}, {2, 2, kOrange}, {4, 5, kBlue}}},
      {"across two spans and a gap",
       {{0, 3, kBlue}, {5, 4, kGreen}},
       {{1, 6, kOrange}},
       {{0, 1, kBlue}, {1, 6, kOrange}, {7, 2, kGreen}}},
      {"covering all", {{2, 3, kBlue}}, {{0, 9, kOrange}}, {{0, 9, kOrange}}},
      {"same colour joins", {{0, 4, kOrange}}, {{4, 2, kOrange}}, {{0, 6, kOrange}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(LayOver(c.Below, c.Above), c.Expected);
  }
}

}  // namespace
