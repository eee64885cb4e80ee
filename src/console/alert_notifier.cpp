// SPDX-License-Identifier: GPL-3.0-or-later
// The alert notifications: the throttle, and the way to the desktop (the notification service
// on the session bus, else the tray icon).
#include "console/alert_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "widgets/app_icon.h"

// Decides whether a match may notify now, and carries a notification to the desktop. For each key
// the throttle keeps the time of the last match let through and a count of those held since, the
// number AlertBody adds under the line. Notify tries the session bus first and ShowInTray second,
// and both ways end in Delivered.
std::optional<int> TAlertThrottle::Pass(const std::string& key, std::int64_t nowMs) {
  auto it = FStates.find(key);
  if (it == FStates.end()) {
    FStates[key] = TState{nowMs, 0};
    return 0;
  }
  TState& s = it->second;
  // Held matches leave Last alone, so a steady stream still gets through. With an interval of
  // 10000, a match passes at 0, those at 4000 and 9999 are held, and one at 10000 passes and
  // returns 2.
  if (nowMs - s.Last < FInterval) {
    ++s.Held;
    return std::nullopt;
  }
  const int held = s.Held;
  s = TState{nowMs, 0};
  return held;
}

QString AlertSummary(const QString& alertText) {
  return QStringLiteral("Brindlecast: \"%1\"").arg(alertText);
}

QString AlertBody(const QString& line, int heldBack) {
  if (heldBack <= 0) return line;
  return QStringLiteral("%1\n(and %2 more)").arg(line).arg(heldBack);
}

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    ShowInTray(summary, body);
    return;
  }
  FLastRoute = TRoute::Pending;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  // Services may read the body as markup: the daemon's text is shown as it is.
  call << QStringLiteral("Brindlecast") << uint(0) << QStringLiteral("org.velmarch.Brindlecast")
       << summary << body.toHtmlEscaped() << QStringList() << QVariantMap() << int(-1);
  // The reply comes later through the event loop. The lambda keeps the unescaped body, because the
  // tray fallback gets plain text.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, summary, body](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError())
              ShowInTray(summary, body);
            else
              Delivered(TRoute::Bus);
          });
}

void TDesktopNotifier::ShowInTray(const QString& summary, const QString& body) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    Delivered(TRoute::None);
    return;
  }
  if (!FTray) {
    FTray = new QSystemTrayIcon(AppIcon(), this);
    FTray->setToolTip("Brindlecast");
  }
  FTray->show();
  FTray->showMessage(summary, body, QSystemTrayIcon::Information);
  Delivered(TRoute::Tray);
}

void TDesktopNotifier::Delivered(TRoute route) {
  // Set before the callback, so a handler that asks LastRoute gets the new route.
  FLastRoute = route;
  if (OnDelivered) OnDelivered(route);
}
