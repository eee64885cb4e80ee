// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window's glue: the overview of every profile beside the main window's own
// connection, and the way from one of its rows to that connection.
#include "console/window_servers.h"

#include <QComboBox>

#include "console/log_alerts.h"
#include "console/servers_window.h"
#include "core/app_error.h"
#include "link/hlds.h"
#include "settings/console_settings.h"

TServersLink::TServersLink(QWidget& owner, const TConsoleSettings& settings, TLogAlerts& alerts,
                           const THlds& hlds, const QComboBox& modList)
    : FOwner(owner), FSettings(settings), FAlerts(alerts), FHlds(hlds), FModList(modList) {
  connect(&FAlerts, &TLogAlerts::Changed, this, &TServersLink::AlertsChanged);
}

TServersLink::~TServersLink() { delete FWindow; }

TServersWindow* TServersLink::Window() {
  if (FWindow) return FWindow;
  FWindow = new TServersWindow(&FOwner);
  FWindow->OnChoose = [this](const std::string& profile) { emit Chosen(profile); };
  FWindow->OnRefreshMain = [this] { MainLinkChanged(); };
  FWindow->Model()->OnWatchedText = [this](const std::string& profile, const std::string& msg) {
    RunGuarded([&] { WatchedAlert(profile, msg); });
  };
  return FWindow;
}

void TServersLink::Open(THistoryRecorder* recorder) {
  Window()->Model()->SetRecorder(recorder);
  Window()->Open(FSettings.ModSettings());
  AlertsChanged();
}

void TServersLink::AlertsChanged() {
  if (!FWindow) return;
  FWindow->Model()->SetTextWanted(FAlerts.AnyNotifies());
}

// A line of a watched server's text: an alert that notifies tells the desktop which server
// said it, once per interval for each alert and server; the row counts it.
void TServersLink::WatchedAlert(const std::string& profile, const std::string& msg) {
  const QString line = QString::fromLatin1(msg);
  const int k = FAlerts.Match(line, true);
  if (k < 0 || !FWindow) return;
  TServersModel* model = FWindow->Model();
  model->AddAlert(model->RowOf(profile));
  const TAlert& alert = FAlerts.List()[std::size_t(k)];
  const std::string key = QString::fromLatin1(alert.Text).toLower().toStdString() + '\n' + profile;
  const std::optional<int> held = FAlerts.Pass(key);
  if (!held) return;
  const QString summary =
      AlertSummary(QString::fromLatin1(alert.Text)) + " on " + QString::fromLatin1(profile);
  if (OnNotify)
    OnNotify(summary, AlertBody(line, *held));
  else
    FAlerts.Notifier().Notify(summary, AlertBody(line, *held));
}

// The main window's own connection is shown from its own daemon client, not watched twice.
void TServersLink::MainLinkChanged() {
  if (!FWindow) return;
  const int index = FModList.currentIndex();
  const TModSettings& profiles = FSettings.ModSettings();
  const bool serving = FHlds.Active() && index >= 0 && index < int(profiles.size());
  FWindow->Model()->SetMainLink(serving ? profiles[std::size_t(index)].ModName : "",
                                serving ? &FHlds : nullptr);
}

void TServersLink::ProfilesChanged() {
  if (!FWindow) return;
  FWindow->Model()->SetProfiles(FSettings.ModSettings());
  MainLinkChanged();
}

void TServersLink::Closing() {
  if (FWindow) FWindow->Model()->SetWatching(false);
}
