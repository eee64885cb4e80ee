// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the tests drive it: a store of its own in a temporary folder, scripted
// operator answers, the program's dialogs, and the real daemon on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/about_dlg.h"
#include "console/kick_dlg.h"
#include "console/main_form.h"
#include "console/map_dlg.h"
#include "console/password_dlg.h"
#include "core/app_error.h"
#include "dialog_access.h"
#include "main_form_access.h"
#include "menu_text.h"
#include "scripted_prompt.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "sim_process.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace console_test {

inline constexpr const char* kAdminSecret = "admin-secret";
inline constexpr const char* kUserSecret = "user-secret";

// Waits for a condition while the event loop runs; the time-out is generous for a loaded
// machine and never part of what is tested.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
  return QTest::qWaitFor(condition, ms);
}

// The lines the daemon received, as the console framed them (each ends in LF CR).
inline std::vector<std::string> SentLines(const TSimProcess& sim) {
  const QByteArray all = sim.Recorded();
  std::vector<std::string> lines;
  qsizetype from = 0;
  for (;;) {
    const qsizetype end = all.indexOf("\n\r", from);
    if (end < 0) break;
    lines.emplace_back(all.constData() + from, static_cast<std::size_t>(end - from));
    from = end + 2;
  }
  return lines;
}

inline int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A port on which nothing listens.
inline quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

inline TSettings Profile(const std::string& name, quint16 port, const std::string& auth,
                         bool savePassword = true) {
  TSettings p;
  p.ModName = name;
  p.HostName = "127.0.0.1";
  p.PortName = std::to_string(port);
  p.Auth = auth;
  p.SavePassword = savePassword;
  return p;
}

// What becomes of the next modal dialog once the test's function has seen it.
enum class TClose { Accept, Reject, ByFunction };

// Answers the next modal dialog that opens: fn gets it, then it is accepted or rejected, or
// left to fn (which clicks one of its buttons).
inline void AnswerNextDialog(const std::function<void(QDialog*)>& fn, TClose close) {
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, fn, close] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    if (fn) fn(dlg);
    if (close == TClose::Accept) dlg->accept();
    if (close == TClose::Reject) dlg->reject();
  });
  poll->start();
}
inline void AnswerNextDialog(const std::function<void(QDialog*)>& fn, bool accept = true) {
  AnswerNextDialog(fn, accept ? TClose::Accept : TClose::Reject);
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FStore.isValid());
    TKeyStore::SetFolder(FStore.path().toStdString());
    // The window's history file lives in the data folder: each test has its own.
    qputenv("XDG_DATA_HOME", FStore.filePath("data").toLocal8Bit());
    FPreviousHandler = SetApplicationErrorHandler(
        [](const std::string& text) { ::Prompt().Error(QString::fromLatin1(text)); });
  }

  void TearDown() override {
    if (Form) {
      Form->Timer->stop();
      Form.reset();
    }
    SetApplicationErrorHandler(FPreviousHandler);
  }

  // A store that is not a first run: the version, the four LCD colours and the profiles.
  void WriteStore(const TModSettings& profiles, int lastMod = 0) {
    WriteVersion();
    SaveModSettings(profiles);
    TConfig colours;
    colours.Border = 0;
    colours.BackGround = 0;
    colours.PixelOn = 0xFFFF00;
    colours.PixelOff = 0x808080;
    SaveLcdColors(colours);
    if (lastMod >= 0) SaveLastMod(lastMod);
  }

  // Starts the daemon with an administrator and a user access string plus args.
  void StartSim(const QStringList& args = {}) {
    Sim = std::make_unique<TSimProcess>();
    QStringList all{"--access", QString("admin=") + kAdminSecret, "--access",
                    QString("user=") + kUserSecret};
    all << args;
    ASSERT_TRUE(Sim->Start(all)) << Sim->Output().toStdString();
  }

  // The window with its dialogs, shown and through its start-up sequence, with the real
  // timer stopped: the tests tick it themselves.
  void OpenForm() {
    Form = std::make_unique<TTestMainForm>();
    Form->CreateDialogs();
    Form->Timer->stop();
    Form->show();
    ASSERT_TRUE(WaitFor([this] { return Form->Started; }));
  }

  // The window as the program opens it: its dialogs, then its history in file, then shown.
  void OpenFormWithHistory(const std::string& file) {
    Form = std::make_unique<TTestMainForm>();
    Form->CreateDialogs();
    Form->UseHistory(file);
    Form->Timer->stop();
    Form->show();
    ASSERT_TRUE(WaitFor([this] { return Form->Started; }));
  }

  // One 100 ms tick, as the timer would run it.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) RunGuarded([this] { Form->TimerTimer(); });
  }

  bool Run(QAction* a) {
    bool ran = false;
    RunGuarded([&] { ran = Form->Act().Execute(a); });
    return ran;
  }

  // Connect, and wait until the daemon's INIT (granting access or refusing it) is shown.
  void ConnectAndWaitForInit() {
    Run(Form->Act().DoConnect);
    ASSERT_TRUE(WaitFor([this] { return Form->Hlds->Connected(); }));
    ASSERT_TRUE(WaitFor([this] {
      const QString panel = Form->Status().PanelText(0);
      return panel.startsWith("Connected to ") || panel == Form->AccessRefusedText();
    }));
  }

  // A store with one "valve" profile for the running daemon, the window, and its connection.
  void OpenConnected(const std::string& auth) {
    WriteStore({Profile("valve", Sim->Port(), auth)});
    OpenForm();
    ConnectAndWaitForInit();
  }

  // File > Disconnect, and wait until the console has seen the connection go.
  void Disconnect() {
    Run(Form->Act().DoDisconnect);
    ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Connected(); }));
  }

  // The ways the window goes out of sight and comes back.
  struct TOutOfSight {
    const char* name;
    std::function<void()> away, back;
  };
  std::vector<TOutOfSight> OutOfSight() {
    return {{"minimised", [this] { Form->showMinimized(); }, [this] { Form->showNormal(); }},
            {"hidden", [this] { Form->hide(); }, [this] { Form->show(); }}};
  }

  QStringList Errors() const {
    QStringList out;
    for (const QString& l : Answers.Log)
      if (l.startsWith("error: ")) out << l.mid(7);
    return out;
  }

  TScriptedPrompt Answers;
  std::unique_ptr<TSimProcess> Sim;
  std::unique_ptr<TTestMainForm> Form;

 private:
  QTemporaryDir FStore;
  TErrorHandler FPreviousHandler;
};

}  // namespace console_test
