// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected with a profile's "Keep reconnecting": after the single automatic attempt
// (or the operator's Connect) failed, the console tries again after 2, 4, 8, ... up to 60 s,
// says so in status panel 0, reports only the first failure, stops on Disconnect and on
// another profile, and gets back to a daemon started again on the same port. The tests drive
// the window's clock themselves; each attempt's end is waited for on the socket.
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>

#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"

using namespace console_test;

namespace {
TSettings KeepProfile(const std::string& name, quint16 port) {
  TSettings p = Profile(name, port, kAdminSecret);
  p.KeepReconnecting = true;
  return p;
}

// Boxes that stay open as an operator leaves them: each question and error box runs an event
// loop of its own (the timer, the socket and the daemon's lines go on behind it) until Release
// holds, and is then answered from the queues.
class THeldPrompt : public TScriptedPrompt {
 public:
  std::function<bool()> Release = [] { return true; };
  // Told as a box opens, with its text.
  std::function<void(const QString&)> OnOpen;
  int Open = 0;
  int MostOpen = 0;

  bool Confirm(const QString& text) override {
    const bool yes = TScriptedPrompt::Confirm(text);
    Hold(text);
    return yes;
  }
  void Error(const QString& text) override {
    TScriptedPrompt::Error(text);
    Hold(text);
  }
  QStringList Errors() const { return Log.filter(QRegularExpression("^error: ")); }

 private:
  void Hold(const QString& text) {
    if (OnOpen) OnOpen(text);
    MostOpen = std::max(MostOpen, ++Open);
    (void)QTest::qWaitFor(Release, 60000);
    --Open;
  }
};

class Reconnect : public MainFormTest {
 protected:
  void OpenWith(const TModSettings& profiles) {
    WriteStore(profiles);
    OpenForm();
    Form->Link().Reconnect().SetClock([this] { return Now; });
  }
  // One tick at time t, then the end of any attempt it started.
  void TickAt(std::int64_t t) {
    Now = t;
    Tick();
    ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() || Form->Hlds->Connected(); }));
  }
  std::int64_t Now = 0;
};
}  // namespace

TEST_F(Reconnect, AttemptsComeAfterDoublingWaitsAndOnlyTheFirstFailureIsReported) {
  const quint16 port = ClosedPort();
  OpenWith({KeepProfile("valve", port)});
  Run(Form->Act().DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() && Errors().size() == 1; }));

  const QString where = QString("127.0.0.1:%1").arg(port);
  // The wait before each attempt, in seconds.
  const std::vector<int> waits = {2, 4, 8, 16, 32, 60, 60};
  std::int64_t t = 1000;
  for (std::size_t k = 0; k < waits.size(); ++k) {
    // What failed, and when the next attempt comes.
    const QString next = "Connection refused; reconnecting to %1 in %2 s (attempt %3)";
    TickAt(t);  // plans the attempt
    EXPECT_EQ(Form->Status().PanelText(0), next.arg(where).arg(waits[k]).arg(k + 1));
    TickAt(t + waits[k] * 1000 - 1);  // a moment too early: nothing starts
    EXPECT_EQ(Form->Link().Reconnect().Attempt(), int(k));
    EXPECT_EQ(Form->Status().PanelText(0), next.arg(where).arg(1).arg(k + 1));
    t += waits[k] * 1000;
    TickAt(t);  // the attempt, which fails
    EXPECT_EQ(Form->Link().Reconnect().Attempt(), int(k + 1));
  }
  EXPECT_EQ(Errors().size(), 1) << Errors().join(" | ").toStdString();

  // Disconnect ends them: no attempt, however long the wait.
  Run(Form->Act().DoDisconnect);
  TickAt(t + 1);
  TickAt(t + 10 * 60 * 1000);
  EXPECT_EQ(Form->Link().Reconnect().Attempt(), 0);
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
}

