// SPDX-License-Identifier: GPL-3.0-or-later
// The window's paints go through one gate: Qt asks for a paint of every dirty region with an
// update request to the window, and the gate lets such a request through only once a frame
// has passed since the last one, while the window can be seen.
#include "console/frame_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TFrameGate::TFrameGate(QWidget* window) : QObject(window), FWindow(window) {
  FNextFrame.setSingleShot(true);
  FNextFrame.setTimerType(Qt::PreciseTimer);
  connect(&FNextFrame, &QTimer::timeout, this, [this] { RequestPaint(); });
  window->installEventFilter(this);
}

void TFrameGate::RequestPaint() {
  if (!FHeld) return;
  // Qt asks for no further paint until the one it asked for has run: ask for it now.
  QCoreApplication::postEvent(FWindow, new QEvent(QEvent::UpdateRequest), Qt::HighEventPriority);
}

bool TFrameGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FWindow) return false;
  switch (event->type()) {
    case QEvent::UpdateRequest: {
      if (!FWindow->isVisible() || FWindow->isMinimized()) {
        FHeld = true;  // painted when it can be seen again
        return true;
      }
      if (FSincePaint.isValid() && FSincePaint.elapsed() < kFrameMs) {
        FHeld = true;
        if (!FNextFrame.isActive())
          FNextFrame.start(static_cast<int>(kFrameMs - FSincePaint.elapsed()));
        return true;
      }
      FHeld = false;
      FSincePaint.start();
      ++FPaints;
      return false;
    }
    case QEvent::WindowStateChange:
    case QEvent::Show:
      if (FHeld && !FWindow->isMinimized()) RequestPaint();
      return false;
    default:
      return false;
  }
}
