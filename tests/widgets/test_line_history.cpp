// SPDX-License-Identifier: GPL-3.0-or-later
// The line history of an edit on a real QLineEdit: walking with Up and Down, the typed text
// as a prefix that narrows the walk and comes back below the newest line, the incremental
// search with Ctrl+R, and what Add keeps.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "widgets/line_history.h"

namespace {

class LineHistoryTest : public ::testing::Test {
 protected:
  LineHistoryTest() : Label("Execute:"), History(&Edit, &Label) {}

  // Types text into the edit as the operator would.
  void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(&Edit, c.toLatin1());
  }
  // One step: 'U' Up, 'D' Down, 'R' Ctrl+R, 'B' Backspace, 'E' Escape, 'L' Left, any other
  // character typed.
  void Key(char k) {
    switch (k) {
      case 'U':
        return QTest::keyClick(&Edit, Qt::Key_Up);
      case 'D':
        return QTest::keyClick(&Edit, Qt::Key_Down);
      case 'R':
        return QTest::keyClick(&Edit, Qt::Key_R, Qt::ControlModifier);
      case 'B':
        return QTest::keyClick(&Edit, Qt::Key_Backspace);
      case 'E':
        return QTest::keyClick(&Edit, Qt::Key_Escape);
      case 'L':
        return QTest::keyClick(&Edit, Qt::Key_Left);
      default:
        return QTest::keyClick(&Edit, k);
    }
  }

  QLineEdit Edit;
  QLabel Label;
  TLineHistory History;
};

TEST_F(LineHistoryTest, UpAndDownWalkTheLinesThatStartWithWhatWasTyped) {
  History.SetEntries({"status", "say hi", "stats", "changelevel c1a0", "stats"});
  struct Case {
    const char* typed;
    const char* keys;
    std::vector<const char*> shown;  // the edit's text after each key
  };
  const std::vector<Case> cases = {
      // A line equal to the one shown is passed over; the oldest line ends the walk.
      {"", "UUUUUU", {"stats", "changelevel c1a0", "stats", "say hi", "status", "status"}},
      {"", "UUDDD", {"stats", "changelevel c1a0", "stats", "", ""}},
      {"sta", "UUUDDD", {"stats", "status", "status", "stats", "sta", "sta"}},
      {"zz", "UD", {"zz", "zz"}},
      {"", "D", {""}},
      // Typing during the walk makes the shown line the new start.
      {"",
       "UUxUD",
       {"stats", "changelevel c1a0", "changelevel c1a0x", "changelevel c1a0x",
        "changelevel c1a0x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.keys);
    History.Reset();
    Edit.clear();
    Type(c.typed);
    std::vector<std::string> shown;
    for (const char* k = c.keys; *k; ++k) {
      Key(*k);
      shown.push_back(Edit.text().toStdString());
    }
    EXPECT_EQ(shown, std::vector<std::string>(c.shown.begin(), c.shown.end()));
  }
}

TEST_F(LineHistoryTest, CtrlRSearchesBackwardsAsTheQueryGrows) {
  History.SetEntries(
      {"changelevel de_dust", "say change of plan", "changelevel cs_office", "status"});
  struct Case {
    const char* typed;
    const char* keys;
    const char* text;   // the edit after the keys
    const char* label;  // the caption after the keys
  };
  const std::vector<Case> cases = {
      {"x", "R", "x", "(reverse-i-search)`':"},
      {"x", "Rc", "changelevel cs_office", "(reverse-i-search)`c':"},
      {"x", "Rchange", "changelevel cs_office", "(reverse-i-search)`change':"},
      {"x", "RchangeR", "say change of plan", "(reverse-i-search)`change':"},
      {"x", "RchangeRR", "changelevel de_dust", "(reverse-i-search)`change':"},
      // Nothing older: the last line found stays and the caption says so.
      {"x", "RchangeRRR", "changelevel de_dust", "(failed reverse-i-search)`change':"},
      {"x", "Rchangez", "changelevel cs_office", "(failed reverse-i-search)`changez':"},
      {"x", "RchangezB", "changelevel cs_office", "(reverse-i-search)`change':"},
      {"x", "Rdust", "changelevel de_dust", "(reverse-i-search)`dust':"},
      // Escape gives back what was typed; another key takes the line found.
      {"x", "RdustE", "x", "Execute:"},
      {"x", "RdustL", "changelevel de_dust", "Execute:"},
      // Upper and lower case are different letters.
      {"x", "RStat", "x", "(failed reverse-i-search)`Stat':"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.keys);
    if (History.Searching()) Key('E');
    Edit.clear();
    Type(c.typed);
    for (const char* k = c.keys; *k; ++k) Key(*k);
    EXPECT_EQ(Edit.text().toStdString(), c.text);
    EXPECT_EQ(Label.text().toStdString(), c.label);
  }
}

TEST_F(LineHistoryTest, EnterDuringASearchSendsTheLineFound) {
  History.SetEntries({"changelevel de_dust", "status"});
  QSignalSpy sent(&Edit, &QLineEdit::returnPressed);
  Type("abc");
  Key('R');
  Type("dust");
  QTest::keyClick(&Edit, Qt::Key_Return);
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(Edit.text(), "changelevel de_dust");
  EXPECT_FALSE(History.Searching());
  EXPECT_EQ(Label.text(), "Execute:");
}

TEST_F(LineHistoryTest, AddKeepsNoRepeatOfTheNewestNoEmptyLineAndTheNewestThousand) {
  History.Add("status");
  History.Add("status");
  History.Add("");
  History.Add("stats");
  History.Add("status");
  EXPECT_EQ(History.Entries(), (QStringList{"status", "stats", "status"}));
  for (int i = 0; i < TLineHistory::kKept + 5; ++i) History.Add(QString::number(i));
  ASSERT_EQ(History.Entries().size(), TLineHistory::kKept);
  EXPECT_EQ(History.Entries().first(), "5");
  EXPECT_EQ(History.Entries().last(), QString::number(TLineHistory::kKept + 4));
  // A line sent ends a walk: Up starts again at the newest.
  Key('U');
  Key('U');
  History.Add("new");
  Edit.clear();
  Key('U');
  EXPECT_EQ(Edit.text(), "new");
}

}  // namespace
