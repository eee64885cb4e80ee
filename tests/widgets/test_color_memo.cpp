// SPDX-License-Identifier: GPL-3.0-or-later
// The colour log on a real, shown widget: lines stored and shown in batches, the colours
// the rules give the lines (as drawn and as painted), the view following the end, clearing,
// and saving to a file.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_error.h"
#include "widget_images.h"
#include "widgets/color_memo.h"

namespace {

// Drives a shown TColorMemo through its public calls and through simulated keys, scrolling and a
// right click. Appended lines wait in a pending batch first, and Show() waits until that batch is
// in and then grabs the widget. The spans the memo reports for a line are compared with a table of
// expected ranges, and one test looks at the painted pixels as well. A grab comes before each span
// check, so the lines have been painted by then.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kPurple(128, 0, 128);

// Start counts characters from the beginning of the line: {12, 7} on "player said L hello" runs
// from the "L" to the end at 19.
struct TRange {
  int Start;
  int Length;
  QColor Color;
};

// The colours one line is drawn in, as (start, length, colour).
std::vector<TRange> Formats(const TColorMemo& memo, int line) {
  std::vector<TRange> out;
  for (const TColorSpan& s : memo.LineSpans(line)) out.push_back({s.Start, s.Length, s.Color});
  return out;
}

// Refers to the memo and copies nothing, so text() gives the line as it is at the time of the
// call, also after an edit. It must not outlive the memo.
struct TLineRef {
  const TColorMemo& Memo;
  int N;
  QString text() const { return Memo.Line(N); }
};

void ExpectFormats(const TLineRef& b, const std::vector<TRange>& expected) {
  SCOPED_TRACE(b.text().toStdString());
  const std::vector<TRange> got = Formats(b.Memo, b.N);
  // Stops here on a different count, since the loop below indexes expected by the size of got.
  // ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Start, expected[i].Start) << i;
    EXPECT_EQ(got[i].Length, expected[i].Length) << i;
    // rgb() leaves out alpha and the colour model, which == on QColor would compare too.
    EXPECT_EQ(got[i].Color.rgb(), expected[i].Color.rgb()) << i;
  }
}

// gtest builds a new fixture for each test, so no lines, rules or caret position carry over.
class TColorMemoTest : public testing::Test {
 protected:
  void SetUp() override {
    Memo.resize(600, 400);
    Memo.show();
    // A fatal failure in SetUp() keeps gtest from running the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Memo));
  }

  // The order matters, as a later rule wins where two overlap. The rules are added to those
  // already there; a second call does not replace the first set.
  void InstallConsoleRules(const QString& serverName = "Brindle Arena") {
    Memo.AddLineEndRule("<" + serverName + ">;red");
    Memo.AddLineEndRule("Sys:;blue");
    Memo.AddLineEndRule("L ;green");
    Memo.AddLineEndRule("SB:;purple");
  }

  void Append(const QStringList& lines) {
    for (const QString& l : lines) Memo.AppendLine(l);
  }

  // Waits for the batch to go in, then paints the view as the screen would.
  void Show() {
    // Waits for the memo to insert the batch by itself, where FlushPending() would force it.
    ASSERT_TRUE(WaitFor([&] { return Memo.PendingCount() == 0; }));
    Memo.grab();
  }

  TLineRef Line(int n) const { return {Memo, n}; }
  // The text the view shows, lines joined by "\n".
  QString ShownText() const {
    QStringList shown;
    // Goes by the shown count, so pending lines are left out, unlike in Lines().
    for (int n = 0; n < Memo.ShownLineCount(); ++n) shown << Memo.Line(n);
    return shown.join('\n');
  }

  TColorMemo Memo;
};

