// SPDX-License-Identifier: GPL-3.0-or-later
// The log's own view on a real, shown widget: selection with mouse and keys and the copy of
// it, typing into a line and saving the log as it stands, following the end and the "new
// lines" mark, painting only what changed, a hidden log that stores without painting, and
// colours laid over the rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <functional>
#include <vector>

#include "widget_images.h"
#include "widgets/color_memo.h"

namespace {

class TLogViewTest : public testing::Test {
 protected:
  void SetUp() override {
    Memo.resize(500, 300);
    Memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Memo));
  }

  void Append(int count, const QString& prefix = "line ") {
    for (int i = 0; i < count; ++i) Memo.AppendLine(prefix + QString::number(Next++));
    Memo.FlushPending();
  }

  QByteArray Saved() {
    const QString path = Dir.filePath("saved.log");
    Memo.SaveToFile(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QPoint At(int row, int x) const { return QPoint(x, Memo.RowRect(row).center().y()); }

  QTemporaryDir Dir;
  TColorMemo Memo;
  int Next = 0;
};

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

TEST_F(TLogViewTest, TypedTextIsSavedWithTheLogAsItStands) {
  Memo.AppendBytes(QByteArrayView("caf\xE9 \x01\xFF", 7));
  Memo.AppendLine("L two");
  Memo.AppendLine("three");
  Memo.FlushPending();
  QWidget* vp = Memo.viewport();
  Memo.SetCaret(1, 2);
  QTest::keyClicks(vp, "XY");
  QTest::keyClick(vp, Qt::Key_Backspace);
  Memo.InsertText(QString(QChar(0xE9)) + "\r\nnot a second line");
  Memo.SetCaret(2, 0);
  QTest::keyClick(vp, Qt::Key_Delete);
  QTest::keyClick(vp, Qt::Key_Return);  // lines stay the lines received
  EXPECT_EQ(Memo.LineCount(), 3);
  // Lines arriving after an edit go on at the end; the edit stays.
  Memo.AppendLine("four");
  Memo.FlushPending();
  EXPECT_EQ(Saved(), QByteArray("caf\xE9 \x01\xFF\r\nL X\xE9two\r\nhree\r\nfour\r\n"));
  EXPECT_EQ(Memo.Store().Received(1), QByteArrayView("L two"));

  // A selection within one line is replaced by what is typed.
  Memo.SetCaret(3, 0);
  Memo.SetCaret(3, 3, true);
  QTest::keyClicks(vp, "F");
  EXPECT_EQ(Memo.Line(3), "Fr");

  Memo.ClearText();
  EXPECT_EQ(Saved(), QByteArray());
  Memo.AppendLine("after the clear");
  EXPECT_EQ(Saved(), QByteArray("after the clear\r\n"));
}

TEST_F(TLogViewTest, ASaveKeepsTheFilesPermissionsAndLeavesNothingBeside) {
  Append(3);
  const QString fresh = Dir.filePath("fresh.log");
  Memo.SaveToFile(fresh);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

  const QString kept = Dir.filePath("kept.log");
  {
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
  Memo.SaveToFile(kept);
  ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(QFileInfo(kept).size(), QFileInfo(fresh).size());
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), (QStringList{"fresh.log", "kept.log"}));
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