TEST_F(Reconnect, WithoutTheSettingOneAttemptAsBefore) {
  OpenWith({Profile("valve", ClosedPort(), kAdminSecret)});
  Run(Form->Act().DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() && Errors().size() == 1; }));
  for (std::int64_t t : {1000, 5000, 70000, 700000}) TickAt(t);
  EXPECT_EQ(Form->Link().Reconnect().Attempt(), 0);
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
}

TEST_F(Reconnect, ChoosingAnotherProfileStopsTheAttempts) {
  OpenWith({KeepProfile("valve", ClosedPort()), KeepProfile("cstrike", ClosedPort())});
  Run(Form->Act().DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active(); }));
  TickAt(1000);
  TickAt(3000);
  ASSERT_EQ(Form->Link().Reconnect().Attempt(), 1);
  // The operator's choice in the MOD list.
  Form->ModCB->setCurrentIndex(1);
  emit Form->ModCB->activated(1);
  TickAt(4000);
  TickAt(600000);
  EXPECT_EQ(Form->Link().Reconnect().Attempt(), 0);
  EXPECT_FALSE(Form->Hlds->Active());
}

TEST_F(Reconnect, DaemonStoppedAndStartedAgainOnTheSamePortIsReachedAgain) {
  StartSim();
  const quint16 port = Sim->Port();
  OpenWith({KeepProfile("valve", port)});
  ConnectAndWaitForInit();
  Sim->Stop();
  // Until the console has told the connection's end, its timer waits for it.
  ASSERT_TRUE(WaitFor([this] { return Form->Panel().LCDName->Caption() == "not Connected"; }));
  TickAt(0);  // the single automatic attempt: refused, told in the panel, no box
  TickAt(1);
  EXPECT_EQ(
      Form->Status().PanelText(0),
      QString("Connection refused; reconnecting to 127.0.0.1:%1 in 2 s (attempt 1)").arg(port));
  std::int64_t t = 1;
  for (int k = 0; k < 3; ++k) {
    TickAt(t += 1);
    TickAt(t += 60000);
  }
  EXPECT_EQ(Form->Link().Reconnect().Attempt(), 3);

  StartSim({"--port", QString::number(port)});
  ASSERT_EQ(Sim->Port(), port);
  TickAt(t += 1);
  TickAt(t += 60000);
  ASSERT_TRUE(WaitFor([this] { return Form->Status().PanelText(0).startsWith("Connected to "); }));
  TickAt(t += 1);
  EXPECT_EQ(Form->Link().Reconnect().Attempt(), 0);
  EXPECT_TRUE(Errors().isEmpty()) << Errors().join(" | ").toStdString();
}

// After a lost connection comes the single automatic attempt, and more only for a profile
// that keeps reconnecting and stores its access string: one that asks for it would put the
// prompt up at every attempt. Only the attempts that are not repeated open a box.
TEST_F(Reconnect, OnlyAProfileThatKeepsReconnectingAndStoresItsAccessStringTriesOn) {
  struct TCase {
    const char* Name;
    bool Keep, Stored;
    int Prompts, Attempts, Boxes;
  };
  const TCase cases[] = {{"setting off", false, true, 0, 0, 1},
                         {"setting on, access string asked", true, false, 2, 0, 1},
                         {"setting on, access string stored", true, true, 0, 3, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Answers.Log.clear();
    StartSim();
    TSettings profile = Profile("valve", Sim->Port(), kAdminSecret, c.Stored);
    profile.KeepReconnecting = c.Keep;
    OpenWith({profile});
    // Every password prompt is answered with the access string.
    int prompts = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      ++prompts;
      TDialogAccess::Password(*dlg)->setText(kAdminSecret);
      dlg->accept();
    });
    answer.start();
    ConnectAndWaitForInit();
    Tick();  // seen up
    Sim->Stop();
    // Until the console has told the connection's end, its timer waits for it.
    ASSERT_TRUE(WaitFor([this] { return Form->Panel().LCDName->Caption() == "not Connected"; }));
    TickAt(0);  // the single automatic attempt
    std::int64_t t = 0;
    for (int k = 0; k < 3; ++k) {
      TickAt(t += 1);
      TickAt(t += 60000);
    }
    EXPECT_EQ(prompts, c.Prompts);
    EXPECT_EQ(Form->Link().Reconnect().Attempt(), c.Attempts);
    EXPECT_TRUE(WaitFor([&] { return Errors().size() >= c.Boxes; }));
    EXPECT_EQ(Errors().size(), c.Boxes) << Errors().join(" | ").toStdString();
    Form->Timer->stop();
    Form.reset();
  }
}

