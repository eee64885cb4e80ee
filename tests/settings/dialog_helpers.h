// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the dialog tests: driving a modal dialog from inside its nested loop, and waiting
// for a condition while the event loop runs (Qt Test's QTRY macros report to Qt Test, not to
// GoogleTest, so they are not used here).
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <functional>

// Once dialog is the active modal widget, act runs inside its nested loop (and is expected to
// close it).
inline void WhenModal(QWidget* dialog, std::function<void()> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, dialog, act = std::move(act)] {
    if (QApplication::activeModalWidget() != dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start();
}

// Runs the event loop until condition holds or the time is up; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

// Shows window and waits until it is the active window.
inline bool ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window, 10000);
}
