// SPDX-License-Identifier: GPL-3.0-or-later
// The command history of the Say and Execute lines in the real window against the daemon:
// Up and Ctrl+R in each edit, kept per profile and per edit across a restart of the window,
// lines with a password walked this session only, the access string in no history, Options
// > Clear History, a damaged history file set aside with a notice, and a full disk told when
// recording stops and when it resumes.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "db/sqlite_db.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "main_form_fixture.h"
#include "small_disk.h"
#include "widgets/color_memo.h"
#include "widgets/line_history.h"

using namespace console_test;

namespace {
class HistoryTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    StartSim();
    WriteStore({Profile("valve", Sim->Port(), kAdminSecret),
                Profile("cstrike", Sim->Port(), kAdminSecret)});
  }

  static std::string HistoryFile() { return THistoryStore::DefaultFile(); }

  // Sends a line from the edit with Enter, as the operator does.
  void Send(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  // What Up shows in the edit, step by step, until it stops changing; the edit is left as
  // it was typed (Down past the newest).
  QStringList Walk(QLineEdit* edit) {
    edit->clear();
    QStringList shown;
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(edit, Qt::Key_Up);
      if (!shown.isEmpty() && shown.last() == edit->text()) break;
      if (edit->text().isEmpty()) break;
      shown << edit->text();
    }
    for (int i = 0; i < 20 && !edit->text().isEmpty(); ++i) QTest::keyClick(edit, Qt::Key_Down);
    return shown;
  }

  // Chooses the profile and connects to it.
  void ConnectTo(const char* profile) {
    if (Form->Hlds->Connected()) Disconnect();
    const int index = Form->ModCB->findText(profile);
    ASSERT_GE(index, 0) << profile;
    Form->ModCB->setCurrentIndex(index);
    ConnectAndWaitForInit();
  }

  void Restart() {
    Form->Timer->stop();
    Form.reset();
    OpenForm();
  }
};

TEST_F(HistoryTest, EachEditWalksItsOwnLinesPerProfileAlsoAfterARestart) {
  OpenForm();
  ConnectTo("valve");
  Send(Form->Bar().SayEdit, "hello all");
  Send(Form->Bar().ExecEdit, "status");
  Send(Form->Bar().ExecEdit, "rcon_password newsecret");
  Send(Form->Bar().ExecEdit, "SV_Password letmein");
  // The access string typed by mistake reaches the daemon but no history.
  Send(Form->Bar().ExecEdit, QString("echo ") + kAdminSecret);
  Send(Form->Bar().ExecEdit, "stats");
  Send(Form->Bar().ExecEdit, "stats");
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{"hello all"});
  EXPECT_EQ(Walk(Form->Bar().ExecEdit),
            (QStringList{"stats", "SV_Password letmein", "rcon_password newsecret", "status"}));
  ConnectTo("cstrike");
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), QStringList{});
  Send(Form->Bar().ExecEdit, "changelevel de_dust");
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), QStringList{"changelevel de_dust"});
  // Back on the first profile this session: its password lines are still there.
  ConnectTo("valve");
  EXPECT_EQ(Walk(Form->Bar().ExecEdit),
            (QStringList{"stats", "SV_Password letmein", "rcon_password newsecret", "status"}));
  const std::vector<std::string> sent = SentLines(*Sim);
  EXPECT_EQ(Count(sent, std::string("echo ") + kAdminSecret), 1);

  // Another start of the window: what was kept on disk, without the password lines.
  Restart();
  ConnectTo("valve");
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{"hello all"});
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), (QStringList{"stats", "status"}));
  ConnectTo("cstrike");
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), QStringList{"changelevel de_dust"});
  Form->Timer->stop();
  Form.reset();

  THistoryStore store(HistoryFile());
  EXPECT_EQ(store.Commands("valve", "exec"), (std::vector<std::string>{"status", "stats"}));
  EXPECT_EQ(store.Commands("valve", "say"), std::vector<std::string>{"hello all"});
  EXPECT_EQ(store.Commands("cstrike", "exec"), std::vector<std::string>{"changelevel de_dust"});
  EXPECT_EQ(store.Commands("cstrike", "say"), std::vector<std::string>{});
  QFile file(QString::fromStdString(HistoryFile()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  for (const char* secret : {"newsecret", "letmein", kAdminSecret})
    EXPECT_FALSE(bytes.contains(secret)) << secret;
}

TEST_F(HistoryTest, CtrlRInTheExecuteLineFindsALineAndEnterSendsIt) {
  OpenForm();
  ConnectTo("valve");
  Send(Form->Bar().ExecEdit, "changelevel de_dust");
  Send(Form->Bar().ExecEdit, "status");
  const std::size_t before = SentLines(*Sim).size();
  QTest::keyClick(Form->Bar().ExecEdit, Qt::Key_R, Qt::ControlModifier);
  QTest::keyClicks(Form->Bar().ExecEdit, "dust");
  EXPECT_EQ(Form->Bar().ExecEdit->text(), "changelevel de_dust");
  EXPECT_EQ(Form->Bar().ExecLabel->text(), "(reverse-i-search)`dust':");
  EXPECT_EQ(Form->Bar().SayLabel->text(), "Say:");
  QTest::keyClick(Form->Bar().ExecEdit, Qt::Key_Return);
  EXPECT_EQ(Form->Bar().ExecLabel->text(), "Execute:");
  ASSERT_TRUE(WaitFor([&] { return SentLines(*Sim).size() > before; }));
  EXPECT_EQ(SentLines(*Sim).back(), "changelevel de_dust");
  // The line sent again is the newest now.
  EXPECT_EQ(Walk(Form->Bar().ExecEdit),
            (QStringList{"changelevel de_dust", "status", "changelevel de_dust"}));
}

TEST_F(HistoryTest, ClearHistoryEmptiesTheChosenProfileOnly) {
  OpenForm();
  ConnectTo("cstrike");
  Send(Form->Bar().SayEdit, "gl hf");
  ConnectTo("valve");
  Send(Form->Bar().SayEdit, "hello");
  Send(Form->Bar().ExecEdit, "status");
  // No: nothing goes.
  Answers.ConfirmAnswers = {false, true};
  EXPECT_TRUE(Run(Form->Act().DoClearHistory));
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{"hello"});
  EXPECT_TRUE(Run(Form->Act().DoClearHistory));
  EXPECT_TRUE(Answers.Log.contains(
      "confirm: Clear the history of the Say and Execute lines of \"valve\"?"));
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{});
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), QStringList{});
  Restart();
  ConnectTo("valve");
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{});
  ConnectTo("cstrike");
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{"gl hf"});
}

