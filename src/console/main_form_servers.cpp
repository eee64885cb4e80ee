// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Servers...: the overview of every profile, and the way from one of its rows to
// the main window's connection.
#include <QAction>
#include <QComboBox>

#include "console/main_form.h"
#include "console/servers_window.h"
#include "console/window_history.h"
#include "core/app_error.h"
#include "history/history_link.h"

TServersWindow* TMainForm::ServersWindow() {
  if (FServersWindow) return FServersWindow;
  FServersWindow = new TServersWindow(this);
  FServersWindow->OnChoose = [this](const std::string& profile) { ChooseServer(profile); };
  FServersWindow->OnRefreshMain = [this] { ServersMainLink(); };
  FServersWindow->Model()->OnWatchedText = [this](const std::string& profile,
                                                  const std::string& msg) {
    RunGuarded([&] { WatchedAlert(profile, msg); });
  };
  return FServersWindow;
}

void TMainForm::DoServersExecute() {
  // The watchers' player tables go where the main window's go.
  THistoryLink* link = FHistory->Link();
  ServersWindow()->Model()->SetRecorder(link ? &link->Recorder() : nullptr);
  ServersWindow()->Open(ModSettings());
  ServersAlertsChanged();
}

// Watchers ask for the server's text only while an alert would notify of it.
void TMainForm::ServersAlertsChanged() {
  if (!FServersWindow) return;
  bool notify = false;
  for (const TAlert& a : Alerts()) notify = notify || (a.Notify && !a.Text.empty());
  FServersWindow->Model()->SetTextWanted(notify);
}

// A line of a watched server's text: an alert that notifies tells the desktop which server
// said it, once per interval for each alert and server; the row counts it.
void TMainForm::WatchedAlert(const std::string& profile, const std::string& Msg) {
  const QString line = QString::fromLatin1(Msg);
  const int k = MatchAlert(line, true);
  if (k < 0 || !FServersWindow) return;
  TServersModel* model = FServersWindow->Model();
  model->AddAlert(model->RowOf(profile));
  const TAlert& alert = Alerts()[std::size_t(k)];
  const std::string key = QString::fromLatin1(alert.Text).toLower().toStdString() + '\n' + profile;
  const std::optional<int> held = FAlertThrottle.Pass(key, FAlertNow());
  if (!held) return;
  const QString summary =
      AlertSummary(QString::fromLatin1(alert.Text)) + " on " + QString::fromLatin1(profile);
  if (FServersNotify)
    FServersNotify(summary, AlertBody(line, *held));
  else
    Notifier->Notify(summary, AlertBody(line, *held));
}

// The main window's own connection is shown from its own daemon client, not watched twice.
void TMainForm::ServersMainLink() {
  if (!FServersWindow) return;
  const int index = ModCB->currentIndex();
  const bool serving = Hlds->Active() && index >= 0 && index < int(ModSettings().size());
  FServersWindow->Model()->SetMainLink(serving ? ModSettings()[std::size_t(index)].ModName : "",
                                       serving ? Hlds : nullptr);
}

// A chosen row: the operator's own choice in the MOD list, then Connect when the console is
// not connected, so that the full console comes up for that server.
void TMainForm::ChooseServer(const std::string& profile) {
  const int index = ModCB->findText(QString::fromLatin1(profile), Qt::MatchExactly);
  if (index < 0) return;
  if (index != ModCB->currentIndex()) {
    ModCB->setCurrentIndex(index);
    Execute(DoResetConnection);
  }
  if (!FReconnect.KeepConnected && !Hlds->Active()) Execute(DoConnect);
  ServersMainLink();
  raise();
  activateWindow();
}

void TMainForm::ServersProfilesChanged() {
  if (!FServersWindow) return;
  FServersWindow->Model()->SetProfiles(ModSettings());
  ServersMainLink();
}

// The program closes: the watchers end their players' sessions and hand over what they hold
// while the recorder still writes.
void TMainForm::ServersClosing() { FServersWindow->Model()->SetWatching(false); }
