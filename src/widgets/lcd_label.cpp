#include "widgets/lcd_label.h"

#include <QAccessible>
#include <QPainter>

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
  const QRect all = rect();
  const QRect face = all.adjusted(1, 1, -1, -1);

  auto frame = [&](const QColor& topLeft, const QColor& bottomRight) {
    if (topLeft.isValid()) {
      p.fillRect(QRect(all.left(), all.top(), all.width(), 1), topLeft);
      p.fillRect(QRect(all.left(), all.top(), 1, all.height()), topLeft);
    }
    if (bottomRight.isValid()) {
      p.fillRect(QRect(all.left(), all.bottom(), all.width(), 1), bottomRight);
      p.fillRect(QRect(all.right(), all.top(), 1, all.height()), bottomRight);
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

  const int pitch = FPixelSize + FPixelSpacing;
  const int top = face.top() + FBorderSpace;
  for (int cell = 0; cell < FNoOfChars; ++cell) {
    const TLcdGlyph& glyph = LcdGlyph(cell < FCaption.size() ? FCaption.at(cell) : QChar(' '));
    const int left = face.left() + FBorderSpace + cell * (CellWidth() + FCharSpacing);
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        const bool lit = glyph[row] & (0x10 >> col);
        const QColor& c = lit ? FPixelOn : FPixelOff;
        if (c.isValid())
          p.fillRect(QRect(left + col * pitch, top + row * pitch, FPixelSize, FPixelSize), c);
      }
    }
  }
}
