// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/lcd_label.h"

#include <QAccessible>
#include <QPainter>
#include <QTransform>
#include <cmath>

#include "widgets/lcd_glyphs.h"
#include "widgets/widget_accessible.h"

TLCDLabel::TLCDLabel(QWidget* parent) : QFrame(parent) {
  InstallWidgetAccessibility();
  // The frame is ours (see paintEvent), so that the size is exactly the cells' size.
  setFrameStyle(QFrame::NoFrame);
  Resize();
}

void TLCDLabel::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  update();
  QAccessibleValueChangeEvent changed(this, FCaption);
  QAccessible::updateAccessibility(&changed);
}

void TLCDLabel::SetMetric(int& field, int value, int minimum) {
  // Clamping comes before the comparison, so asking for 0 where 1 is the minimum and already set
  // does nothing. The field must be stored before Resize, which reads it through sizeHint.
  value = std::max(value, minimum);
  if (value == field) return;
  field = value;
  Resize();
  update();
}

void TLCDLabel::SetNoOfChars(int n) { SetMetric(FNoOfChars, n, 1); }
void TLCDLabel::SetPixelSize(int size) { SetMetric(FPixelSize, size, 1); }
void TLCDLabel::SetPixelSpacing(int spacing) { SetMetric(FPixelSpacing, spacing, 0); }
void TLCDLabel::SetCharSpacing(int spacing) { SetMetric(FCharSpacing, spacing, 0); }
void TLCDLabel::SetBorderSpace(int space) { SetMetric(FBorderSpace, space, 0); }

// Neither sizeHint nor paintEvent reads this value, so no resize or repaint follows.
void TLCDLabel::SetLineSpacing(int spacing) { FLineSpacing = std::max(spacing, 0); }

void TLCDLabel::SetBorderStyle(TBorderStyle style) {
  if (style == FBorderStyle) return;
  FBorderStyle = style;
  update();
}

void TLCDLabel::SetColor(QColor& field, const QColor& value) {
  if (value == field) return;
  field = value;
  update();
}

void TLCDLabel::SetBorderColor(const QColor& c) { SetColor(FBorderColor, c); }
void TLCDLabel::SetBackGround(const QColor& c) { SetColor(FBackGround, c); }
void TLCDLabel::SetPixelOn(const QColor& c) { SetColor(FPixelOn, c); }
void TLCDLabel::SetPixelOff(const QColor& c) { SetColor(FPixelOff, c); }

// With the defaults a cell is 14 x 20, so ten characters need 2 + 9 * 2 + 10 * 14 + 2 = 162 by 2 +
// 20 + 2 = 24.
QSize TLCDLabel::sizeHint() const {
  // One frame pixel on each side around the border space and the cells.
  const int w = 2 * FBorderSpace + (FNoOfChars - 1) * FCharSpacing + FNoOfChars * CellWidth() + 2;
  const int h = 2 * FBorderSpace + CellHeight() + 2;
  return QSize(w, h);
}

void TLCDLabel::Resize() { setFixedSize(sizeHint()); }

void TLCDLabel::paintEvent(QPaintEvent*) {
  ++FPaintCount;
  QPainter p(this);
  // Painted on device pixels: at a fractional scale every dot, gap and frame line is a whole
  // number of pixels, the same for every dot, so that the letters keep their shape.
  const qreal scale = p.deviceTransform().m11();  // the screen's devicePixelRatioF
  p.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
  auto px = [scale](int logical) { return int(std::floor(logical * scale + 1e-6)); };
  const int line = std::max(1, px(1));  // the frame's width
  const QRect all(0, 0, int(std::lround(width() * scale)), int(std::lround(height() * scale)));
  const QRect face = all.adjusted(line, line, -line, -line);

  auto frame = [&](const QColor& topLeft, const QColor& bottomRight) {
    if (topLeft.isValid()) {
      p.fillRect(QRect(all.left(), all.top(), all.width(), line), topLeft);
      p.fillRect(QRect(all.left(), all.top(), line, all.height()), topLeft);
    }
    if (bottomRight.isValid()) {
      p.fillRect(QRect(all.left(), all.bottom() - line + 1, all.width(), line), bottomRight);
      p.fillRect(QRect(all.right() - line + 1, all.top(), line, all.height()), bottomRight);
    }
  };
  const QColor dark = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  switch (FBorderStyle) {
    case frNone:
      break;
    case frSingle:
      frame(FBorderColor, FBorderColor);
      break;
    case frLowered:
      frame(dark, light);
      break;
    case frRaised:
      frame(light, dark);
      break;
  }

  if (FBackGround.isValid()) p.fillRect(face, FBackGround);

  // A whole-pixel dot and pitch for this scale; a gap stays at least one pixel.
  const int dot = std::max(1, px(FPixelSize));
  const int pitch = std::max(dot + (FPixelSpacing > 0 ? 1 : 0), px(FPixelSize + FPixelSpacing));
  const int top = px(1 + FBorderSpace);
  for (int cell = 0; cell < FNoOfChars; ++cell) {
    const TLcdGlyph& glyph = LcdGlyph(cell < FCaption.size() ? FCaption.at(cell) : QChar(' '));
    const int left = px(1 + FBorderSpace + cell * (CellWidth() + FCharSpacing));
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        const bool lit = glyph[row] & (0x10 >> col);
        const QColor& c = lit ? FPixelOn : FPixelOff;
        if (c.isValid()) p.fillRect(QRect(left + col * pitch, top + row * pitch, dot, dot), c);
      }
    }
  }
}
