// SPDX-License-Identifier: GPL-3.0-or-later
// TLCDLabel: a painted dot-matrix display of one row of 5 x 7 character cells, used for the
// status panel's server name, address, port, vote state and player counts.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class TLCDLabel : public QFrame {
  Q_OBJECT

 public:
  // frLowered is the console's look (its two shades come from the palette); frSingle draws a
  // one-pixel frame in BorderColor; frNone leaves the frame pixels unpainted. The frame is
  // always one pixel wide, so the size does not depend on the style.
  enum TBorderStyle { frNone, frSingle, frLowered, frRaised };

  explicit TLCDLabel(QWidget* parent = nullptr);

  // The text shown; only its first NoOfChars characters fit. An empty caption shows unlit
  // cells. Setting the text already shown does nothing; a change repaints.
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption);

  int NoOfChars() const { return FNoOfChars; }
  void SetNoOfChars(int n);  // at least 1

  // One dot is PixelSize x PixelSize screen pixels (PixelWidth = PixelHeight).
  int PixelSize() const { return FPixelSize; }
  int PixelWidth() const { return FPixelSize; }
  int PixelHeight() const { return FPixelSize; }
  void SetPixelSize(int size);  // at least 1

  int PixelSpacing() const { return FPixelSpacing; }  // gap between dots
  void SetPixelSpacing(int spacing);
  int CharSpacing() const { return FCharSpacing; }  // gap between cells
  void SetCharSpacing(int spacing);
  // Gap between text lines; the label has one line, so this only keeps the setting.
  int LineSpacing() const { return FLineSpacing; }
  void SetLineSpacing(int spacing);
  int BorderSpace() const { return FBorderSpace; }  // face between the frame and the cells
  void SetBorderSpace(int space);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle style);

  // An invalid colour (no colour) leaves that part unpainted.
  QColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(const QColor& c);
  QColor BackGround() const { return FBackGround; }
  void SetBackGround(const QColor& c);
  QColor PixelOn() const { return FPixelOn; }
  void SetPixelOn(const QColor& c);
  QColor PixelOff() const { return FPixelOff; }
  void SetPixelOff(const QColor& c);

  // Width and height of one character cell in screen pixels.
  int CellWidth() const { return 5 * FPixelSize + 4 * FPixelSpacing; }
  int CellHeight() const { return 7 * FPixelSize + 6 * FPixelSpacing; }

  // How often the label has painted itself; lets tests see that equal settings repaint nothing.
  int PaintCount() const { return FPaintCount; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetMetric(int& field, int value, int minimum);
  void SetColor(QColor& field, const QColor& value);
  void Resize();

  QString FCaption;
  int FNoOfChars = 1;
  int FPixelSize = 2;
  int FPixelSpacing = 1;
  int FCharSpacing = 2;
  int FLineSpacing = 2;
  int FBorderSpace = 1;
  TBorderStyle FBorderStyle = frLowered;
  QColor FBorderColor = Qt::black;
  QColor FBackGround = Qt::black;
  QColor FPixelOn = QColor(0, 255, 255);
  QColor FPixelOff = QColor(0xAA, 0xAA, 0xAA);
  int FPaintCount = 0;
};
