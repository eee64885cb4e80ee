// SPDX-License-Identifier: GPL-3.0-or-later
// The window's look and the log's controls on their own, without the main window: the font on
// its widgets, the panes around a real splitter, and the text mode kept for its profile.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "console/log_control.h"
#include "console/window_look.h"
#include "link/hlds.h"
#include "scripted_prompt.h"
#include "widgets/color_memo.h"

namespace {
// A window with a list panel that holds a splitter between two panes, and the look over it.
struct TLookFixture {
  QWidget Window;
  QWidget* ListPanel = new QWidget(&Window);
  QSplitter* Splitter = new QSplitter(Qt::Vertical, ListPanel);
  QWidget* Top = new QWidget(Splitter);
  QWidget* Bottom = new QWidget(Splitter);
  TWindowLook* Look = nullptr;

  TLookFixture() {
    (new QVBoxLayout(&Window))->addWidget(ListPanel);
    auto* box = new QVBoxLayout(ListPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Splitter);
    Splitter->setChildrenCollapsible(false);
    TWindowLook::TParts parts;
    parts.Window = &Window;
    parts.Design = QSize(300, 420);
    parts.ListDesignHeight = 120;
    parts.ListPanel = ListPanel;
    parts.Splitter = Splitter;
    parts.FontTargets = {Top, Bottom};
    Look = new TWindowLook(parts, &Window);
  }
};
}  // namespace

TEST(WindowLook, PanesKeepAQuarterOfTheListPanelWhenDraggedOrResized) {
  TLookFixture f;
  f.Look->ResetSize();
  f.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Window));
  f.Look->ResetPanes();
  EXPECT_EQ(f.Window.size(), QSize(300, 420));
  EXPECT_EQ(f.Splitter->sizes().at(0), 120);
  EXPECT_EQ(f.Look->SplitterMinSize(), f.ListPanel->contentsRect().height() / 4);
  // A drag to the very top stops at the quarter.
  const int total = f.Splitter->sizes().at(0) + f.Splitter->sizes().at(1);
  f.Splitter->setSizes({1, total - 1});
  emit f.Splitter->splitterMoved(1, 1);
  EXPECT_EQ(f.Splitter->sizes().at(0), f.Look->SplitterMinSize());
  // A list pane below its quarter, as a resize may leave it, is grown back to it; the log
  // gives up what the list takes.
  f.Splitter->setSizes({1, total - 1});
  f.Look->ListPanelResize();
  EXPECT_EQ(f.Splitter->sizes().at(0), f.Look->SplitterMinSize());
  EXPECT_EQ(f.Splitter->sizes().at(0) + f.Splitter->sizes().at(1), total);
  // A window made lower gives the list panel a new quarter, which the panes keep.
  f.Look->ApplyWindowSize(300, 260);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ListPanel->contentsRect().height() < 240; }, 10000));
  QTest::qWait(0);
  EXPECT_EQ(f.Look->SplitterMinSize(), f.ListPanel->contentsRect().height() / 4);
  EXPECT_GE(f.Splitter->sizes().at(1), f.Look->SplitterMinSize());
}

TEST(WindowLook, ChosenFontReachesItsWidgetsAndCountsAsChangedOnlyWhenChosen) {
  TLookFixture f;
  TScriptedPrompt prompt;
  const TFontSettings before = f.Look->CurrentFont();
  f.Look->SelectFont();  // Cancel
  EXPECT_FALSE(f.Look->FontChanged());
  EXPECT_EQ(f.Look->CurrentFont(), before);
  QFont chosen("DejaVu Sans");
  chosen.setPixelSize(19);
  chosen.setBold(true);
  prompt.FontAnswers = {chosen};
  f.Look->SelectFont();
  EXPECT_TRUE(f.Look->FontChanged());
  EXPECT_EQ(f.Look->CurrentFont().Height, -19);
  for (QWidget* w : {f.Top, f.Bottom}) {
    EXPECT_EQ(w->font().pixelSize(), 19);
    EXPECT_TRUE(w->font().bold());
  }
  f.Look->ForgetFontChange();
  EXPECT_FALSE(f.Look->FontChanged());
}

