// SPDX-License-Identifier: GPL-3.0-or-later
// TLogAlerts: the alerts of the text log (Options > Alerts...). Lines that hold a watched
// word are drawn in its colour over the colour rules, and the desktop is told of them while
// the window is not active, once per interval for each alert.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/alert_notifier.h"
#include "settings/settings_ops.h"

class QWidget;
class TAlertsDlg;
class TColorMemo;
class TConsoleSettings;

class TLogAlerts : public QObject {
  Q_OBJECT
 public:
  // Colours memo's lines by the settings' alerts and follows their changes; window is the
  // one whose activity holds notifications back and which asks for attention.
  TLogAlerts(TConsoleSettings& settings, TColorMemo& memo, QWidget& window);
  ~TLogAlerts() override;

  // The committed alerts, the settings object's.
  const TAlerts& List() const;
  // The first alert that line holds (in any letter case), or -1; with notifyOnly the first
  // of those that notify.
  int Match(const QString& line, bool notifyOnly = false) const;
  // Whether any alert would notify (one with a text and Notify on).
  bool AnyNotifies() const;
  // A TEXT or SB line came: tells the desktop when it holds an alert that notifies and the
  // window is not active.
  void Text(const std::string& msg);
  // The alert named key matched now: the matches held back since its last notification, or
  // nothing while it is held back too.
  std::optional<int> Pass(const std::string& key);
  // The list the operator edited in the dialog: committed and stored at once when it
  // differs, and alone (a font chosen in this run waits for its question at close).
  void Commit(const TAlerts& edited);
  // Options > Alerts...: the dialog edits the list, OK commits it; nothing without a dialog.
  void Edit(TAlertsDlg* dlg);
  // The alerts changed: the log is coloured anew, the throttle starts afresh, Changed tells.
  void Refresh();

  TDesktopNotifier& Notifier() { return *FNotifier; }
  // The steady clock in milliseconds the throttle runs on; tests set their own.
  void SetClock(std::function<std::int64_t()> now) { FNow = std::move(now); }

 signals:
  void Changed();

 private:
  TConsoleSettings& FSettings;
  TColorMemo& FMemo;
  QWidget& FWindow;
  TDesktopNotifier* FNotifier;
  TAlertThrottle FThrottle;
  std::function<std::int64_t()> FNow;
};
