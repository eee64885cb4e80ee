// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast of two colours as the accessibility guidelines reckon it (1 to 21), and which
// pixels changed between two pictures of one widget.
#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

inline double RelativeLuminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double Contrast(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels of after that differ from before with a contrast of at least 3:1 (a mark one can
// see, not a tint), inside area.
inline int VisibleChanges(const QImage& before, const QImage& after, const QRect& area) {
  int visible = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0) ++visible;
  return visible;
}