TEST_F(TColorMemoTest, IsAnEditableLogWithoutUndoOrWrap) {
  EXPECT_EQ(Memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // The operator types into it.
  Append({"L first"});
  Show();
  Memo.MoveCaretToEnd();
  QTest::keyClicks(Memo.viewport(), " typed");
  EXPECT_EQ(Memo.Lines(), QStringList{"L first typed"});
  // Nothing to undo: the typing stays.
  QTest::keyClick(Memo.viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Memo.Lines(), QStringList{"L first typed"});
  // No wrap: a line far wider than the view stays one line, reached by the scroll bar.
  Append({QString(2000, 'w')});
  Show();
  EXPECT_EQ(Memo.ShownLineCount(), 2);
  EXPECT_GT(Memo.horizontalScrollBar()->maximum(), Memo.viewport()->width());
}

TEST_F(TColorMemoTest, LineCountCountsLinesNotYetInserted) {
  EXPECT_EQ(Memo.LineCount(), 0);  // an empty log holds no line
  // The checks up to the wait run before the event loop can insert the batch. LineCount() is shown
  // plus pending: 0 + 3 here, 3 + 3 after the second batch.
  Append({"one", "two", "three"});
  EXPECT_EQ(Memo.LineCount(), 3);
  EXPECT_EQ(Memo.PendingCount(), 3);
  EXPECT_EQ(Memo.ShownLineCount(), 0);
  EXPECT_EQ(Memo.Lines(), (QStringList{"one", "two", "three"}));

  ASSERT_TRUE(WaitFor([&] { return Memo.PendingCount() == 0; }));
  EXPECT_EQ(Memo.ShownLineCount(), 3);
  EXPECT_EQ(Memo.LineCount(), 3);

  Append({"four", "", "six"});
  EXPECT_EQ(Memo.LineCount(), 6);
  EXPECT_EQ(Memo.Lines(), (QStringList{"one", "two", "three", "four", "", "six"}));
  // Inserts at once, so the checks below need no wait.
  Memo.FlushPending();
  EXPECT_EQ(Memo.PendingCount(), 0);
  EXPECT_EQ(ShownText(), "one\ntwo\nthree\nfour\n\nsix");
  EXPECT_EQ(Memo.LineCount(), 6);
}

TEST_F(TColorMemoTest, LineBreaksInsideAnAppendedLineStartNewLines) {
  // "\r\n" is one break, while a lone "\r" or "\n" is one each: three breaks, four lines. The
  // count is already right before the flush.
  Memo.AppendLine("a\r\nb\rc\nd");
  EXPECT_EQ(Memo.LineCount(), 4);
  Memo.FlushPending();
  EXPECT_EQ(Memo.Lines(), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(Memo.LineCount(), 4);
}

TEST_F(TColorMemoTest, TheRulesColourTheLines) {
  InstallConsoleRules();
  // The log starts empty, so row i of the table becomes line i. In "Sys: L up" the blue span would
  // cover 0 to 9, but the later "L " rule takes 5 to 9 and leaves blue {0, 5}.
  const struct {
    const char* Line;
    std::vector<TRange> Expected;
  } cases[] = {
      {"<Brindle Arena> welcome", {{0, 23, kRed}}},
      {"Sys: server restarted", {{0, 21, kBlue}}},
      {"L 12/22/2026 - 02:20:51: map de_dust", {{0, 36, kGreen}}},
      {"SB: 12 players", {{0, 14, kPurple}}},
      {"player said L hello", {{12, 7, kGreen}}},      // "L " in mid-line
      {"player said l hello", {}},                     // not with a lower-case letter
      {"say <Brindle Hall>", {{4, 14, kRed}}},         // six characters: "<Brind"
      {"Sys: L up", {{0, 5, kBlue}, {5, 4, kGreen}}},  // the later rule wins
      {"Player joined", {}},
  };
  for (const auto& c : cases) Memo.AppendLine(QString::fromLatin1(c.Line));
  Show();
  for (int i = 0; i < int(std::size(cases)); ++i) ExpectFormats(Line(i), cases[i].Expected);
}

TEST_F(TColorMemoTest, TheColoursArePainted) {
  // Fixed black on white, so the pixel tests below do not depend on the platform's theme.
  Memo.setStyleSheet("TColorMemo { background: white; color: black; }");
  QFont f = Memo.font();
  f.setPixelSize(16);
  f.setBold(true);
  Memo.setFont(f);
  Memo.SetCaretWidth(0);  // the text cursor is no text
  InstallConsoleRules();
  Append({"Sys: the server restarts now", "plain words without any key", "SB: 12 players on"});
  Show();
  // Only the viewport is grabbed, without frame and scroll bars, to fit the row rectangles used
  // below.
  const QImage img = Memo.viewport()->grab().toImage();
  // Pixels of one shown line that pass pred.
  auto count = [&](int line, auto pred) {
    const QRect r = Memo.RowRect(line);
    int n = 0;
    // Clamped to the image, as a row may reach past its edge.
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
      for (int x = 0; x < img.width(); ++x) n += pred(img.pixelColor(x, y));
    return n;
  };
  // Pure blue passes; purple (128, 0, 128) fails on its red, and the white background on red and
  // green.
  auto blueish = [](const QColor& c) { return c.blue() > 120 && c.red() < 90 && c.green() < 90; };
  auto purplish = [](const QColor& c) {
    return c.red() > 70 && c.blue() > 70 && c.green() < 60 && std::abs(c.red() - c.blue()) < 40;
  };
  // Both conditions are needed: purple is dark enough with a lightness of 64 but has a spread of
  // 128, while white has no spread but is too light.
  auto grey = [](const QColor& c) {
    return c.lightness() < 100 &&
           std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 20;
  };
  EXPECT_GT(count(0, blueish), 30);
  // No grey at all means that no part of the line was left in the font's colour.
  EXPECT_EQ(count(0, grey), 0);
  EXPECT_GT(count(1, grey), 30);  // in the font's colour
  EXPECT_EQ(count(1, blueish), 0);
  EXPECT_EQ(count(1, purplish), 0);
  EXPECT_GT(count(2, purplish), 30);
  EXPECT_EQ(count(2, grey), 0);
}

TEST_F(TColorMemoTest, ARuleWithoutColourNameIsRed) {
  Memo.AddLineEndRule("Sys:");
  Memo.AddLineEndRule("L ;grey");  // not a basic colour name
  Append({"Sys: up", "x L y"});
  Show();
  ExpectFormats(Line(0), {{0, 7, kRed}});
  ExpectFormats(Line(1), {{2, 3, kRed}});
}

TEST_F(TColorMemoTest, RulesTakeEffectWhenAddedAlsoAfterClearing) {
  Append({"Sys: up", "L 01: log", "SB: status"});
  Show();
  for (int i = 0; i < 3; ++i) ExpectFormats(Line(i), {});

  InstallConsoleRules();  // text already there is coloured
  Memo.grab();
  ExpectFormats(Line(0), {{0, 7, kBlue}});
  ExpectFormats(Line(1), {{0, 9, kGreen}});

  Memo.ClearRules();
  Memo.grab();
  for (int i = 0; i < 3; ++i) ExpectFormats(Line(i), {});

  Memo.AddLineEndRule("L ;purple");
  Memo.grab();
  // With only the "L " rule present, the "Sys:" line must lose its blue, which shows that the
  // cleared rules are gone.
  ExpectFormats(Line(0), {});
  ExpectFormats(Line(1), {{0, 9, kPurple}});

  // A second set of the four rules on top: equal colours, the later ones winning.
  InstallConsoleRules();
  // The purple "L " rule is still first in the list. Both later green ones cover the same stretch
  // 0 to 9, so one green span must remain, with no duplicates.
  InstallConsoleRules();
  Memo.grab();
  ExpectFormats(Line(0), {{0, 7, kBlue}});
  ExpectFormats(Line(1), {{0, 9, kGreen}});
  ExpectFormats(Line(2), {{0, 10, kPurple}});
}

TEST_F(TColorMemoTest, ChangingTheCollectionDirectlyRecolours) {
  Append({"Sys: up"});
  Show();
  TColorRule& r = Memo.ColorRules().Add();
  r.KeyLineEndLst.append("Sys:;green");
  // The entry went straight into the collection, so the memo has to be told that its rules
  // changed.
  Memo.RulesChanged();
  Memo.grab();
  ExpectFormats(Line(0), {{0, 7, kGreen}});
}

TEST_F(TColorMemoTest, AnEditedLineIsColouredAnew) {
  InstallConsoleRules();
  Append({"plain", "xx"});
  Show();
  ExpectFormats(Line(1), {});
  // The operator types "L " in front of the second line.
  Memo.SetCaret(1, 0);
  QTest::keyClicks(Memo.viewport(), "L ");
  Memo.grab();
  EXPECT_EQ(Line(1).text(), "L xx");
  // "xx" held no key; only the typed "L " makes one, at 0, so all four characters turn green.
  ExpectFormats(Line(1), {{0, 4, kGreen}});
  ExpectFormats(Line(0), {});
}

TEST_F(TColorMemoTest, LinesComingIntoViewAreColoured) {
  QStringList lines;
  for (int i = 0; i < 5000; ++i) lines << QString("L %1 line").arg(i, 4, 10, QChar('0'));
  Append(lines);
  Show();
  Memo.AddLineEndRule("L ;blue");  // a big log takes the rule at once...
  Memo.verticalScrollBar()->setValue(2500);
  Memo.grab();  // ...and a line is coloured when it is shown
  const TLineRef shown = Line(2500 + 3);
  ExpectFormats(shown, {{0, int(shown.text().size()), kBlue}});
  Memo.verticalScrollBar()->setValue(0);
  Memo.grab();
  ExpectFormats(Line(0), {{0, 11, kBlue}});
}

TEST_F(TColorMemoTest, TheViewFollowsTheEndOnlyWhenItWasThere) {
  QStringList lines;
  for (int i = 0; i < 1000; ++i) lines << QString("line %1").arg(i);
  Append(lines);
  Show();
  QScrollBar* bar = Memo.verticalScrollBar();
  // Without a range to scroll, the checks below would hold whatever the view did.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  const int before = bar->maximum();
  Append({"a", "b", "c"});
  Show();
  // One step of the bar per line: three new lines raise the maximum by three.
  EXPECT_EQ(bar->maximum(), before + 3);
  EXPECT_EQ(bar->value(), bar->maximum());

  // Away from the end, the view must keep its place while the maximum still grows by the two new
  // lines.
  bar->setValue(100);
  Append({"d", "e"});
  Show();
  EXPECT_EQ(bar->maximum(), before + 5);
  EXPECT_EQ(bar->value(), 100);
}

TEST_F(TColorMemoTest, ClearTextRemovesInsertedAndCollectedLines) {
  InstallConsoleRules();
  Append({"Sys: a", "b"});
  Show();
  // Left pending on purpose, so that ClearText() meets both shown and waiting lines.
  Append({"c"});
  Memo.ClearText();
  EXPECT_EQ(Memo.LineCount(), 0);
  EXPECT_TRUE(Memo.Lines().isEmpty());
  EXPECT_EQ(Memo.ShownLineCount(), 0);
  // Nothing comes back later, undo stays off, the rules stay.
  QTest::qWait(3 * TColorMemo::kFlushGapMs);
  EXPECT_EQ(Memo.LineCount(), 0);
  QTest::keyClick(Memo.viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Memo.LineCount(), 0);
  EXPECT_EQ(Memo.ColorRules().Count(), 4);
  Append({"Sys: again"});
  Show();
  EXPECT_EQ(Memo.Lines(), QStringList{"Sys: again"});
  ExpectFormats(Line(0), {{0, 10, kBlue}});
}

TEST_F(TColorMemoTest, SavesEveryLineWithCrLfAsLatin1Bytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("server.log");
  {
    // The block closes this file before the memo writes. Its 5000 bytes are more than the log
    // needs, so any left over would show in the comparison.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));  // replaced, not appended to
  }
  // The blank after \xE9 also ends the hex escape, which would otherwise swallow a following
  // letter from a to f. As Latin-1 the character is one byte, in UTF-8 it would be two.
  Append({"abc", QString::fromLatin1("caf\xE9 au lait"), "", "L done"});
  Show();
  // Still pending when the file is written, and it must be saved all the same.
  Append({"still collected"});
  Memo.SaveToFile(path);

  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The last line ends with CR LF as well, and an empty line is a bare CR LF.
  EXPECT_EQ(f.readAll(), QByteArray("abc\r\ncaf\xE9 au lait\r\n\r\nL done\r\nstill collected\r\n"));
  EXPECT_EQ(Memo.LineCount(), 5);

  // An empty log writes an empty file.
  Memo.ClearText();
  Memo.SaveToFile(path);
  EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(TColorMemoTest, AFileThatCannotBeCreatedIsAnErrorAndTheLogStays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Append({"one", "two"});
  Show();
  Append({"three"});
  const QStringList before = Memo.Lines();
  // Two ways to fail: a folder on the path does not exist, and the path is itself a folder.
  for (const QString& path : {dir.filePath("missing/folder/server.log"), dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    try {
      Memo.SaveToFile(path);
      ADD_FAILURE() << "saved";
    } catch (const EBrindlecastError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + path.toStdString());
    }
    // Holds the pending "three" too, so a failed save loses neither shown nor waiting lines.
    EXPECT_EQ(Memo.Lines(), before);
    EXPECT_EQ(Memo.LineCount(), 3);
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(TColorMemoTest, TheOwnersPopupMenuOpensOnARightClick) {
  QMenu menu;
  menu.addAction("No Text");
  Memo.SetPopupMenu(&menu);
  EXPECT_EQ(Memo.contextMenuPolicy(), Qt::CustomContextMenu);
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                          Memo.viewport()->mapToGlobal(QPoint(20, 20)));
  // sendEvent() delivers at once and does not take the event over, so it can live on the stack.
  QCoreApplication::sendEvent(Memo.viewport(), &click);
  EXPECT_TRUE(WaitFor([&] { return menu.isVisible(); }));
  menu.hide();
  // Detached before the local menu is destroyed, as the memo in the fixture lives longer.
  Memo.SetPopupMenu(nullptr);
  EXPECT_EQ(Memo.contextMenuPolicy(), Qt::DefaultContextMenu);
}

}  // namespace