// The daemon stops and comes back on its port while the save question is left open (the
// question of the lost connection, or of Reset Connection asked just before the daemon went);
// it is answered only once the console is back and shows the new connection's text. The
// attempts in between open no box, the answer deals with the text from before the new
// connection alone, and the console goes on with the new connection as the operator had it.
TEST_F(Reconnect, QuestionOfTheLostConnectionAnsweredLateLeavesTheNewOneAlone) {
  struct TCase {
    const char* Name;
    bool Reset;  // asked by Reset Connection, else by the loss
    bool Yes;
    bool ToFile;
  };
  const TCase cases[] = {{"No", false, false, false},
                         {"Yes, then Cancel", false, true, false},
                         {"Yes, to a file", false, true, true},
                         {"Reset Connection, No", true, false, false}};
  QTemporaryDir dir;
  int row = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList sim = {"--tick", "100", "--name", "Back Again"};
    StartSim(sim);
    const quint16 port = Sim->Port();
    WriteStore({KeepProfile("valve", port)});
    OpenForm();
    Form->Link().Reconnect().FirstWaitMs = 100;
    Form->Link().Reconnect().LongestWaitMs = 400;
    Form->Timer->start();
    ConnectAndWaitForInit();
    Run(Form->Act().DoGetText);
    ASSERT_TRUE(WaitFor([this] { return Form->TextMemo->LineCount() >= 3; }));

    THeldPrompt held;
    held.ConfirmAnswers = {c.Yes};
    const QString file = dir.filePath(QString("text%1.log").arg(row++));
    if (c.ToFile) held.FileAnswers = {file};
    QStringList asked;    // the log as the question opened
    QStringList newText;  // the new connection's text in the log as the answer came
    held.OnOpen = [&](const QString&) {
      if (!asked.isEmpty()) return;
      asked = Form->TextMemo->Lines();
      if (c.Reset) Sim->Stop();
    };
    bool restarted = false;
    // Back: the new daemon was asked for the text and some of it is in the log.
    held.Release = [&] {
      const bool back = restarted && Form->Hlds->Connected() &&
                        Count(SentLines(*Sim), "TEXT") == 1 &&
                        Form->TextMemo->LineCount() > asked.size() + 2;
      // After the question of Reset Connection the lost connection's last lines may still
      // have come: there the window's own mark says where the new text begins.
      if (back)
        newText =
            Form->TextMemo->Lines().mid(c.Reset ? Form->LogControl->LiveTextFrom() : asked.size());
      return back;
    };
    // The daemon comes back after two failed attempts.
    QTimer restart;
    restart.setInterval(20);
    QObject::connect(&restart, &QTimer::timeout, [&] {
      if (Form->Link().Reconnect().Attempt() < 2) return;
      restart.stop();
      StartSim(QStringList{"--port", QString::number(port)} + sim);
      restarted = true;
    });
    restart.start();
    if (c.Reset)
      Run(Form->Act().DoResetConnection);
    else
      Sim->Stop();
    ASSERT_TRUE(WaitFor([&] { return !held.Log.isEmpty() && held.Open == 0; }, 90000));
    ASSERT_EQ(Sim->Port(), port);

    EXPECT_EQ(held.Log.first(), "confirm: Would you like to Save all Text from Server to File ?");
    EXPECT_EQ(held.MostOpen, 1) << held.Log.join(" | ").toStdString();
    EXPECT_TRUE(held.Errors().isEmpty()) << held.Errors().join(" | ").toStdString();
    // The new connection as it came up: displays, LEDs, panel, text mode, log.
    EXPECT_TRUE(Form->Hlds->Connected());
    EXPECT_EQ(Form->Panel().LCDName->Caption(), "Back Again");
    EXPECT_TRUE(Form->Panel().LEDAdmin->LedOn());
    EXPECT_FALSE(Form->Panel().LEDdenied->LedOn());
    EXPECT_NE(Form->Status().PanelText(0), "Not Connected");
    EXPECT_TRUE(Form->Act().DoGetText->isChecked());
    const auto sent = SentLines(*Sim);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], kAdminSecret);
    EXPECT_EQ(sent[1], "TEXT");
    ASSERT_GT(Form->TextMemo->LineCount(), 0);
    // The new connection's text stays as it was, and more of it follows.
    EXPECT_EQ(Form->TextMemo->Lines().mid(0, newText.size()), newText);
    EXPECT_FALSE(Form->TextMemo->Lines().contains(QString()));
    const int shown = Form->TextMemo->LineCount();
    EXPECT_TRUE(WaitFor([&] { return Form->TextMemo->LineCount() > shown; }));
    // Yes saved the lost connection's text, and only it.
    QFile saved(file);
    if (c.ToFile) {
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      EXPECT_EQ(saved.readAll(), (asked.join("\r\n") + "\r\n").toLatin1());
    } else {
      EXPECT_FALSE(saved.exists());
    }
    EXPECT_EQ(held.Log.filter(QRegularExpression("^save: ")).size(), c.Yes ? 1 : 0);
    Form->Timer->stop();
    Form.reset();
  }
}

