// SPDX-License-Identifier: GPL-3.0-or-later
// TServersLink: the main window's side of the Servers window (Options > Servers...). It makes
// the window at its first use, keeps its rows on the profiles and its main row on the main
// window's connection, has the watchers ask for text only while an alert would notify, tells
// the desktop of a watched server's alerts, and tells the main window when a row was chosen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QComboBox;
class QWidget;
class THlds;
class THistoryRecorder;
class TConsoleSettings;
class TLogAlerts;
class TServersWindow;

class TServersLink : public QObject {
  Q_OBJECT
 public:
  // owner: the main window, the Servers window's parent; modList: its MOD list, whose
  // chosen profile hlds serves while it is active.
  TServersLink(QWidget& owner, const TConsoleSettings& settings, TLogAlerts& alerts,
               const THlds& hlds, const QComboBox& modList);
  // The watchers hand their tables to the recorder, which must still be there.
  ~TServersLink() override;

  // The window, made at its first use.
  TServersWindow* Window();
  // Options > Servers...: shows the window; the watchers' player tables go to recorder
  // (nullptr: nowhere), where the main window's go.
  void Open(THistoryRecorder* recorder);
  // The main window's connection or its chosen profile changed.
  void MainLinkChanged();
  // The profiles changed in Setup: the rows (and their watchers) follow.
  void ProfilesChanged();
  // The program closes: the watchers end their players' sessions and hand over what they
  // hold while the recorder still writes.
  void Closing();

  // Where a watched server's alert goes; the desktop's notifier unless a test listens.
  std::function<void(const QString& summary, const QString& body)> OnNotify;

 signals:
  // A row was chosen: the main window moves to that profile.
  void Chosen(const std::string& profile);

 private:
  // Watchers ask for the server's text only while an alert would notify of it.
  void AlertsChanged();
  void WatchedAlert(const std::string& profile, const std::string& msg);

  QWidget& FOwner;
  const TConsoleSettings& FSettings;
  TLogAlerts& FAlerts;
  const THlds& FHlds;
  const QComboBox& FModList;
  QPointer<TServersWindow> FWindow;
};
