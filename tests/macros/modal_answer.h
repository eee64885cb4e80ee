// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers for code that opens modal dialogs itself: answer the next one once it is up,
// and wait for a condition with the event loop running.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "dialog_access.h"

// Spins the event loop until cond holds; false when it did not within timeoutMs.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

// Runs answer on the next modal widget once it is shown, from inside its own loop. A
// dialog that never comes up within 10 s is a test failure.
inline void WhenModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  const QDeadlineTimer deadline(10000);
  QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer), deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (!deadline.hasExpired()) return;
      ADD_FAILURE() << "no modal dialog came up";
      timer->stop();
      timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    answer(modal);
  });
  timer->start();
}

// Answers the next modal dialog of type D: fill prepares it, then OK or Cancel is clicked.
template <typename D>
void AnswerDialog(std::function<void(D&)> fill, bool ok) {
  WhenModal([fill = std::move(fill), ok](QWidget* modal) {
    auto* dlg = qobject_cast<D*>(modal);
    if (!dlg) {
      ADD_FAILURE() << "unexpected modal " << modal->metaObject()->className();
      modal->close();
      return;
    }
    if (fill) fill(*dlg);
    (ok ? TDialogAccess::OKBtn(*dlg) : TDialogAccess::CancelBtn(*dlg))->click();
  });
}