// A kick or map dialog opened for one connection and answered after the daemon went and the
// console connected again sends nothing over the new connection: the player's user number
// and the maps were the lost connection's. A line sent afterwards shows that nothing went
// ahead of it.
TEST_F(Reconnect, DialogsOfTheLostConnectionDoNotActOnTheNewOne) {
  struct TCase {
    const char* Name;
    QAction* TWindowActions::*Action;
    const char* Refused;  // the start of the line the dialog would send
  };
  const TCase cases[] = {{"kick", &TWindowActions::DoKickBan, "kick # "},
                         {"map", &TWindowActions::DoChangeMap, "changelevel "}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList sim = {"--tick", "100"};
    StartSim(sim);
    const quint16 port = Sim->Port();
    OpenWith({KeepProfile("valve", port)});
    Form->Timer->start();
    ConnectAndWaitForInit();
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) > 1; }));
    TPlayerListAccess::Select(*Form->PlayerList, 0);
    Answers.ConfirmAnswers = {true};
    bool answered = false;
    AnswerNextDialog(
        [&](QDialog* dlg) {
          if (auto* maps = qobject_cast<TMapDlg*>(dlg))
            TDialogAccess::MapLB(*maps)->setCurrentRow(1);
          Sim->Stop();
          StartSim(QStringList{"--port", QString::number(port)} + sim);
          EXPECT_TRUE(WaitFor([&] {
            return Form->Hlds->Connected() && Count(SentLines(*Sim), kAdminSecret) == 1 &&
                   TPlayerListAccess::RowCount(*Form->PlayerList) > 1;
          }));
          answered = true;
        },
        TClose::Accept);
    Run(Form->Act().*c.Action);
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    Run(Form->Act().DoRefresh);
    ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), "REFRESH") == 1; }));
    for (const std::string& line : SentLines(*Sim)) EXPECT_NE(line.rfind(c.Refused, 0), 0u) << line;
    Form->Timer->stop();
    Form.reset();
  }
}