TEST_F(HistoryTest, ADamagedHistoryFileIsSetAsideWithANoticeAndANewOneKept) {
  const QString file = QString::fromStdString(HistoryFile());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  {
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, 'x'));
  }
  OpenForm();
  ASSERT_TRUE(WaitFor([this] {
    return std::any_of(Answers.Log.begin(), Answers.Log.end(),
                       [](const QString& l) { return l.startsWith("notice: "); });
  }));
  const QStringList notices = Answers.Log.filter("notice: ");
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains("moved to")) << notices[0].toStdString();
  const QStringList aside =
      QDir(QFileInfo(file).path()).entryList({"history.db.damaged-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_TRUE(notices[0].contains(aside[0])) << notices[0].toStdString();
  ConnectTo("valve");
  Send(Form->Bar().ExecEdit, "status");
  Restart();
  ConnectTo("valve");
  EXPECT_EQ(Walk(Form->Bar().ExecEdit), QStringList{"status"});
  EXPECT_EQ(Answers.Log.filter("notice: ").size(), 1);
}

// The data folder on a small disk that fills up while the console records and is freed
// again: the operator is told once when recording stops, in words that say why, and once
// when it resumes, on the status bar and in the log; nothing sent meanwhile is lost.
TEST_F(HistoryTest, AFullDiskIsToldWhenRecordingStopsAndWhenItResumes) {
  const QString folder = QFileInfo(QString::fromStdString(HistoryFile())).path();
  TSmallDisk disk(folder, 2048);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  OpenForm();
  // The audit trail as the program keeps it.
  Form->UseHistory(HistoryFile());
  ConnectTo("valve");
  ASSERT_NE(Form->History().Recorder(), nullptr);
  Form->Hlds->Exec("echo before");
  Form->History().Recorder()->Flush();
  const auto logged = [this](const QString& start) {
    int n = 0;
    for (int i = 0; i < Form->TextMemo->LineCount(); ++i)
      n += Form->TextMemo->Line(i).startsWith(start);
    return n;
  };
  const QString stopped = "Recording the history stopped: the disk is full.";
  const QString resumed = "Recording the history resumed";
  ASSERT_TRUE(disk.Fill());
  constexpr int sent = 1500;
  for (int i = 0; i < sent; ++i)
    Form->Hlds->Exec("echo " + std::to_string(i) + " " + std::string(200, '.'));
  ASSERT_TRUE(WaitFor([&] { return logged(stopped) > 0; }, 30000));
  EXPECT_TRUE(Form->Status().PanelText(0).startsWith(stopped))
      << Form->Status().PanelText(0).toStdString();
  disk.Free();
  ASSERT_TRUE(WaitFor([&] { return logged(resumed) > 0; }, 30000));
  EXPECT_TRUE(Form->Status().PanelText(0).startsWith(resumed))
      << Form->Status().PanelText(0).toStdString();
  EXPECT_EQ(logged(stopped), 1);
  EXPECT_EQ(logged(resumed), 1);
  Form->History().Recorder()->Flush();
  THistoryStore store(HistoryFile());
  // Every line sent, and nothing else.
  EXPECT_EQ(store.AuditCount(), sent + 1);
}
}  // namespace

TEST_F(HistoryTest, ALineSentWithNoProfileChosenIsWalkedButKeptForNone) {
  OpenForm();
  ConnectTo("valve");
  // The program clears the choice (no reset of the connection follows).
  Form->ModCB->setCurrentIndex(-1);
  Send(Form->Bar().SayEdit, "hello all");
  EXPECT_EQ(Walk(Form->Bar().SayEdit), QStringList{"hello all"});
  THistoryRecorder* recorder = Form->History().Recorder();
  ASSERT_NE(recorder, nullptr);
  EXPECT_TRUE(recorder->Commands("", "say").empty());
  EXPECT_TRUE(recorder->Commands("valve", "say").empty());
}
