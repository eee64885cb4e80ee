// SPDX-License-Identifier: GPL-3.0-or-later
// TLed: a painted 13 x 13 round lamp that shows ColorOn when lit and ColorOff when dark, used
// for the connection and authorisation indicators.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class TLed : public QWidget {
  Q_OBJECT

 public:
  explicit TLed(QWidget* parent = nullptr);

  bool LedOn() const { return FLedOn; }
  void SetLedOn(bool on);

  // The tooltip: hint, then on a line of its own the state in words (onText while lit,
  // offText while dark), so that the state never rests on colour alone.
  void SetHint(const QString& hint, const QString& onText, const QString& offText);

  // An invalid colour (no colour) leaves the lamp's face unpainted in that state.
  QColor ColorOn() const { return FColorOn; }
  void SetColorOn(const QColor& c);
  QColor ColorOff() const { return FColorOff; }
  void SetColorOff(const QColor& c);

  // The colour the lamp shows now.
  QColor CurrentColor() const { return FLedOn ? FColorOn : FColorOff; }

  // How often the lamp has painted itself; equal settings repaint nothing.
  int PaintCount() const { return FPaintCount; }

  static constexpr int kSize = 13;
  QSize sizeHint() const override { return QSize(kSize, kSize); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateHint();

  bool FLedOn = false;
  QString FHint;
  QString FOnText;
  QString FOffText;
  QColor FColorOn = QColor(0, 255, 0);
  QColor FColorOff = QColor(0, 128, 0);
  int FPaintCount = 0;
};
