// SPDX-License-Identifier: GPL-3.0-or-later
// Connection control of the real main window against the real daemon: start-up, Connect
// with a stored or a prompted access string, Disconnect, a lost connection and its one
// reconnection, a new MOD choice, and bad profiles.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include "main_form_fixture.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"

using namespace console_test;

TEST_F(MainFormTest, StartSelectsLastProfileAndConnectsNothing) {
  StartSim();
  WriteStore(
      {Profile("cstrike", Sim->Port(), kUserSecret), Profile("valve", Sim->Port(), kAdminSecret)},
      1);
  OpenForm();
  Tick(3);
  EXPECT_EQ(Form->ModCB->count(), 2);
  EXPECT_EQ(Form->ModCB->currentText(), "valve");
  EXPECT_FALSE(Form->Hlds->Active());
  EXPECT_FALSE(Form->Panel().LEDConnect->LedOn());
  EXPECT_EQ(Form->Panel().LCDName->Caption(), "not Connected");
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
  EXPECT_TRUE(Sim->Recorded().isEmpty());
  EXPECT_TRUE(Answers.Log.isEmpty()) << Answers.Log.join('\n').toStdString();
}

TEST_F(MainFormTest, ConnectSendsTheStoredAccessStringFirst) {
  StartSim();
  OpenConnected(kAdminSecret);
  Tick();
  EXPECT_TRUE(Form->Panel().LEDConnect->LedOn());
  EXPECT_TRUE(Form->Link().Reconnect().KeepConnected);
  EXPECT_TRUE(Form->Act().DoNoText->isChecked());
  ASSERT_TRUE(WaitFor([this] { return !SentLines(*Sim).empty(); }));
  EXPECT_EQ(SentLines(*Sim).front(), kAdminSecret);
  // "No Text" is marked without telling the daemon.
  EXPECT_EQ(Count(SentLines(*Sim), "NOTEXT"), 0);
}

TEST_F(MainFormTest, ProfileWithoutStoredAccessStringAsksEveryTime) {
  StartSim();
  WriteStore({Profile("valve", Sim->Port(), "not-used", false)});
  OpenForm();
  for (int round = 0; round < 2; ++round) {
    QString fieldOnOpen = "unset";
    AnswerNextDialog([&](QDialog* dlg) {
      auto* pw = qobject_cast<TPasswordDlg*>(dlg);
      ASSERT_NE(pw, nullptr);
      fieldOnOpen = TDialogAccess::Password(*pw)->text();
      EXPECT_EQ(TDialogAccess::Password(*pw)->echoMode(), QLineEdit::Password);
      TDialogAccess::Password(*pw)->setText(kUserSecret);
    });
    ConnectAndWaitForInit();
    EXPECT_EQ(fieldOnOpen, "");
    Disconnect();
  }
  const auto lines = SentLines(*Sim);
  EXPECT_EQ(Count(lines, kUserSecret), 2);
  EXPECT_EQ(Count(lines, "not-used"), 0);
}

TEST_F(MainFormTest, CancelledPasswordPromptOpensNothing) {
  StartSim();
  WriteStore({Profile("valve", Sim->Port(), "", false)});
  OpenForm();
  AnswerNextDialog(nullptr, false);
  Run(Form->Act().DoConnect);
  EXPECT_FALSE(Form->Hlds->Active());
  EXPECT_FALSE(Form->Link().Reconnect().KeepConnected);
  EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(MainFormTest, DisconnectClearsAndDoesNotReconnect) {
  StartSim();
  OpenConnected(kAdminSecret);
  Disconnect();
  EXPECT_FALSE(Form->Link().Reconnect().KeepConnected);
  EXPECT_EQ(Form->Panel().LCDName->Caption(), "not Connected");
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
  EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 0);
  EXPECT_FALSE(Form->Act().DoNoText->isChecked());
  Tick(5);
  QTest::qWait(200);
  EXPECT_FALSE(Form->Hlds->Active());
  EXPECT_EQ(Count(SentLines(*Sim), kAdminSecret), 1);
}

