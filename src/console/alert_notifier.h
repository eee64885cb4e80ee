// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications for the text log's alerts: the freedesktop notification service over
// the session bus, a message of the tray icon where no service answers, and a throttle that
// lets one notification per alert through every interval and counts the rest into the next.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QSystemTrayIcon;

class TAlertThrottle {
 public:
  static constexpr std::int64_t kDefaultIntervalMs = 10000;
  explicit TAlertThrottle(std::int64_t intervalMs = kDefaultIntervalMs) : FInterval(intervalMs) {}

  // A line held the alert named key at nowMs (a steady clock). Gives the number of earlier
  // matches held back since the last notification, to be counted into this one, or nothing
  // when this match is held back too.
  std::optional<int> Pass(const std::string& key, std::int64_t nowMs);
  // Forgets every alert (the list of alerts changed).
  void Reset() { FStates.clear(); }

 private:
  struct TState {
    std::int64_t Last = 0;
    int Held = 0;
  };
  std::int64_t FInterval;
  std::map<std::string, TState> FStates;
};

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";

  // Where the last notification went: the notification service, the tray icon, or nowhere
  // (no service and no tray on this desktop).
  enum class TRoute { Pending, Bus, Tray, None };

  explicit TDesktopNotifier(QObject* parent = nullptr);
  ~TDesktopNotifier() override;

  // Shows summary and body (plain text). The service is asked without waiting; where it is
  // missing or refuses, the tray icon shows the message instead.
  void Notify(const QString& summary, const QString& body);

  TRoute LastRoute() const { return FLastRoute; }
  // Raised once the route of a notification is known.
  std::function<void(TRoute)> OnDelivered;

 private:
  void ShowInTray(const QString& summary, const QString& body);
  void Delivered(TRoute route);

  QSystemTrayIcon* FTray = nullptr;
  TRoute FLastRoute = TRoute::None;
};

// The summary and body of one alert's notification: the line, and the matches held back
// before it ("and 7 more").
QString AlertSummary(const QString& alertText);
QString AlertBody(const QString& line, int heldBack);
