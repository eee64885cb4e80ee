// SPDX-License-Identifier: GPL-3.0-or-later
// The log's own view on a real, shown widget: selection with mouse and keys and the copy of
// it, editing and its undo, following the end and the "new lines" mark, painting only what
// changed, a hidden log that stores without painting, and colours laid over the rules.
// Saving from the view is in test_log_save.cpp.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <functional>
#include <vector>

#include "log_view_fixture.h"
#include "widget_images.h"
#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

namespace {

TEST_F(TLogViewTest, SelectsWithTheMouseAndTheKeysAndCopies) {
  Append(5);
  Memo.verticalScrollBar()->setValue(0);
  // A drag from the start of line 1 to past the end of line 3.
  QWidget* vp = Memo.viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, At(1, 1));
  QTest::mouseMove(vp, At(3, vp->width() - 2));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, At(3, vp->width() - 2));
  EXPECT_EQ(Memo.SelectedText(), "line 1\nline 2\nline 3");
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) {
    EXPECT_EQ(clipboard->text(QClipboard::Selection), "line 1\nline 2\nline 3");
  }
  QTest::keyClick(vp, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "line 1\nline 2\nline 3");

  // Keys: from column 2 of line 0, Shift+Down and two Shift+Right.
  struct TKeyCase {
    const char* What;
    TColorMemo::TPos From;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
    QString Selected;
  };
  const TKeyCase cases[] = {
      {"down and right",
       {0, 2},
       {{Qt::Key_Down, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier}},
       "ne 0\nline"},
      {"to the line's end and over the break",
       {2, 5},
       {{Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}},
       "2\n"},
      {"backwards over a break",
       {3, 1},
       {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}},
       "\nl"},
      {"to the end of the log",
       {4, 0},
       {{Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier}},
       "line 4"},
      {"a move without Shift drops it",
       {1, 0},
       {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::NoModifier}},
       ""},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.What);
    Memo.SetCaret(c.From.Row, c.From.Column);
    for (const auto& [key, mods] : c.Keys) QTest::keyClick(vp, key, mods);
    EXPECT_EQ(Memo.SelectedText(), c.Selected);
  }

  QTest::keyClick(vp, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(vp, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "line 0\nline 1\nline 2\nline 3\nline 4");
}