TEST_F(MainFormTest, LostConnectionIsReopenedOnceAndAFailedAttemptIsNotRepeated) {
  StartSim({"--drop-after", "1"});
  OpenConnected(kAdminSecret);
  Tick();  // sees the connection up
  // The daemon drops the connection: the console is cleared and the next tick reconnects.
  ASSERT_TRUE(WaitFor([this] { return Form->Panel().LCDName->Caption() == "not Connected"; }));
  EXPECT_FALSE(Form->Hlds->Connected());
  EXPECT_TRUE(Form->Link().Reconnect().KeepConnected);
  Tick();
  EXPECT_TRUE(Form->Link().Reconnect().ReconnectTried);
  ASSERT_TRUE(WaitFor([this] { return Form->Hlds->Connected(); }));
  ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), kAdminSecret) == 2; }));
  ASSERT_TRUE(WaitFor([this] { return Form->Status().PanelText(0).startsWith("Connected to "); }));
  Tick();  // seen up again: the next loss may reconnect once more
  EXPECT_FALSE(Form->Link().Reconnect().ReconnectTried);

  // Now the daemon goes away: the one attempt fails, with one message, and is not repeated.
  Sim->Stop();
  ASSERT_TRUE(WaitFor([this] {
    return !Form->Hlds->Connected() && Form->Panel().LCDName->Caption() == "not Connected";
  }));
  Tick();
  ASSERT_TRUE(WaitFor([this] { return !Errors().isEmpty(); }));
  for (int i = 0; i < 10; ++i) {
    Tick();
    QTest::qWait(20);
  }
  EXPECT_EQ(Errors().size(), 1) << Errors().join('\n').toStdString();
  EXPECT_TRUE(Errors().first().startsWith("Asynchronous socket error"));
  EXPECT_TRUE(Form->Link().Reconnect().ReconnectTried);
  EXPECT_FALSE(Form->Hlds->Connected());
}

TEST_F(MainFormTest, NewModChoiceWhileConnectedMovesToTheNewProfile) {
  StartSim();
  WriteStore(
      {Profile("cstrike", Sim->Port(), kUserSecret), Profile("valve", Sim->Port(), kAdminSecret)},
      1);
  OpenForm();
  ConnectAndWaitForInit();
  Tick();
  // The operator picks "cstrike": the connection closes, and the next tick opens the new one.
  Form->ModCB->setCurrentIndex(0);
  emit Form->ModCB->activated(0);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Connected(); }));
  EXPECT_EQ(Form->Panel().LCDName->Caption(), "not Connected");
  Tick();
  ASSERT_TRUE(WaitFor([this] { return Form->Hlds->Connected(); }));
  ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), kUserSecret) == 1; }));
  EXPECT_EQ(SentLines(*Sim).front(), kAdminSecret);
}

TEST_F(MainFormTest, NewModChoiceWhileIdleOnlyClears) {
  StartSim();
  WriteStore(
      {Profile("cstrike", Sim->Port(), kUserSecret), Profile("valve", Sim->Port(), kAdminSecret)});
  OpenForm();
  Form->Bar().SayEdit->setText("half typed");
  Form->ModCB->setCurrentIndex(1);
  emit Form->ModCB->activated(1);
  EXPECT_EQ(Form->Bar().SayEdit->text(), "");
  Tick(3);
  QTest::qWait(100);
  EXPECT_FALSE(Form->Hlds->Active());
  EXPECT_TRUE(Sim->Recorded().isEmpty());
}

TEST_F(MainFormTest, BadProfilesReportOnceAndLeaveTheConsoleUsable) {
  struct Case {
    const char* name;
    std::string port;
    QString error;
  };
  const quint16 closed = ClosedPort();
  const std::vector<Case> cases = {
      {"port is no number", "27o15", "'27o15' is not a valid integer value"},
      {"nothing listens", std::to_string(closed), "Asynchronous socket error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSettings p = Profile("valve", 0, kAdminSecret);
    p.PortName = c.port;
    WriteStore({p});
    OpenForm();
    Run(Form->Act().DoConnect);
    ASSERT_TRUE(WaitFor([this] { return !Errors().isEmpty() && !Form->Hlds->Active(); }));
    QTest::qWait(100);
    ASSERT_EQ(Errors().size(), 1) << Errors().join('\n').toStdString();
    EXPECT_TRUE(Errors().first().startsWith(c.error)) << Errors().first().toStdString();
    EXPECT_FALSE(Form->Hlds->Connected());
    // Still usable: the operator can change the profile and reset.
    EXPECT_TRUE(Run(Form->Act().DoResetConnection));
    EXPECT_TRUE(Form->Act().DoConnect->isEnabled());
    Form.reset();
    Answers.Log.clear();
  }
}

TEST_F(MainFormTest, DamagedStoreIsSetAsideWithANotice) {
  {
    QFile f(QString::fromStdString(TKeyStore::Folder()) + "/settings.db");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a settings store at all, just some text over several bytes\n");
  }
  AnswerNextDialog(nullptr, false);  // the first-run setup: nothing to keep
  OpenForm();
  ASSERT_FALSE(Answers.Log.isEmpty());
  EXPECT_TRUE(Answers.Log.first().startsWith("notice: ")) << Answers.Log.join('\n').toStdString();
  EXPECT_EQ(Form->ModCB->count(), 0);
}

TEST_F(MainFormTest, ConsoleStaysResponsiveWhileAnAttemptIsUnderWay) {
  // An address that answers nothing: the attempt stays open, or fails on its own.
  TSettings p = Profile("valve", 27015, kAdminSecret);
  p.HostName = "10.255.255.1";
  WriteStore({p});
  OpenForm();
  Run(Form->Act().DoConnect);
  EXPECT_TRUE(Form->Hlds->Active() || !Errors().isEmpty());
  bool loopRan = false;
  QTimer::singleShot(0, [&] { loopRan = true; });
  ASSERT_TRUE(WaitFor([&] { return loopRan; }));
  Tick();
  EXPECT_FALSE(Form->Panel().LEDConnect->LedOn());
  Run(Form->Act().DoDisconnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active(); }));
  EXPECT_FALSE(Form->Link().Reconnect().KeepConnected);
  EXPECT_LE(Errors().size(), 1);
}

