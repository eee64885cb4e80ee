// SPDX-License-Identifier: GPL-3.0-or-later
// TFrameGate: lets a window paint at most once per display frame, and not at all while it is
// hidden or minimised; what became dirty meanwhile is painted together at the next frame.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class TFrameGate : public QObject {
 public:
  // One frame of a 60 Hz display.
  static constexpr int kFrameMs = 16;

  explicit TFrameGate(QWidget* window);

  // Paints let through so far (for the benchmarks).
  long long Paints() const { return FPaints; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RequestPaint();

  QWidget* FWindow;
  QElapsedTimer FSincePaint;
  QTimer FNextFrame;
  bool FHeld = false;  // a paint was held back and is still owed
  long long FPaints = 0;
};