TEST_F(TLogViewTest, EditsAsAPlainTextControlAndUndoesThem) {
  using TPos = TColorMemo::TPos;
  QWidget* vp = Memo.viewport();
  const QStringList received{"alpha", "beta", "gamma"};
  struct TCase {
    const char* What;
    TPos Anchor;
    TPos Caret;
    std::function<void()> Do;
    QStringList Lines;
    TPos After;
  };
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [=] { QTest::keyClick(vp, k, m); };
  };
  const TCase cases[] = {
      {"Enter splits a line",
       {1, 2},
       {1, 2},
       key(Qt::Key_Return),
       {"alpha", "be", "ta", "gamma"},
       {2, 0}},
      {"Backspace at a line's start joins it to the one before",
       {1, 0},
       {1, 0},
       key(Qt::Key_Backspace),
       {"alphabeta", "gamma"},
       {0, 5}},
      {"Delete at a line's end joins the next",
       {0, 5},
       {0, 5},
       key(Qt::Key_Delete),
       {"alphabeta", "gamma"},
       {0, 5}},
      {"a paste inserts all its lines",
       {2, 0},
       {2, 0},
       [&] {
         QGuiApplication::clipboard()->setText("p1\np2");
         QTest::keyClick(vp, Qt::Key_V, Qt::ControlModifier);
       },
       {"alpha", "beta", "p1", "p2gamma"},
       {3, 2}},
      {"a selection over lines is deleted",
       {0, 2},
       {2, 1},
       key(Qt::Key_Delete),
       {"alamma"},
       {0, 2}},
      {"a selection over lines is replaced",
       {2, 1},
       {0, 2},
       [&] { QTest::keyClicks(vp, "XY"); },
       {"alXYamma"},
       {0, 4}},
      {"a cut takes the lines",
       {1, 0},
       {2, 0},
       key(Qt::Key_X, Qt::ControlModifier),
       {"alpha", "gamma"},
       {1, 0}},
      {"Backspace at the start of the log does nothing",
       {0, 0},
       {0, 0},
       key(Qt::Key_Backspace),
       received,
       {0, 0}},
      {"Delete at the end of the log does nothing",
       {2, 5},
       {2, 5},
       key(Qt::Key_Delete),
       received,
       {2, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Memo.ClearText();
    for (const QString& l : received) Memo.AppendLine(l);
    Memo.FlushPending();
    Memo.SetCaret(c.Anchor.Row, c.Anchor.Column);
    Memo.SetCaret(c.Caret.Row, c.Caret.Column, true);
    c.Do();
    EXPECT_EQ(Memo.Lines(), c.Lines);
    EXPECT_EQ(Memo.Caret(), c.After);
    EXPECT_EQ(Memo.CanUndo(), c.Lines != received);  // nothing done is nothing to undo
    // Undo gives the lines as received, Redo the edit again.
    QTest::keyClick(vp, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo.Lines(), received);
    QTest::keyClick(vp, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Memo.Lines(), c.Lines);
    EXPECT_EQ(Memo.Caret(), c.After);
  }

  // Typing into an empty log, and undoing it to nothing: the characters typed in a row are
  // one edit, a paste and a line break each another.
  Memo.ClearText();
  QTest::keyClicks(vp, "hello");
  QGuiApplication::clipboard()->setText("!");
  QTest::keyClick(vp, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(vp, Qt::Key_Return);
  QTest::keyClicks(vp, "x");
  EXPECT_EQ(Memo.Lines(), (QStringList{"hello!", "x"}));
  const QStringList steps[] = {{"hello!", ""}, {"hello!"}, {"hello"}, {}};
  for (const QStringList& lines : steps) {
    QTest::keyClick(vp, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo.Lines(), lines);
  }
  EXPECT_EQ(Memo.LineCount(), 0);
  EXPECT_FALSE(Memo.CanUndo());
}

TEST(TLogKeysTest, TheLogTakesItsOwnKeysAndLeavesTheWindowsShortcuts) {
  QWidget window;
  auto* memo = new TColorMemo(&window);
  window.resize(400, 200);
  memo->resize(400, 200);
  int undos = 0, maps = 0;
  QAction undo("Undo", &window), map("Change Map", &window);
  undo.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Z));
  map.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_M));
  window.addAction(&undo);
  window.addAction(&map);
  QObject::connect(&undo, &QAction::triggered, [&] { ++undos; });
  QObject::connect(&map, &QAction::triggered, [&] { ++maps; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  memo->setFocus();
  QTest::keyClicks(memo->viewport(), "ab");
  QTest::keyClick(memo->viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(memo->Lines().isEmpty());  // the log's own undo
  EXPECT_EQ(undos, 0);
  QTest::keyClick(memo->viewport(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(maps, 1);  // the window's
}

TEST_F(TLogViewTest, EditsStayWhereTheyAreWhileLinesKeepArriving) {
  QWidget* vp = Memo.viewport();
  Append(100);
  ASSERT_TRUE(Memo.AtEnd());
  // At the end: a line typed after the last one; received lines come after it.
  Memo.MoveCaretToEnd();
  QTest::keyClick(vp, Qt::Key_Return);
  QTest::keyClicks(vp, "typed");
  Append(2);
  EXPECT_TRUE(Memo.AtEnd());
  EXPECT_EQ(Memo.LineCount(), 103);
  EXPECT_EQ(Memo.Lines().mid(99), (QStringList{"line 99", "typed", "line 100", "line 101"}));
  EXPECT_EQ(Memo.Caret(), (TColorMemo::TPos{100, 5}));

  // Scrolled up: an edit near the top; the view stays, the new lines are counted.
  Memo.verticalScrollBar()->setValue(0);
  Memo.SetCaret(0, 4);
  QTest::keyClick(vp, Qt::Key_Return);
  Append(3);
  EXPECT_EQ(Memo.FirstRow(), 0);
  EXPECT_EQ(Memo.NewLinesMark()->text(), "3 new lines");
  EXPECT_EQ(Memo.Lines().mid(0, 3), (QStringList{"line", " 0", "line 1"}));
  EXPECT_EQ(Memo.Lines().back(), "line 104");

  // Undone while lines keep coming: each edit is taken back where it was made, the received
  // lines stay in the order they came, and the save says so.
  QTest::keyClick(vp, Qt::Key_Z, Qt::ControlModifier);
  Append(1);
  QTest::keyClick(vp, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(vp, Qt::Key_Z, Qt::ControlModifier);
  QByteArray expected;
  for (int i = 0; i < 106; ++i) expected += "line " + QByteArray::number(i) + "\r\n";
  EXPECT_EQ(Saved(), expected);
  EXPECT_FALSE(Memo.Store().HasEdits());
}

TEST_F(TLogViewTest, LinesInTheSessionFileAreShownSearchedEditedAndSaved) {
  Memo.KeepOldLinesInFile(Dir.filePath("cache"), 0);
  const QString pad(60, '.');
  Append(40000, "L " + pad + " ");  // a few chunks, all but the newest in the file
  EXPECT_LE(Memo.Store().BytesInMemory(), std::int64_t(TLogStore::kChunkBytes));
  EXPECT_GT(Memo.Store().SessionFileBytes(), std::int64_t(TLogStore::kChunkBytes));
  // Shown: the first line, read back from the file.
  Memo.verticalScrollBar()->setValue(0);
  Memo.viewport()->grab();
  EXPECT_EQ(Memo.Line(0), "L " + pad + " 0");
  // Searched, as text and as a pattern.
  Memo.OpenFind();
  Memo.FindBar()->FindEdit->setText(pad + " 1234");
  ASSERT_TRUE(WaitFor([&] { return !Memo.Searching(); }));
  EXPECT_EQ(Memo.Finder().MatchCount(), 11);  // 1234 and 12340..12349
  Memo.FindBar()->RegexCheck->setChecked(true);
  Memo.FindBar()->FindEdit->setText("\\. 1234\\d?$");
  ASSERT_TRUE(WaitFor([&] { return !Memo.Searching(); }));
  EXPECT_EQ(Memo.Finder().MatchCount(), 11);
  Memo.CloseFind();
  // Edited and saved.
  Memo.SetCaret(0, 0);
  QTest::keyClick(Memo.viewport(), Qt::Key_Delete);
  QByteArray expected;
  for (int i = 0; i < 40000; ++i)
    expected += (i ? "L " : " ") + pad.toLatin1() + " " + QByteArray::number(i) + "\r\n";
  EXPECT_EQ(Saved(), expected);
}

TEST_F(TLogViewTest, FollowsTheEndAndMarksNewLinesWhileAway) {
  Append(1000);
  QScrollBar* bar = Memo.verticalScrollBar();
  QToolButton* mark = Memo.NewLinesMark();
  EXPECT_TRUE(Memo.AtEnd());
  Append(3);
  EXPECT_TRUE(Memo.AtEnd());
  EXPECT_FALSE(mark->isVisible());

  bar->setValue(100);
  Settle([&] { return Memo.PaintCount(); });
  const int paints = Memo.PaintCount();
  Append(5);
  EXPECT_EQ(bar->value(), 100);
  ASSERT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->text(), "5 new lines");
  Append(1);
  EXPECT_EQ(mark->text(), "6 new lines");
  // Nothing in sight changed: the lines are not painted.
  Settle([&] { return Memo.PaintCount(); });
  EXPECT_EQ(Memo.PaintCount(), paints);

  QTest::mouseClick(mark, Qt::LeftButton);
  EXPECT_TRUE(Memo.AtEnd());
  EXPECT_FALSE(mark->isVisible());
  EXPECT_EQ(Memo.RowRect(Memo.RowCount() - 1).bottom() < Memo.viewport()->height(), true);

  // Away again with one line; scrolling back to the end by hand takes the mark away too.
  bar->setValue(0);
  Append(1);
  EXPECT_EQ(mark->text(), "1 new line");
  bar->setValue(bar->maximum());
  EXPECT_FALSE(mark->isVisible());
  Append(2);
  EXPECT_TRUE(Memo.AtEnd());
}

TEST_F(TLogViewTest, LinesThatKeepComingAreShownTogetherAndAfterAQuietSpellAtOnce) {
  Append(10);
  QTest::qWait(2 * TColorMemo::kFlushGapMs);
  // After a quiet spell a line is shown at the next turn of the loop.
  Memo.AppendLine("after a quiet spell");
  EXPECT_EQ(Memo.PendingCount(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(Memo.PendingCount(), 0);

  // A steady stream is shown at most once a gap, every line in the end.
  QElapsedTimer clock;
  clock.start();
  int showings = 0;
  std::int64_t shown = Memo.ShownLineCount();
  while (clock.elapsed() < 12 * TColorMemo::kFlushGapMs) {
    Memo.AppendLine("streamed " + QString::number(Next++));
    QTest::qWait(5);
    if (Memo.ShownLineCount() != shown) {
      ++showings;
      shown = Memo.ShownLineCount();
    }
  }
  const qint64 elapsed = clock.elapsed();
  EXPECT_GE(showings, 2);
  EXPECT_LE(showings, elapsed / TColorMemo::kFlushGapMs + 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Memo.PendingCount() == 0; }));
  EXPECT_EQ(Memo.ShownLineCount(), Memo.LineCount());
  EXPECT_EQ(Memo.Line(Memo.LineCount() - 1), "streamed " + QString::number(Next - 1));
}

TEST_F(TLogViewTest, AHiddenLogStoresEveryLineAndPaintsNone) {
  Append(10);
  Settle([&] { return Memo.PaintCount(); });
  Memo.hide();
  const int paints = Memo.PaintCount();
  Append(2000);
  QTest::qWait(3 * TColorMemo::kFlushGapMs);
  EXPECT_EQ(Memo.LineCount(), 2010);
  EXPECT_EQ(Memo.PaintCount(), paints);

  Memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Memo));
  ASSERT_TRUE(WaitFor([&] { return Memo.PaintCount() > paints; }));
  EXPECT_TRUE(Memo.AtEnd());
  EXPECT_EQ(Memo.FirstRow() + Memo.viewport()->height() / Memo.RowHeight(), 2010);
  EXPECT_EQ(Memo.Line(2009), "line 2009");
}

TEST_F(TLogViewTest, AnOverlayOutranksEveryRule) {
  Memo.AddLineEndRule("Sys:;blue");
  Memo.AddLineEndRule("L ;green");
  const QColor orange(255, 128, 0);
  // Lines holding "alert" are marked from the word on, over any rule.
  Memo.SetLineOverlay([&](const QString& line) -> std::vector<TColorSpan> {
    const qsizetype at = line.indexOf("alert");
    if (at < 0) return {};
    return {{int(at), int(line.size() - at), orange}};
  });
  Memo.AppendLine("Sys: L alert now");
  Memo.AppendLine("Sys: L quiet");
  Memo.FlushPending();
  EXPECT_EQ(Memo.LineSpans(0),
            (std::vector<TColorSpan>{
                {0, 5, QColor(Qt::blue)}, {5, 2, QColor(0, 128, 0)}, {7, 9, orange}}));
  EXPECT_EQ(Memo.LineSpans(1),
            (std::vector<TColorSpan>{{0, 5, QColor(Qt::blue)}, {5, 7, QColor(0, 128, 0)}}));
  Memo.SetLineOverlay({});
  EXPECT_EQ(Memo.LineSpans(0),
            (std::vector<TColorSpan>{{0, 5, QColor(Qt::blue)}, {5, 11, QColor(0, 128, 0)}}));
}

// The rows as the log shows them, each drawn again here from its text and its colours as
// formats of a text layout, the selection laid over them: a line that has one colour from its
// start to its end (drawn with a pen of that colour) looks exactly as one drawn with formats,
// with and without the selection over it.
TEST_F(TLogViewTest, ALineOfOneColourLooksAsOneDrawnWithItsColourAsAFormat) {
  Memo.AddLineEndRule("Sys:;blue");
  Memo.AddLineEndRule("L ;green");
  Memo.AppendLine("L one colour from the start to the end");
  Memo.AppendLine("two colours: Sys: from here on");
  Memo.AppendLine("no colour of a rule at all");
  Memo.FlushPending();
  Memo.SetCaretWidth(0);  // the caret is not drawn here
  struct TCase {
    const char* Name;
    std::function<void()> Select;
  };
  const std::vector<TCase> cases = {
      {"nothing selected", [this] { Memo.ClearSelection(); }},
      {"a selection over every line",
       [this] {
         Memo.SetCaret(0, 4);
         Memo.SetCaret(2, 6, true);
       }},
  };
  const int margin = 3;  // the log's left margin
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Select();
    const QImage shown = Memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TColorMemo::TPos from = std::min(Memo.Caret(), TColorMemo::TPos{0, 4});
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const QRect rect = Memo.RowRect(row);
      QImage drawn(rect.size(), QImage::Format_RGB32);
      drawn.fill(Memo.palette().color(QPalette::Base));
      QPainter p(&drawn);
      p.setPen(Memo.palette().color(QPalette::Text));
      const QString text = Memo.Line(row);
      QTextLayout layout(text, Memo.LineFont());
      QTextOption option;
      option.setWrapMode(QTextOption::NoWrap);
      layout.setTextOption(option);
      QList<QTextLayout::FormatRange> formats;
      for (const TColorSpan& s : Memo.LineSpans(row)) {
        QTextLayout::FormatRange r;
        r.start = s.Start;
        r.length = s.Length;
        r.format.setForeground(s.Color);
        formats.append(r);
      }
      layout.setFormats(formats);
      layout.beginLayout();
      layout.createLine().setLineWidth(1 << 22);
      layout.endLayout();
      QList<QTextLayout::FormatRange> marks;
      if (Memo.HasSelection()) {
        QTextLayout::FormatRange r;
        r.start = row == 0 ? from.Column : 0;
        r.length = (row == 2 ? 6 : int(text.size())) - r.start;
        r.format.setBackground(Memo.palette().brush(QPalette::Highlight));
        r.format.setForeground(Memo.palette().brush(QPalette::HighlightedText));
        marks.append(r);
        if (row < 2) {
          const int x = margin + int(layout.lineAt(0).naturalTextWidth());
          p.fillRect(QRect(x, 0, QFontMetrics(Memo.font()).averageCharWidth(), rect.height()),
                     Memo.palette().brush(QPalette::Highlight));
        }
      }
      layout.draw(&p, QPointF(margin, 0), marks);
      p.end();
      const QImage row0 = shown.copy(rect);
      long long differing = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) differing += row0.pixel(x, y) != drawn.pixel(x, y);
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
