// SPDX-License-Identifier: GPL-3.0-or-later
// The command bar on its own, without the window: Enter says which line was sent, Accept
// empties the edit and keeps what the history rule lets it keep, walkable with Up at once,
// and a profile's lines load and clear.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "history/history_rule.h"
#include "panel_access.h"
#include "widgets/line_history.h"

namespace {
using TLine = TCommandBar::TLine;

QString WalkUp(QLineEdit* edit) {
  QTest::keyClick(edit, Qt::Key_Up);
  return edit->text();
}
}  // namespace

TEST(CommandBar, EnterSaysWhichLineWasSentAndAcceptKeepsIt) {
  struct Case {
    TLine line;
    const char* text;
    bool kept;
  };
  const std::vector<Case> cases = {
      {TLine::Say, "hello all", true},
      {TLine::Exec, "sv_gravity 400", true},
      {TLine::Exec, "rcon_password s3cret", false},  // holds the access string
      {TLine::Say, "my s3cret", false},
      {TLine::Exec, "rcon_password other", true},  // walked, though never kept on disk
  };
  THistoryRule rule;
  rule.SetAccess("s3cret", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCommandBar bar;
    const TCommandBarAccess a(bar);
    QLineEdit* edit = c.line == TLine::Say ? a.SayEdit : a.ExecEdit;
    QSignalSpy sent(&bar, &TCommandBar::LineSent);
    edit->setText(QString::fromLatin1(c.text));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].value<TLine>(), c.line);
    EXPECT_EQ(sent[0][1].value<std::string>(), c.text);
    // The line stays until the window has sent it.
    EXPECT_EQ(edit->text(), c.text);
    EXPECT_EQ(bar.Accept(c.line, c.text, rule), c.kept);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(bar.Lines(c.line), c.kept ? QStringList{c.text} : QStringList{});
    EXPECT_EQ(WalkUp(edit), c.kept ? c.text : "");
    const TLine other = c.line == TLine::Say ? TLine::Exec : TLine::Say;
    EXPECT_TRUE(bar.Lines(other).isEmpty());
  }
}

TEST(CommandBar, ProfileLinesLoadAndClear) {
  TCommandBar bar;
  const TCommandBarAccess a(bar);
  bar.SetLines({"gg", "wp"}, {"status"});
  EXPECT_EQ(bar.Lines(TLine::Say), (QStringList{"gg", "wp"}));
  EXPECT_EQ(bar.Lines(TLine::Exec), (QStringList{"status"}));
  EXPECT_EQ(WalkUp(a.SayEdit), "wp");
  EXPECT_EQ(WalkUp(a.SayEdit), "gg");
  EXPECT_EQ(WalkUp(a.ExecEdit), "status");
  bar.ClearLines();
  EXPECT_TRUE(bar.Lines(TLine::Say).isEmpty());
  EXPECT_TRUE(bar.Lines(TLine::Exec).isEmpty());
  a.SayEdit->setText("typed");
  bar.ClearEdits();
  EXPECT_EQ(a.SayEdit->text(), "");
  EXPECT_EQ(a.ExecEdit->text(), "");
}

TEST(CommandBar, LinesAsLaidOut) {
  TCommandBar bar;
  const TCommandBarAccess a(bar);
  bar.SetLinesEnabled(false);
  for (QLineEdit* edit : {a.SayEdit, a.ExecEdit}) EXPECT_FALSE(edit->isEnabled());
  // The captions stay readable while their lines take no text.
  for (QLabel* label : {a.SayLabel, a.ExecLabel}) EXPECT_TRUE(label->isEnabled());
  bar.SetLinesEnabled(true);
  for (QLineEdit* edit : {a.SayEdit, a.ExecEdit}) EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(a.SayLabel->buddy(), a.SayEdit);
  EXPECT_EQ(a.ExecLabel->buddy(), a.ExecEdit);
  EXPECT_EQ(a.SayEdit->accessibleName(), "Say");
  EXPECT_EQ(a.ExecEdit->accessibleName(), "Execute");
}
