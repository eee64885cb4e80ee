// Drives a modal dialog from a test: once the dialog is the active modal widget, act runs
// inside its nested loop (and is expected to close it).
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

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
