// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/readable_ink.h"

#include <algorithm>
#include <cmath>

double RelativeLuminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = c.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkBackground(const QColor& background) {
  // Below this luminance white stands out more than black does.
  return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

QColor ReadableInk(const QColor& stored, const QColor& background) {
  if (!IsDarkBackground(background) || ContrastRatio(stored, background) >= kReadableContrast)
    return stored;
  const QColor hsl = stored.toHsl();
  const float hue = std::max(0.0f, hsl.hslHueF());  // -1 for a grey
  const float saturation = hsl.hslSaturationF();
  auto at = [&](float lightness) { return QColor::fromHslF(hue, saturation, lightness).toRgb(); };
  // Luminance grows with lightness at a fixed hue and saturation: halve the way to the
  // least lightness that reads. White (lightness 1) always does on a dark background.
  float low = hsl.lightnessF(), high = 1.0f;
  for (int i = 0; i < 24; ++i) {
    const float mid = (low + high) / 2;
    (ContrastRatio(at(mid), background) >= kReadableContrast ? high : low) = mid;
  }
  // Drawn in 8 bits a channel: the rounded colour must read too.
  QColor ink(at(high).rgb());
  while (ContrastRatio(ink, background) < kReadableContrast && high < 1.0f) {
    high = std::min(1.0f, high + 1.0f / 255);
    ink = QColor(at(high).rgb());
  }
  return ink;
}