TEST_F(MainFormTest, StoredLastModBeyondTheListSelectsNothing) {
  StartSim();
  for (const int lastMod : {2, -5}) {
    SCOPED_TRACE(lastMod);
    WriteStore(
        {Profile("cstrike", Sim->Port(), kUserSecret), Profile("valve", Sim->Port(), kAdminSecret)},
        -1);
    SaveLastMod(lastMod);
    OpenForm();
    EXPECT_EQ(Form->ModCB->count(), 2);
    EXPECT_EQ(Form->ModCB->currentIndex(), -1);
    Run(Form->Act().DoConnect);
    EXPECT_FALSE(Form->Hlds->Active());
    EXPECT_FALSE(Form->Link().Reconnect().KeepConnected);
    Form->Timer->stop();
    Form.reset();
  }
}

// A refused access string does not look like a connection that has no name yet: panel 0 says
// which daemon refused it and where to change it (in the setup for a profile that keeps it,
// at the next Connect for one that asks for it); the rest of a refusal stays as it was.
TEST_F(MainFormTest, PanelZeroSaysWhetherTheAccessStringWasRefused) {
  const struct {
    const char* Auth;
    bool SavePassword;  // else typed into the prompt at Connect
    QString Panel;      // %1: the daemon's port
    bool Denied;
  } cases[] = {
      {"not the access string", true,
       "Access string refused by 127.0.0.1:%1; change it in Options > Setup", true},
      {"not the access string", false,
       "Access string refused by 127.0.0.1:%1; type it again at Connect", true},
      {kAdminSecret, true, "Connected to Brindlecast Test Server", false},
      {kAdminSecret, false, "Connected to Brindlecast Test Server", false},
  };
  StartSim();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Auth) + (c.SavePassword ? ", kept" : ", asked"));
    WriteStore({Profile("valve", Sim->Port(), c.SavePassword ? c.Auth : "", c.SavePassword)});
    OpenForm();
    if (!c.SavePassword)
      AnswerNextDialog([&](QDialog* dlg) {
        auto* pw = qobject_cast<TPasswordDlg*>(dlg);
        ASSERT_NE(pw, nullptr);
        TDialogAccess::Password(*pw)->setText(c.Auth);
      });
    ConnectAndWaitForInit();
    EXPECT_EQ(Form->Status().PanelText(0), QString(c.Panel).arg(Sim->Port()));
    EXPECT_EQ(Form->Panel().LEDdenied->LedOn(), c.Denied);
    EXPECT_EQ(Form->Act().DoSaveText->isEnabled(), !c.Denied);
    EXPECT_TRUE(Form->Hlds->Connected());
    Form.reset();
  }
}

// A profile whose stored access string cannot be opened (the key file lost, or another
// store's in its place): Connect says which profile and why, asks for the access string with
// the password prompt and connects with it; within the run it does not ask again.
TEST_F(MainFormTest, AnAccessStringThatCannotBeOpenedIsAskedFor) {
  const struct {
    const char* Title;
    std::function<void()> LoseKey;
  } cases[] = {
      {"no key file", [] { QFile::remove(QString::fromStdString(SecretKeyFile())); }},
      {"another store's key",
       [] {
         QFile key(QString::fromStdString(SecretKeyFile()));
         ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
         key.write(QByteArray(32, 'k'));
       }},
  };
  StartSim();
  int connections = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
    c.LoseKey();
    OpenForm();
    Answers.Log.clear();
    QString fieldOnOpen = "no prompt";
    AnswerNextDialog([&](QDialog* dlg) {
      auto* pw = qobject_cast<TPasswordDlg*>(dlg);
      ASSERT_NE(pw, nullptr);
      fieldOnOpen = TDialogAccess::Password(*pw)->text();
      TDialogAccess::Password(*pw)->setText(kAdminSecret);
    });
    ConnectAndWaitForInit();
    ++connections;
    EXPECT_EQ(fieldOnOpen, "");
    EXPECT_EQ(Answers.Log,
              QStringList{"notice: " + QString::fromStdString(UnopenedAuthText("valve"))});
    // Asked once: the next Connect of the run uses what was typed.
    Disconnect();
    Answers.Log.clear();
    bool askedAgain = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        askedAgain = true;
        dlg->reject();
      }
    });
    watch.start(20);
    ConnectAndWaitForInit();
    watch.stop();
    ++connections;
    EXPECT_FALSE(askedAgain);
    EXPECT_TRUE(Answers.Log.isEmpty()) << Answers.Log.join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), kAdminSecret) == connections; }));
    Form.reset();
  }
}
