// SPDX-License-Identifier: GPL-3.0-or-later
#include "widget_images.h"

#include <QPainter>
#include <QTest>

QImage RenderOnto(QWidget& w, const QColor& marker) {
  QImage img(w.size(), QImage::Format_RGB32);
  img.fill(marker);
  // DrawChildren without DrawWindowBackground keeps the marker visible where nothing paints.
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

bool WaitFor(const std::function<bool()>& pred) { return QTest::qWaitFor(pred, 10000); }

void Settle(const std::function<int()>& paintCount) {
  int last = -1;
  for (int stable = 0; stable < 3;) {
    QTest::qWait(10);
    const int now = paintCount();
    stable = now == last ? stable + 1 : 0;
    last = now;
  }
}
