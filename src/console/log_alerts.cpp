// SPDX-License-Identifier: GPL-3.0-or-later
// Alerts of the text log: the colour overlay, the desktop notifications and their throttle.
#include "console/log_alerts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <utility>

#include "console/alerts_dlg.h"
#include "settings/console_settings.h"
#include "widgets/color_memo.h"
#include "widgets/tcolor.h"

// Looks for alert texts in log lines, with Match serving two paths: the overlay colours a line
// that matches, and Text notifies the desktop when the window is inactive and the throttle lets
// the alert pass. Edited lists go through Commit into the settings, whose Changed signal leads to
// Refresh. The settings, memo and window are held by reference and must stay alive while this
// object uses them.
TLogAlerts::TLogAlerts(TConsoleSettings& settings, TColorMemo& memo, QWidget& window)
    : QObject(&window),
      FSettings(settings),
      FMemo(memo),
      FWindow(window),
      FNotifier(new TDesktopNotifier(this)),
      FNow([clock = std::make_shared<QElapsedTimer>()] {
        // The clock starts at its first reading. It sits behind a pointer because the lambda's own
        // captures are const.
        if (!clock->isValid()) clock->start();
        return clock->elapsed();
      }) {
  connect(&FSettings, &TConsoleSettings::Changed, this, [this](TConsoleSettings::TParts parts) {
    if (parts.testFlag(TConsoleSettings::TPart::Alerts)) Refresh();
  });
  // The first alert a line holds marks the whole line, over every colour rule.
  FMemo.SetLineOverlay([this](const QString& line) -> std::vector<TColorSpan> {
    const int k = Match(line);
    if (k < 0) return {};
    const QColor c = TColorToQColor(List()[std::size_t(k)].Color);
    if (!c.isValid() || line.isEmpty()) return {};
    return {TColorSpan{0, int(line.size()), c}};
  });
}

TLogAlerts::~TLogAlerts() = default;

const TAlerts& TLogAlerts::List() const { return std::as_const(FSettings).Alerts(); }

int TLogAlerts::Match(const QString& line, bool notifyOnly) const {
  const TAlerts& alerts = List();
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const TAlert& a = alerts[i];
    // An empty text is contained in every line, so it would match them all. With a silent "lag"
    // before a notifying "lag spike", the line "lag spike seen" gives 0, but 1 with notifyOnly.
    if (a.Text.empty() || (notifyOnly && !a.Notify)) continue;
    if (line.contains(QString::fromLatin1(a.Text), Qt::CaseInsensitive)) return int(i);
  }
  return -1;
}

bool TLogAlerts::AnyNotifies() const {
  bool notify = false;
  for (const TAlert& a : List()) notify = notify || (a.Notify && !a.Text.empty());
  return notify;
}

std::optional<int> TLogAlerts::Pass(const std::string& key) { return FThrottle.Pass(key, FNow()); }

void TLogAlerts::Refresh() {
  FThrottle.Reset();
  FMemo.RulesChanged();
  emit Changed();
}

void TLogAlerts::Text(const std::string& msg) {
  if (FWindow.isActiveWindow()) return;
  const QString line = QString::fromLatin1(msg);
  const int k = Match(line, true);
  if (k < 0) return;
  const TAlert& alert = List()[std::size_t(k)];
  // Matching ignores letter case, so the key does too: "Admin" and "admin" share one throttle
  // entry.
  const std::optional<int> held = Pass(QString::fromLatin1(alert.Text).toLower().toStdString());
  if (!held) return;
  FNotifier->Notify(AlertSummary(QString::fromLatin1(alert.Text)), AlertBody(line, *held));
  QApplication::alert(&FWindow);
}

void TLogAlerts::Commit(const TAlerts& edited) {
  // OK without a change ends here, so nothing is written and the throttle keeps its state.
  if (edited == List()) return;
  // The log is coloured anew as the settings tell the change.
  FSettings.SetAlerts(edited);
  SaveAlerts(List());
}

void TLogAlerts::Edit(TAlertsDlg* dlg) {
  if (!dlg) return;
  dlg->SetAlerts(List());
  if (dlg->exec() != QDialog::Accepted) return;
  Commit(dlg->EditedAlerts());
}