TEST(LogControl, TextModeIsCheckedSentAndChosenAgainOnlyForItsProfile) {
  QWidget owner;
  TColorMemo memo(&owner);
  THlds hlds;
  QAction noText("No Text"), getText("Get Text"), chat("Chat");
  for (QAction* a : {&noText, &getText, &chat}) a->setCheckable(true);
  std::string profile = "valve";
  TLogControl::TParts parts;
  parts.Memo = &memo;
  parts.Hlds = &hlds;
  parts.NoText = &noText;
  parts.GetText = &getText;
  parts.Chat = &chat;
  parts.ChosenProfile = [&] { return profile; };
  TLogControl log(parts);

  struct Case {
    QAction* mode;
    TTextMode daemon;
  };
  for (const Case& c : {Case{&chat, tmChat}, Case{&getText, tmText}, Case{&noText, tmNoText}}) {
    SCOPED_TRACE(c.mode->text().toStdString());
    log.ChooseTextMode(c.mode);
    EXPECT_EQ(hlds.Server.TextMode, c.daemon);
    for (QAction* a : {&noText, &getText, &chat}) EXPECT_EQ(a->isChecked(), a == c.mode);
  }
  // No Text is where a connection starts anyway: nothing to choose again.
  EXPECT_EQ(log.TextModeToRestore(), nullptr);
  log.ChooseTextMode(&chat);
  EXPECT_EQ(log.TextModeToRestore(), &chat);
  profile = "other";
  EXPECT_EQ(log.TextModeToRestore(), nullptr);
  profile = "valve";
  log.ForgetTextMode();
  EXPECT_EQ(log.TextModeToRestore(), nullptr);
  log.SetTextModeChecks(nullptr);
  for (QAction* a : {&noText, &getText, &chat}) EXPECT_FALSE(a->isChecked());
}

TEST(LogControl, AnsweredLateTheClearingKeepsOnlyTheLaterConnectionsText) {
  QWidget owner;
  TColorMemo memo(&owner);
  THlds hlds;
  QAction noText, getText, chat, saveText;
  TLogControl::TParts parts{&memo, &hlds, &noText, &getText, &chat, &saveText, [] { return ""; }};
  TLogControl log(parts);
  TScriptedPrompt prompt;
  memo.AppendBytes("old line");
  memo.AddLineEndRule("old;red");
  log.MarkLiveStart();
  EXPECT_EQ(log.LiveTextFrom(), 1);
  memo.AppendBytes("new line");
  memo.AddLineEndRule("new;blue");
  // Save Text disabled: no question at all.
  saveText.setEnabled(false);
  log.OfferSave([] { return true; });
  EXPECT_TRUE(prompt.Log.isEmpty());
  saveText.setEnabled(true);
  // Answered Yes after a later connection came up: only the text from before it is saved.
  const QTemporaryDir dir;
  const QString file = dir.filePath("ended.log");
  prompt.ConfirmAnswers = {true};
  prompt.FileAnswers = {file};
  bool openWhileAsked = false;
  log.OfferSave([&] {
    openWhileAsked = log.SaveQuestionOpen();
    return true;
  });
  EXPECT_TRUE(openWhileAsked);
  EXPECT_FALSE(log.SaveQuestionOpen());
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("old line\r\n"));
  log.DropEndedText();
  EXPECT_EQ(memo.Lines(), QStringList{"new line"});
  ASSERT_EQ(memo.ColorRules().Count(), 1);
  EXPECT_EQ(log.LiveTextFrom(), 0);
  log.ClearLog();
  EXPECT_EQ(memo.LineCount(), 0);
  EXPECT_EQ(memo.ColorRules().Count(), 0);
}