// The text mode the operator chose comes back with a connection that the console opens again
// for the same profile (here after Reset Connection), and only then: his own Connect after
// Disconnect, and another profile, start in "No Text" without telling the daemon.
TEST_F(Reconnect, TheChosenTextModeComesBackOnlyWhenTheConsoleReopensTheProfile) {
  struct TCase {
    const char* Name;
    std::function<void()> Again;  // ends the connection and opens the next one
    int Chats;                    // "CHAT" lines over both connections
  };
  const auto tickUntilConnected = [this] {
    ASSERT_TRUE(WaitFor([this] {
      Tick();
      return Form->Hlds->Connected();
    }));
  };
  const TCase cases[] = {
      {"Reset Connection",
       [&] {
         Run(Form->Act().DoResetConnection);
         tickUntilConnected();
       },
       2},
      {"Disconnect, then Connect",
       [&] {
         Disconnect();
         Run(Form->Act().DoConnect);
       },
       1},
      {"another profile",
       [&] {
         Form->ModCB->setCurrentIndex(1);
         emit Form->ModCB->activated(1);
         tickUntilConnected();
       },
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartSim();
    OpenWith({Profile("valve", Sim->Port(), kAdminSecret),
              Profile("cstrike", Sim->Port(), kAdminSecret)});
    ConnectAndWaitForInit();
    Run(Form->Act().DoChat);
    c.Again();
    ASSERT_TRUE(WaitFor([this] { return SentLines(*Sim).size() >= 3; }));
    ASSERT_TRUE(
        WaitFor([this] { return Form->Status().PanelText(0).startsWith("Connected to "); }));
    // Whatever the console sent after the second access string has arrived by now.
    EXPECT_TRUE(Run(Form->Act().DoRefresh));
    ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), "REFRESH") == 1; }))
        << Sim->Recorded().toStdString();
    EXPECT_EQ(Count(SentLines(*Sim), "CHAT"), c.Chats);
    EXPECT_EQ(Form->Act().DoChat->isChecked(), c.Chats == 2);
    EXPECT_EQ(Form->Act().DoNoText->isChecked(), c.Chats == 1);
    EXPECT_EQ(Count(SentLines(*Sim), "NOTEXT"), 0);
    Form.reset();
  }
}

// An attempt that gets through ends the panel's text about the attempts, also while the
// daemon has not said who it is yet.
TEST_F(Reconnect, AnAttemptThatGetsThroughEndsTheRetryText) {
  const quint16 port = ClosedPort();
  OpenWith({KeepProfile("valve", port)});
  Run(Form->Act().DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active(); }));
  TickAt(1000);
  ASSERT_TRUE(Form->Status().PanelText(0).startsWith("Connection refused; reconnecting to "));
  QTcpServer silent;  // accepts and never speaks
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, port));
  TickAt(3000);
  ASSERT_TRUE(Form->Hlds->Connected());
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
  TickAt(3001);
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
}

// Answered while the connection it was asked for is still the one up (Reset Connection, asked
// before the close), the question clears the console as it always did, and is asked once.
TEST_F(Reconnect, AQuestionAnsweredForTheSameConnectionClearsAsBefore) {
  StartSim({"--tick", "100"});
  OpenWith({KeepProfile("valve", Sim->Port())});
  ConnectAndWaitForInit();
  Run(Form->Act().DoGetText);
  ASSERT_TRUE(WaitFor([this] { return Form->TextMemo->LineCount() >= 3; }));
  Answers.Log.clear();
  Run(Form->Act().DoResetConnection);
  EXPECT_EQ(Answers.Log,
            QStringList{"confirm: Would you like to Save all Text from Server to File ?"});
  EXPECT_EQ(Form->TextMemo->LineCount(), 0);
  EXPECT_EQ(Form->Panel().LCDName->Caption(), "not Connected");
  EXPECT_FALSE(Form->Hlds->Connected());
}
