// SPDX-License-Identifier: GPL-3.0-or-later
// Finding in the log: the finder over the line store (case, Latin-1 letters, regular
// expressions, edited lines, lines across chunks), and the find bar on a shown log: "k of
// N", next and previous round the ends, the marks on screen, the filter while lines arrive,
// Esc, and a clear while a search is under way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "widget_images.h"
#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"
#include "widgets/log_finder.h"
#include "widgets/log_store.h"

namespace {

using TFound = std::vector<std::pair<std::int64_t, int>>;

TFound FindAll(const TLogStore& store, const TFindQuery& q) {
  TLogFinder finder(store);
  finder.Start(q);
  while (!finder.Step(store.Count(), QDeadlineTimer(QDeadlineTimer::Forever))) {
  }
  TFound out;
  for (std::int64_t k = 0; k < finder.MatchCount(); ++k)
    out.push_back({finder.Match(k).Line, finder.Match(k).Column});
  return out;
}

TEST(TLogFinderTest, FindsTextAndPatternsInEveryLine) {
  TLogStore store;
  for (const char* l : {"Player joined", "player said hi", "PLAYER left", "caf\xC9 au lait",
                        "no one here", "playerplayer", "L 10:00: \"Bob<7>\" say \"gg\""})
    store.Append(l);
  const struct {
    const char* What;
    const char* Text;  // Latin-1
    bool CaseSensitive;
    bool Regex;
    TFound Expected;
  } cases[] = {
      {"any case", "player", false, false, {{0, 0}, {1, 0}, {2, 0}, {5, 0}, {5, 6}}},
      {"case counts", "Player", true, false, {{0, 0}}},
      {"Latin-1 letters fold", "caf\xE9", false, false, {{3, 0}}},
      {"Latin-1 letters with case", "caf\xE9", true, false, {}},
      {"no match", "nobody", false, false, {}},
      {"rarest byte inside, any case", "AU LAIT", false, false, {{3, 5}}},
      {"one character", "\"", false, false, {{6, 9}, {6, 16}, {6, 22}, {6, 25}}},
      {"regular expression", "^p\\w+ ", false, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"regular expression with case", "^p\\w+ ", true, true, {{1, 0}}},
      {"pattern of a chat line", "\" say \"", false, true, {{6, 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TFindQuery query{QString::fromLatin1(c.Text), c.CaseSensitive, c.Regex};
    EXPECT_EQ(FindAll(store, query), c.Expected);
  }

  TLogFinder bad(store);
  bad.Start({"(unclosed", false, true});
  EXPECT_FALSE(bad.Valid());
  EXPECT_FALSE(bad.Error().isEmpty());
  EXPECT_TRUE(bad.Step(store.Count(), QDeadlineTimer(0)));
  EXPECT_EQ(bad.MatchCount(), 0);
}

TEST(TLogFinderTest, SearchesEditedTextAndLinesOfManyChunks) {
  TLogStore store;
  const int lines = 30000;  // about three chunks
  for (int i = 0; i < lines; ++i)
    store.Append(QByteArray::number(i).rightJustified(6, '0') + " " + QByteArray(30, 'x') +
                 (i % 1000 == 999 ? " needle" : ""));
  store.Edit(5, "000005 a needle typed in");
  store.Edit(999, "000999 taken out");
  TFound expected{{5, 9}};
  for (int i = 1999; i < lines; i += 1000) expected.push_back({i, 38});
  EXPECT_EQ(FindAll(store, {"NEEDLE"}), expected);

  // Lines appended later are taken up where the search left off; an edit after the search
  // is found again.
  TLogFinder finder(store);
  finder.Start({"needle"});
  ASSERT_TRUE(finder.Step(store.Count(), QDeadlineTimer(QDeadlineTimer::Forever)));
  store.Append("needle at the end");
  ASSERT_TRUE(finder.Step(store.Count(), QDeadlineTimer(QDeadlineTimer::Forever)));
  EXPECT_EQ(finder.MatchCount(), std::int64_t(expected.size()) + 1);
  EXPECT_EQ(finder.MatchLines().back(), lines);
  store.Edit(5, "000005 gone");
  finder.LineChanged(5);
  EXPECT_EQ(finder.MatchCount(), std::int64_t(expected.size()));
  EXPECT_EQ(finder.MatchLines().front(), 1999);
}

class TLogFindBarTest : public testing::Test {
 protected:
  void SetUp() override {
    Memo.resize(700, 300);
    Memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Memo));
    Bar = Memo.FindBar();
  }
  void Append(const QStringList& lines) {
    for (const QString& l : lines) Memo.AppendLine(l);
    Memo.FlushPending();
  }
  void WaitForSearch() {
    ASSERT_TRUE(WaitFor([&] { return !Memo.Searching(); }));
  }
  QString Status() const { return Bar->StatusLabel->text(); }
  QString Selected() const { return Memo.SelectedText(); }

  TColorMemo Memo;
  TLogFindBar* Bar = nullptr;
};

TEST_F(TLogFindBarTest, FindsNextAndPreviousRoundTheEnds) {
  Append({"Sys: map de_dust", "Bob joined", "L bob said hi", "Alice joined", "BOB left"});
  Memo.setFocus();
  QTest::keyClick(Memo.viewport(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar->isVisible());
  ASSERT_TRUE(WaitFor([&] { return Bar->FindEdit->hasFocus(); }));
  QTest::keyClicks(Bar->FindEdit, "bob");
  WaitForSearch();
  EXPECT_EQ(Status(), "0 of 3");

  // Enter, F3 and their Shift forms, from the first line on.
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    QString Status;
    std::int64_t Row;
  } steps[] = {
      {Qt::Key_Return, Qt::NoModifier, "1 of 3", 1},
      {Qt::Key_Return, Qt::NoModifier, "2 of 3", 2},
      {Qt::Key_F3, Qt::NoModifier, "3 of 3", 4},
      {Qt::Key_F3, Qt::NoModifier, "1 of 3", 1},         // round from the end
      {Qt::Key_Return, Qt::ShiftModifier, "3 of 3", 4},  // and back round the start
      {Qt::Key_F3, Qt::ShiftModifier, "2 of 3", 2},
  };
  for (const auto& s : steps) {
    QTest::keyClick(Bar->FindEdit, s.Key, s.Mods);
    EXPECT_EQ(Status(), s.Status);
    EXPECT_EQ(Memo.Caret().Row, s.Row);
    EXPECT_EQ(Selected().toLower(), "bob");
  }

  // Case, a pattern, no match, a pattern that does not compile.
  Bar->CaseCheck->setChecked(true);
  WaitForSearch();
  EXPECT_EQ(Status(), "0 of 1");
  Bar->RegexCheck->setChecked(true);
  Bar->FindEdit->setText("^[A-Z][a-z]+ joined$");
  WaitForSearch();
  EXPECT_EQ(Status(), "0 of 2");
  Bar->FindEdit->setText("nobody");
  WaitForSearch();
  EXPECT_EQ(Status(), "No matches");
  Bar->FindEdit->setText("(");
  EXPECT_TRUE(Status().startsWith("Not a valid pattern")) << Status().toStdString();

  // Esc closes the bar and forgets the search.
  QTest::keyClick(Bar->FindEdit, Qt::Key_Escape);
  EXPECT_FALSE(Bar->isVisible());
  EXPECT_FALSE(Memo.Finder().Active());
}

TEST_F(TLogFindBarTest, EveryMatchInSightIsMarked) {
  Memo.setStyleSheet("TColorMemo { background: white; color: black; }");
  Memo.SetCaretWidth(0);
  Append({"one needle here", "nothing", "needle and needle"});
  Memo.OpenFind();
  Bar->FindEdit->setText("needle");
  WaitForSearch();
  Memo.FindNext();
  const QImage img = Memo.viewport()->grab().toImage();
  auto count = [&](int row, const QColor& want) {
    const QRect r = Memo.RowRect(row);
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).rgb() == want.rgb();
    return n;
  };
  const QColor mark(255, 236, 100), current(255, 150, 40);
  EXPECT_GT(count(0, current), 50);  // the match selected by Next
  EXPECT_EQ(count(0, mark), 0);
  EXPECT_EQ(count(1, mark) + count(1, current), 0);
  EXPECT_GT(count(2, mark), 100);  // both matches of the line
}

TEST_F(TLogFindBarTest, TheFilterShowsOnlyMatchingLinesAsTheyArrive) {
  QStringList lines;
  for (int i = 0; i < 300; ++i)
    lines << QString("L line %1 from %2").arg(i).arg(i % 3 ? "Bob" : "Alice");
  Append(lines);
  Memo.OpenFind();
  Bar->FindEdit->setText("alice");
  Bar->FilterCheck->setChecked(true);
  WaitForSearch();
  ASSERT_TRUE(Memo.Filtering());
  EXPECT_EQ(Memo.RowCount(), 100);
  for (std::int64_t row : {0, 1, 99}) {
    EXPECT_EQ(Memo.RowLine(row), 3 * row);
  }
  EXPECT_TRUE(Memo.AtEnd());

  // New lines are filtered as they come; the view keeps to the end.
  Append({"Alice joined", "Bob joined", "L Alice said hi"});
  EXPECT_EQ(Memo.RowCount(), 102);
  EXPECT_EQ(Memo.Line(Memo.RowLine(101)), "L Alice said hi");
  EXPECT_TRUE(Memo.AtEnd());
  EXPECT_EQ(Memo.LineCount(), 303);

  // Selection and copy take the rows shown.
  Memo.SetCaret(100, 0);
  Memo.SetCaret(101, 1, true);
  EXPECT_EQ(Memo.SelectedText(), "Alice joined\nL");

  // Off: every line again, the caret on the line it was on.
  Bar->FilterCheck->setChecked(false);
  EXPECT_FALSE(Memo.Filtering());
  EXPECT_EQ(Memo.RowCount(), 303);
  EXPECT_EQ(Memo.Caret().Row, 302);
  Bar->FilterCheck->setChecked(true);
  EXPECT_EQ(Memo.RowCount(), 102);
  QTest::keyClick(Bar->FindEdit, Qt::Key_Escape);
  EXPECT_FALSE(Memo.Filtering());
  EXPECT_EQ(Memo.RowCount(), 303);
}

TEST_F(TLogFindBarTest, AClearDuringASearchStartsItOverOnTheNewLines) {
  // Enough lines for a regular expression to take many slices.
  for (int i = 0; i < 400000; ++i)
    Memo.AppendLine(QString("L %1 Player%2 say hello").arg(i).arg(i % 50));
  Memo.FlushPending();
  Memo.OpenFind();
  Bar->RegexCheck->setChecked(true);
  Bar->FindEdit->setText("Player4\\d");
  ASSERT_TRUE(Memo.Searching());
  // The window goes on while the search runs; a long one says how far it is.
  QTest::qWait(150);
  if (Memo.Searching()) {
    EXPECT_TRUE(Status().startsWith("Searching ")) << Status().toStdString();
  }
  Memo.ClearText();
  Memo.AppendLine("Player42 is back");
  Memo.AppendLine("Player7 too");
  Memo.FlushPending();
  WaitForSearch();
  EXPECT_EQ(Memo.Finder().MatchCount(), 1);
  EXPECT_EQ(Status(), "0 of 1");
  Memo.FindNext();
  EXPECT_EQ(Memo.SelectedText(), "Player42");
}

}  // namespace
