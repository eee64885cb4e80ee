// SPDX-License-Identifier: GPL-3.0-or-later
// The log as a screen reader reads it through QAccessible: its name and role, the shown
// lines as text, the caret and selection both ways, the text at an offset, and the rows of
// the view (only the matching lines while filtering).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

namespace {

QAccessibleTextInterface* TextOf(TColorMemo& memo) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&memo);
  return a ? a->textInterface() : nullptr;
}

TEST(LogAccessibleTest, ReadsAsNamedTextOfTheShownLines) {
  TColorMemo memo;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&memo);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_EQ(a->text(QAccessible::Name), "Server text");
  EXPECT_TRUE(a->state().multiLine);
  QAccessibleTextInterface* t = a->textInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->characterCount(), 0);
  EXPECT_EQ(t->text(0, 0), "");

  memo.AppendLine("alpha");
  memo.AppendLine("be");
  // Stored, not shown yet: the reader hears of the lines when the view takes them.
  EXPECT_EQ(t->characterCount(), 0);
  memo.FlushPending();
  memo.AppendLine("gamma");
  memo.FlushPending();
  EXPECT_EQ(t->characterCount(), 14);
  EXPECT_EQ(t->text(0, t->characterCount()), "alpha\nbe\ngamma");
  EXPECT_EQ(a->text(QAccessible::Value), "alpha\nbe\ngamma");
  const struct {
    int From, To;
    const char* Text;
  } ranges[] = {{0, 5, "alpha"}, {3, 8, "ha\nbe"}, {6, 14, "be\ngamma"}, {9, 99, "gamma"},
                {13, 14, "a"},   {14, 14, ""},     {-5, 2, "al"}};
  for (const auto& r : ranges) EXPECT_EQ(t->text(r.From, r.To), r.Text) << r.From << ".." << r.To;
}

TEST(LogAccessibleTest, TheLineAtAnOffset) {
  TColorMemo memo;
  for (const char* line : {"alpha", "be", "", "gamma"}) memo.AppendLine(line);
  memo.FlushPending();
  QAccessibleTextInterface* t = TextOf(memo);
  ASSERT_NE(t, nullptr);
  const struct {
    int Offset;
    const char* Line;
    int Start, End;
  } cases[] = {{0, "alpha", 0, 5}, {5, "alpha", 0, 5},    {6, "be", 6, 8},
               {9, "", 9, 9},      {10, "gamma", 10, 15}, {15, "gamma", 10, 15}};
  for (const auto& c : cases) {
    int start = -2, end = -2;
    EXPECT_EQ(t->textAtOffset(c.Offset, QAccessible::LineBoundary, &start, &end), c.Line)
        << c.Offset;
    EXPECT_EQ(start, c.Start) << c.Offset;
    EXPECT_EQ(end, c.End) << c.Offset;
  }
  int start = -2, end = -2;
  EXPECT_EQ(t->textAtOffset(7, QAccessible::WordBoundary, &start, &end), "be");
}

TEST(LogAccessibleTest, CaretAndSelectionBothWays) {
  TColorMemo memo;
  for (const char* line : {"alpha", "be", "gamma"}) memo.AppendLine(line);
  memo.FlushPending();
  QAccessibleTextInterface* t = TextOf(memo);
  ASSERT_NE(t, nullptr);
  // The widget's caret read as an offset.
  memo.SetCaret(1, 1);
  EXPECT_EQ(t->cursorPosition(), 7);
  EXPECT_EQ(t->selectionCount(), 0);
  memo.SetCaret(2, 3, true);
  EXPECT_EQ(t->selectionCount(), 1);
  int start = -1, end = -1;
  t->selection(0, &start, &end);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 12);
  EXPECT_EQ(t->text(start, end), memo.SelectedText());
  // An offset set by the reader moves the widget's caret.
  t->setCursorPosition(3);
  EXPECT_EQ(memo.Caret(), (TColorMemo::TPos{0, 3}));
  EXPECT_FALSE(memo.HasSelection());
  t->setSelection(0, 2, 8);
  EXPECT_EQ(memo.SelectedText(), "pha\nbe");
  t->removeSelection(0);
  EXPECT_FALSE(memo.HasSelection());
}

TEST(LogAccessibleTest, WhileFilteringTheTextIsTheMatchingLines) {
  TColorMemo memo;
  for (const char* line : {"kick one", "say hi", "kick two"}) memo.AppendLine(line);
  memo.FlushPending();
  memo.OpenFind();
  memo.FindBar()->findChild<QLineEdit*>("FindEdit")->setText("kick");
  memo.StartSearch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !memo.Searching(); }, 10000));
  memo.SetFilter(true);
  QAccessibleTextInterface* t = TextOf(memo);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(0, t->characterCount()), "kick one\nkick two");
}

}  // namespace

namespace {

// Where a reader points (the middle of a character's box) gives back that character's offset.
TEST(LogAccessibleTest, CharacterBoxesAndPointsAgree) {
  TColorMemo memo;
  memo.resize(400, 200);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  for (const char* line : {"alpha", "be", "gamma"}) memo.AppendLine(line);
  memo.FlushPending();
  QAccessibleTextInterface* t = TextOf(memo);
  ASSERT_NE(t, nullptr);
  for (const int offset : {0, 1, 4, 6, 7, 9, 12, 13}) {
    const QRect box = t->characterRect(offset);
    EXPECT_GT(box.width(), 0) << offset;
    EXPECT_EQ(t->offsetAtPoint(box.center()), offset) << offset;
  }
  // Later rows lie lower.
  EXPECT_LT(t->characterRect(0).top(), t->characterRect(6).top());
  EXPECT_LT(t->characterRect(6).top(), t->characterRect(9).top());
}

}  // namespace
