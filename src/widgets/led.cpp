// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/led.h"

#include <QAccessible>
#include <QPainter>

#include "widgets/widget_accessible.h"

TLed::TLed(QWidget* parent) : QWidget(parent) {
  InstallWidgetAccessibility();
  setFixedSize(kSize, kSize);
}

void TLed::SetLedOn(bool on) {
  if (on == FLedOn) return;
  FLedOn = on;
  update();
  UpdateHint();
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void TLed::SetHint(const QString& hint, const QString& onText, const QString& offText) {
  FHint = hint;
  FOnText = onText;
  FOffText = offText;
  UpdateHint();
}

void TLed::UpdateHint() {
  if (FHint.isEmpty()) return;
  setToolTip(FHint + "\n" + (FLedOn ? FOnText : FOffText));
}

void TLed::SetColorOn(const QColor& c) {
  if (c == FColorOn) return;
  FColorOn = c;
  if (FLedOn) update();
}

void TLed::SetColorOff(const QColor& c) {
  if (c == FColorOff) return;
  FColorOff = c;
  if (!FLedOn) update();
}

void TLed::paintEvent(QPaintEvent*) {
  ++FPaintCount;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF lamp = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor face = CurrentColor();
  // A dark rim around the face, and a small glint up to the left so that the lamp reads as
  // round; the middle of the lamp is the plain colour.
  // A cosmetic rim: one device pixel at any scale, never a blurred pixel and a half.
  QPen rim(palette().color(QPalette::Shadow), 1);
  rim.setCosmetic(true);
  p.setPen(rim);
  p.setBrush(face.isValid() ? QBrush(face) : Qt::NoBrush);
  p.drawEllipse(lamp);
  if (face.isValid()) {
    p.setPen(Qt::NoPen);
    p.setBrush(face.lighter(160));
    p.drawEllipse(QRectF(2.5, 2.5, 2.5, 2.5));
  }
}
