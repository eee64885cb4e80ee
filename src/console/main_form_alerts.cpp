// SPDX-License-Identifier: GPL-3.0-or-later
// Alerts of the text log: lines that hold a watched word are drawn in its colour, and the
// desktop is told of them while the window is not active (Options > Alerts...).
#include <QApplication>
#include <QElapsedTimer>
#include <memory>
#include <utility>

#include "console/alerts_dlg.h"
#include "console/main_form.h"
#include "settings/console_settings.h"
#include "widgets/color_memo.h"
#include "widgets/tcolor.h"

TAlerts& TMainForm::Alerts() { return FSettings->Alerts(); }

int TMainForm::MatchAlert(const QString& line, bool notifyOnly) const {
  const TAlerts& alerts = std::as_const(*FSettings).Alerts();
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const TAlert& a = alerts[i];
    if (a.Text.empty() || (notifyOnly && !a.Notify)) continue;
    if (line.contains(QString::fromLatin1(a.Text), Qt::CaseInsensitive)) return int(i);
  }
  return -1;
}

void TMainForm::InstallAlertOverlay() {
  FAlertNow = [clock = std::make_shared<QElapsedTimer>()] {
    if (!clock->isValid()) clock->start();
    return clock->elapsed();
  };
  Notifier = new TDesktopNotifier(this);
  connect(FSettings, &TConsoleSettings::Changed, this, [this](TConsoleSettings::TParts parts) {
    if (parts.testFlag(TConsoleSettings::TPart::Alerts)) AlertsChanged();
  });
  // The first alert a line holds marks the whole line, over every colour rule.
  TextMemo->SetLineOverlay([this](const QString& line) -> std::vector<TColorSpan> {
    const int k = MatchAlert(line);
    if (k < 0) return {};
    const QColor c = TColorToQColor(Alerts()[std::size_t(k)].Color);
    if (!c.isValid() || line.isEmpty()) return {};
    return {TColorSpan{0, int(line.size()), c}};
  });
}

void TMainForm::AlertsChanged() {
  FAlertThrottle.Reset();
  TextMemo->RulesChanged();
  ServersAlertsChanged();
}

void TMainForm::AlertText(const std::string& Msg) {
  if (isActiveWindow()) return;
  const QString line = QString::fromLatin1(Msg);
  const int k = MatchAlert(line, true);
  if (k < 0) return;
  const TAlert& alert = Alerts()[std::size_t(k)];
  const std::optional<int> held =
      FAlertThrottle.Pass(QString::fromLatin1(alert.Text).toLower().toStdString(), FAlertNow());
  if (!held) return;
  Notifier->Notify(AlertSummary(QString::fromLatin1(alert.Text)), AlertBody(line, *held));
  QApplication::alert(this);
}

void TMainForm::DoAlertsExecute() {
  TAlertsDlg* dlg = Dialogs.AlertsDlg;
  if (!dlg) return;
  dlg->SetAlerts(Alerts());
  if (dlg->exec() != QDialog::Accepted) return;
  const TAlerts edited = dlg->EditedAlerts();
  if (edited == Alerts()) return;
  // The log is coloured anew as the settings tell the change.
  FSettings->SetAlerts(edited);
  // Stored at once, and alone: a font chosen in this run waits for its question at close.
  SaveAlerts(Alerts());
}
