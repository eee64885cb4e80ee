// SPDX-License-Identifier: GPL-3.0-or-later
// The server text log of the real main window: text and status-bar lines, the colour rules
// each INIT installs, the text mode, Save Text and the offer to save when the console clears.
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

using namespace console_test;

namespace {
QStringList RuleEntries(const TColorMemo* memo) {
  QStringList out;
  for (int i = 0; i < memo->ColorRules().Count(); ++i) out << memo->ColorRules()[i].KeyLineEndLst;
  return out;
}
}  // namespace

TEST_F(MainFormTest, TextGoesToTheLogOrTheStatusBar) {
  struct Case {
    const char* text;
    bool log, sb;
    QString logLine;  // empty: nothing appended
    QString panel0;
  };
  const std::vector<Case> cases = {
      {"L 12/22/2026 - 10:00:00: started", true, false, "L 12/22/2026 - 10:00:00: started",
       "Not Connected"},
      {"Round over", true, true, "SB: Round over", "Round over"},
      {"only the bar", false, true, "", "only the bar"},
      {"nowhere", false, false, "", "only the bar"},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = Form->TextMemo->LineCount();
    Form->HldsText(c.text, c.log, c.sb);
    const QStringList lines = Form->TextMemo->Lines();
    if (c.logLine.isEmpty()) {
      EXPECT_EQ(Form->TextMemo->LineCount(), before);
    } else {
      ASSERT_EQ(Form->TextMemo->LineCount(), before + 1);
      EXPECT_EQ(lines.last(), c.logLine);
    }
    EXPECT_EQ(Form->Status().PanelText(0), c.panel0);
  }
}

TEST_F(MainFormTest, EveryInitAddsTheFourColourRules) {
  StartSim({"--name", "Dust2"});
  OpenConnected(kAdminSecret);
  const QStringList four{"<Dust2>;red", "Sys:;blue", "L ;green", "SB:;purple"};
  EXPECT_EQ(RuleEntries(Form->TextMemo), four);
  TServer again = Form->Hlds->Server;
  Form->HldsParseMsg(mtInit, again);
  EXPECT_EQ(RuleEntries(Form->TextMemo), four + four);
  // A loss of the connection clears them; the next INIT brings them back.
  Disconnect();
  EXPECT_EQ(RuleEntries(Form->TextMemo), QStringList{});
  ConnectAndWaitForInit();
  EXPECT_EQ(RuleEntries(Form->TextMemo), four);
}

TEST_F(MainFormTest, DaemonTextArrivesInTheChosenMode) {
  StartSim({"--tick", "100"});
  OpenConnected(kAdminSecret);
  Run(Form->Act().DoGetText);
  EXPECT_TRUE(Form->Act().DoGetText->isChecked());
  ASSERT_TRUE(WaitFor([this] { return Form->TextMemo->LineCount() >= 3; }));
  Run(Form->Act().DoChat);
  EXPECT_TRUE(Form->Act().DoChat->isChecked());
  EXPECT_FALSE(Form->Act().DoGetText->isChecked());
  EXPECT_FALSE(Form->Act().DoNoText->isChecked());
  ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), "CHAT") == 1; }));
  EXPECT_EQ(Count(SentLines(*Sim), "TEXT"), 1);
}

TEST_F(MainFormTest, SaveTextWritesTheBytesAsReceived) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  QTemporaryDir dir;
  const QString file = dir.filePath("server.log");
  Form->HldsText("caf\xE9 <b>{x}</b>", true, false);
  Form->HldsText("", true, false);
  Form->HldsText("L second", true, true);
  Answers.FileAnswers = {file};
  ASSERT_TRUE(Run(Form->Act().DoSaveText));
  EXPECT_EQ(Answers.Log, QStringList{"save: .log Log File|*.log|All Files|*.*"});
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("caf\xE9 <b>{x}</b>\r\n\r\nSB: L second\r\n"));

  // A file that cannot be written is reported and the log stays as it was.
  Answers.FileAnswers = {dir.filePath("no/such/folder/x.log")};
  Run(Form->Act().DoSaveText);
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_TRUE(Errors().first().startsWith("Cannot create file ")) << Errors().first().toStdString();
  EXPECT_EQ(Form->TextMemo->LineCount(), 3);
}

