// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering helpers shared by the widget tests: a widget drawn into an image, and colour
// comparisons on its pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

// The widget as it paints itself onto a background of marker colour; pixels it leaves
// unpainted keep the marker.
QImage RenderOnto(QWidget& w, const QColor& marker = QColor(255, 0, 255));

inline QColor PixelAt(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Same red, green and blue (alpha ignored).
inline bool SameRgb(const QColor& a, const QColor& b) { return a.rgb() == b.rgb(); }

// Waits (up to 10 s, processing events) until pred holds.
bool WaitFor(const std::function<bool()>& pred);

// Lets a shown widget finish its first paints: processes events until its paint count has
// not moved for a few rounds.
void Settle(const std::function<int()>& paintCount);