TEST_F(MainFormTest, AStartTellsOnceWhereTheTextOfASessionEndedWithoutClosingLies) {
  const QString folder = TLogStore::SessionFolder();
  ASSERT_TRUE(QDir().mkpath(folder));
  const pid_t gone = ::fork();  // a console that has ended
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  {
    QFile f(QDir(folder).filePath(QString("session-%1-0.log").arg(gone)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("L the text before the crash\n");
  }
  const QString told = QDir(folder).filePath(QString("left-%1-0.log").arg(gone));
  auto cleanUp = qScopeGuard([&] { QFile::remove(told); });
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  const QString notice =
      "notice: The text log of a session that ended without closing is kept, "
      "as plain text, in " +
      told + ".";
  ASSERT_TRUE(WaitFor([&] { return Answers.Log.contains(notice); }))
      << Answers.Log.join('\n').toStdString();
  EXPECT_EQ(Form->TextMemo->LineCount(), 0);  // the log itself holds nothing of it

  // The window's own log keeps its older lines in a file of its own there.
  for (int i = 0; i < 30000; ++i)
    Form->HldsText("L " + std::to_string(i) + std::string(80, '.'), true, false);
  const QString own = Form->TextMemo->Store().SessionFile();
  EXPECT_TRUE(own.startsWith(folder)) << own.toStdString();
  Form.reset();
  EXPECT_FALSE(QFile::exists(own));
  // The next start tells nothing more.
  Answers.Log.clear();
  OpenForm();
  bool after = false;  // a turn of the loop queued after the start's notices
  QTimer::singleShot(0, [&] { after = true; });
  ASSERT_TRUE(WaitFor([&] { return after; }));
  EXPECT_FALSE(Answers.Log.join('\n').contains("without closing"));
}

TEST_F(MainFormTest, ClearingOffersToSaveTheLogOnlyWhenSavingIsPossible) {
  struct Case {
    const char* name;
    const char* auth;
    bool withText;
    bool asked;
    const char* file;  // the answer to the save dialog
  };
  const std::vector<Case> cases = {
      {"text in the log", kAdminSecret, true, true, "kept.log"},
      {"empty log", kAdminSecret, false, false, "kept.log"},
      {"refused: Save Text disabled", "wrong", true, false, "kept.log"},
      // The failed save is reported, and the text it could not keep stays in the log.
      {"file cannot be written", kAdminSecret, true, true, "no/such/folder/kept.log"},
  };
  StartSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenConnected(c.auth);
    if (c.withText) Form->HldsText("a line worth keeping", true, false);
    QTemporaryDir dir;
    const QString file = dir.filePath(c.file);
    const bool writable = QFileInfo(file).dir().exists();
    Answers.Log.clear();
    Answers.ConfirmAnswers = {true};
    Answers.FileAnswers = {file};
    Disconnect();
    const QString question = "confirm: Would you like to Save all Text from Server to File ?";
    EXPECT_EQ(Answers.Log.contains(question), c.asked) << Answers.Log.join("\n").toStdString();
    EXPECT_EQ(QFile::exists(file), c.asked && writable);
    EXPECT_EQ(Errors().size(), writable ? 0 : 1) << Errors().join('\n').toStdString();
    if (!writable && !Errors().isEmpty()) {
      EXPECT_TRUE(Errors().first().startsWith("Cannot create file "));
    }
    EXPECT_EQ(Form->TextMemo->LineCount(), writable ? 0 : 1);
    Form.reset();
  }
}

TEST_F(MainFormTest, CtrlFOpensTheFindBarUnderTheLog) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  for (const char* line : {"L Bob joined", "Sys: map de_dust", "L Bob said hi"})
    Form->HldsText(line, true, false);
  Form->TextMemo->FlushPending();
  TLogFindBar* bar = Form->TextMemo->FindBar();
  EXPECT_FALSE(bar->isVisible());
  Form->TextMemo->setFocus();
  QTest::keyClick(Form->TextMemo, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->parentWidget(), Form->MemoPanel);
  EXPECT_GE(bar->y(), Form->TextMemo->geometry().bottom());
  QTest::keyClicks(bar->FindEdit, "bob");
  ASSERT_TRUE(WaitFor([&] { return !Form->TextMemo->Searching(); }));
  EXPECT_EQ(bar->StatusLabel->text(), "1 of 2");
  QTest::keyClick(bar->FindEdit, Qt::Key_Return);
  EXPECT_EQ(bar->StatusLabel->text(), "2 of 2");
  QTest::keyClick(bar->FindEdit, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(Form->TextMemo->RowCount(), 3);
}

// Save Text replaces an existing file without a question, in the real file dialog.
TEST_F(MainFormTest, SaveTextReplacesAnExistingFileWithoutAQuestion) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  QTemporaryDir dir;
  const QString file = dir.filePath("server.log");
  {
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older log, longer than the new one\r\n");
  }
  Form->HldsText("new", true, false);
  SetPrompt(nullptr);
  const auto restore = qScopeGuard([this] { SetPrompt(&Answers); });
  QString question;
  bool chosen = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      question = box->text();
      box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
    } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
      // The name typed as the operator types it, again until the dialog takes it: while the
      // dialog still reads its folder, it may take what it has for the folder.
      if (!std::exchange(chosen, true)) dlg->setDirectory(dir.path());
      if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText("server.log");
      // As its Save button does; from the loop, so that a question it asks is seen here.
      QTimer::singleShot(0, dlg, [dlg] { static_cast<QDialog*>(dlg)->accept(); });
    }
  });
  answer.start(20);
  ASSERT_TRUE(Run(Form->Act().DoSaveText));
  answer.stop();
  EXPECT_TRUE(chosen);
  EXPECT_EQ(question, "");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("new\r\n"));
}

// A window that cannot be seen (minimised or hidden) keeps every line of the server's text
// and paints none of them; seen again, it shows them.
TEST_F(MainFormTest, AWindowThatCannotBeSeenStoresEveryLineAndShowsThemWhenSeen) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  TColorMemo* memo = Form->TextMemo;
  Form->HldsText("L first", true, false);
  ASSERT_TRUE(WaitFor([memo] { return memo->PaintCount() > 0 && memo->PendingCount() == 0; }));
  for (const TOutOfSight& c : OutOfSight()) {
    SCOPED_TRACE(c.name);
    c.away();
    QTest::qWait(50);
    const int paints = memo->PaintCount();
    const int before = memo->LineCount();
    for (int i = 0; i < 40; ++i) {
      Form->HldsText("L " + std::string(c.name) + " " + std::to_string(i), true, false);
      if (i % 10 == 9) QTest::qWait(30);
    }
    EXPECT_EQ(memo->LineCount(), before + 40);
    EXPECT_EQ(memo->Lines().last(), QString("L %1 39").arg(c.name));
    EXPECT_EQ(memo->PaintCount(), paints);
    c.back();
    EXPECT_TRUE(WaitFor([&] {
      return memo->PaintCount() > paints && memo->ShownLineCount() == memo->LineCount();
    }));
  }
}
