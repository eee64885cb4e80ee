// SPDX-License-Identifier: GPL-3.0-or-later
// The LCD label drawn into an image: its exact size, lit and unlit dots where the cells put
// them, truncation of long captions, colours left out, and repainting only on change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <set>
#include <utility>

#include "widget_images.h"
#include "widgets/lcd_label.h"

namespace {

const QColor kOn(255, 0, 0);
const QColor kOff(0, 0, 255);
const QColor kFace(0, 80, 0);
const QColor kMarker(255, 0, 255);

// The dots of "A" as the label draws it.
const char* const kGlyphA[7] = {".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"};

void Colour(TLCDLabel& l) {
  l.SetPixelOn(kOn);
  l.SetPixelOff(kOff);
  l.SetBackGround(kFace);
}

// A coloured label of cells cells showing caption, drawn.
QImage Image(const QString& caption, int cells) {
  TLCDLabel l;
  l.SetNoOfChars(cells);
  Colour(l);
  l.SetCaption(caption);
  return RenderOnto(l, kMarker);
}

// Top-left screen pixel of a dot, worked out from the cell layout: a one-pixel frame, the
// border space, then cells of 5 x 7 dots with their spacings.
QPoint DotOrigin(const TLCDLabel& l, int cell, int col, int row) {
  const int pitch = l.PixelSize() + l.PixelSpacing();
  const int cellW = 5 * l.PixelSize() + 4 * l.PixelSpacing();
  return QPoint(1 + l.BorderSpace() + cell * (cellW + l.CharSpacing()) + col * pitch,
                1 + l.BorderSpace() + row * pitch);
}

// The colour of the whole dot, or an invalid colour when its pixels differ.
QColor DotColour(const QImage& img, const TLCDLabel& l, int cell, int col, int row) {
  const QPoint o = DotOrigin(l, cell, col, row);
  const QColor first = img.pixelColor(o);
  for (int dy = 0; dy < l.PixelSize(); ++dy)
    for (int dx = 0; dx < l.PixelSize(); ++dx)
      if (img.pixelColor(o + QPoint(dx, dy)) != first) return QColor();
  return first;
}

TEST(TLCDLabelTest, SizesItselfToItsCells) {
  const struct {
    int Chars;
    int BorderSpace;
    QSize Size;
  } cases[] = {
      {30, 1, QSize(482, 24)},  // the server name
      {2, 1, QSize(34, 24)},    // the player counts
      {15, 1, QSize(242, 24)},  // the address
      {8, 5, QSize(138, 32)},   // the setup dialog's preview
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chars);
    TLCDLabel l;
    l.SetNoOfChars(c.Chars);
    l.SetBorderSpace(c.BorderSpace);
    EXPECT_EQ(l.size(), c.Size);
    EXPECT_EQ(l.minimumSize(), c.Size);
    EXPECT_EQ(l.maximumSize(), c.Size);
    EXPECT_EQ(l.grab().size(), c.Size);
  }
}

TEST(TLCDLabelTest, DefaultsAreTheConsolesSettings) {
  TLCDLabel l;
  EXPECT_EQ(l.PixelWidth(), 2);
  EXPECT_EQ(l.PixelHeight(), 2);
  EXPECT_EQ(l.PixelSpacing(), 1);
  EXPECT_EQ(l.CharSpacing(), 2);
  EXPECT_EQ(l.LineSpacing(), 2);
  EXPECT_EQ(l.BorderSpace(), 1);
  EXPECT_EQ(l.PixelOff().rgb(), QColor(0xAA, 0xAA, 0xAA).rgb());
  EXPECT_EQ(l.BorderStyle(), TLCDLabel::frLowered);
  EXPECT_EQ(QSize(l.CellWidth(), l.CellHeight()), QSize(14, 20));
}

TEST(TLCDLabelTest, DrawsLitAndUnlitDotsOfAGlyph) {
  TLCDLabel l;
  l.SetNoOfChars(2);
  Colour(l);
  l.SetCaption("A");
  const QImage img = RenderOnto(l, kMarker);
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 5; ++col) {
      SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
      const QColor expected = kGlyphA[row][col] == '#' ? kOn : kOff;
      EXPECT_TRUE(SameRgb(DotColour(img, l, 0, col, row), expected));
      // The second cell has no character: all its dots are unlit.
      EXPECT_TRUE(SameRgb(DotColour(img, l, 1, col, row), kOff));
    }
  }
  // Between dots, in the border space and between cells: the face.
  const QPoint gap = DotOrigin(l, 0, 0, 0) + QPoint(l.PixelSize(), 0);
  EXPECT_TRUE(SameRgb(img.pixelColor(gap), kFace));
  EXPECT_TRUE(SameRgb(img.pixelColor(1, 1), kFace));
  EXPECT_TRUE(SameRgb(img.pixelColor(DotOrigin(l, 1, 0, 0) - QPoint(1, 0)), kFace));
  // The lowered frame: shadow above and to the left, light below and to the right.
  EXPECT_TRUE(SameRgb(img.pixelColor(0, 0), l.palette().color(QPalette::Dark)));
  EXPECT_TRUE(SameRgb(img.pixelColor(0, 10), l.palette().color(QPalette::Dark)));
  EXPECT_TRUE(
      SameRgb(img.pixelColor(l.width() - 1, l.height() - 1), l.palette().color(QPalette::Light)));
  EXPECT_TRUE(SameRgb(img.pixelColor(l.width() - 1, 10), l.palette().color(QPalette::Light)));
}

TEST(TLCDLabelTest, TheDotsFollowTheirSizeAndSpacing) {
  TLCDLabel l;
  l.SetNoOfChars(3);
  l.SetPixelSize(3);
  l.SetPixelSpacing(2);
  l.SetCharSpacing(4);
  l.SetBorderSpace(3);
  Colour(l);
  l.SetCaption("xAx");
  EXPECT_EQ(l.size(), QSize(2 * 3 + 2 * 4 + 3 * (5 * 3 + 4 * 2) + 2, 2 * 3 + 7 * 3 + 6 * 2 + 2));
  const QImage img = RenderOnto(l, kMarker);
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col)
      EXPECT_TRUE(SameRgb(DotColour(img, l, 1, col, row), kGlyphA[row][col] == '#' ? kOn : kOff))
          << "row " << row << " col " << col;
}

TEST(TLCDLabelTest, ALongCaptionShowsItsFirstCharacters) {
  auto image = [](const QString& caption) { return Image(caption, 3); };
  EXPECT_EQ(image("ABCDEFG"), image("ABC"));
  EXPECT_NE(image("ABCDEFG"), image("ABD"));
  EXPECT_NE(image("ABC"), image("AB"));
}

TEST(TLCDLabelTest, CharactersWithoutTheirOwnPattern) {
  auto image = [](const QString& caption) { return Image(caption, 1); };
  const QString box(QChar(0x01));
  struct {
    QString caption, other;
    bool same;
  } const pairs[] = {
      // A Latin-1 letter with a mark shows its plain letter.
      {QString::fromLatin1("\xE9"), "e", true},
      {QString::fromLatin1("\xC4"), "A", true},
      // The ends of the patterns: the blank, every dot unlit like an empty cell, and "~" have
      // patterns of their own; the byte after "~" has none.
      {" ", "", true},
      {" ", box, false},
      {"~", box, false},
      {"~", "}", false},
      {QString(QChar(0x7F)), box, true},
  };
  for (const auto& p : pairs)
    EXPECT_EQ(image(p.caption) == image(p.other), p.same)
        << p.caption.toStdString() << " / " << p.other.toStdString();
  // Others show a hollow box: the outline lit, the inside dark.
  TLCDLabel l;
  l.SetNoOfChars(1);
  Colour(l);
  l.SetCaption(QString(QChar(0x01)));
  const QImage img = RenderOnto(l, kMarker);
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 5; ++col) {
      const bool edge = row == 0 || row == 6 || col == 0 || col == 4;
      EXPECT_TRUE(SameRgb(DotColour(img, l, 0, col, row), edge ? kOn : kOff))
          << "row " << row << " col " << col;
    }
  }
}

TEST(TLCDLabelTest, AnEmptyCaptionShowsUnlitCells) {
  TLCDLabel l;
  l.SetNoOfChars(4);
  Colour(l);
  l.SetCaption("HI");
  l.SetCaption("");
  const QImage img = RenderOnto(l, kMarker);
  for (int cell = 0; cell < 4; ++cell)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        EXPECT_TRUE(SameRgb(DotColour(img, l, cell, col, row), kOff))
            << "cell " << cell << " row " << row << " col " << col;
}

TEST(TLCDLabelTest, NoColourLeavesThatPartUnpainted) {
  TLCDLabel l;
  l.SetNoOfChars(1);
  Colour(l);
  l.SetCaption("A");
  l.SetPixelOff(QColor());
  QImage img = RenderOnto(l, kMarker);
  EXPECT_TRUE(SameRgb(DotColour(img, l, 0, 0, 0), kFace));  // an unlit dot: the face shows
  EXPECT_TRUE(SameRgb(DotColour(img, l, 0, 1, 0), kOn));

  l.SetBackGround(QColor());
  img = RenderOnto(l, kMarker);
  EXPECT_TRUE(SameRgb(DotColour(img, l, 0, 0, 0), kMarker));
  EXPECT_TRUE(SameRgb(img.pixelColor(1, 1), kMarker));
  EXPECT_TRUE(SameRgb(DotColour(img, l, 0, 1, 0), kOn));
}

TEST(TLCDLabelTest, ASingleFrameTakesTheBorderColour) {
  TLCDLabel l;
  l.SetNoOfChars(2);
  Colour(l);
  l.SetBorderColor(QColor(200, 100, 50));
  // The lowered frame does not use it.
  QImage img = RenderOnto(l, kMarker);
  EXPECT_FALSE(SameRgb(img.pixelColor(0, 0), QColor(200, 100, 50)));

  l.SetBorderStyle(TLCDLabel::frSingle);
  img = RenderOnto(l, kMarker);
  for (const QPoint p : {QPoint(0, 0), QPoint(l.width() - 1, 0), QPoint(0, l.height() - 1),
                         QPoint(l.width() - 1, l.height() - 1), QPoint(10, 0)})
    EXPECT_TRUE(SameRgb(img.pixelColor(p), QColor(200, 100, 50))) << p.x() << "," << p.y();
  EXPECT_TRUE(SameRgb(img.pixelColor(1, 1), kFace));
}

TEST(TLCDLabelTest, RepaintsOnlyWhenSomethingChanged) {
  TLCDLabel l;
  l.SetNoOfChars(8);
  Colour(l);
  l.SetCaption("Running");
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  ASSERT_TRUE(WaitFor([&] { return l.PaintCount() > 0; }));
  Settle([&] { return l.PaintCount(); });
  const int settled = l.PaintCount();

  l.SetCaption("Running");
  l.SetPixelOn(kOn);
  l.SetPixelOff(kOff);
  l.SetBackGround(kFace);
  l.SetNoOfChars(8);
  l.SetPixelSize(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(l.PaintCount(), settled);

  l.SetCaption("Enabled");
  ASSERT_TRUE(WaitFor([&] { return l.PaintCount() > settled; }));
  Settle([&] { return l.PaintCount(); });
  const int afterCaption = l.PaintCount();
  l.SetPixelOn(QColor(0, 255, 255));
  EXPECT_TRUE(WaitFor([&] { return l.PaintCount() > afterCaption; }));
}

}  // namespace

// A screen reader reads the label as static text with its caption as value.
TEST(TLCDLabelTest, ReadsAsStaticTextWithItsCaptionAsValue) {
  TLCDLabel l;
  l.setAccessibleName("Server name");
  l.SetNoOfChars(4);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&l);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), "Server name");
  EXPECT_EQ(a->text(QAccessible::Value), "");
  // The whole caption is read, also where it is longer than the cells.
  for (const QString caption : {"Dust", "Dust & Rust", "", "Dust"}) {
    l.SetCaption(caption);
    EXPECT_EQ(a->text(QAccessible::Value), caption);
  }
}

// Drawn at a fractional scale, every dot of a letter has one size and every gap one width,
// whole device pixels each (no dots of 3 and 2 pixels side by side).
TEST(TLCDLabelTest, EveryDotHasOneSizeAtAnyScale) {
  for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    TLCDLabel l;
    l.SetNoOfChars(3);
    Colour(l);
    l.SetPixelOff(kFace);  // unlit dots as the face: each lit dot stands alone
    l.SetCaption("A#W");
    QImage img((QSizeF(l.size()) * scale).toSize(), QImage::Format_ARGB32);
    img.setDevicePixelRatio(scale);
    img.fill(kMarker);
    l.render(&img);
    // Runs of lit pixels along every row and every column.
    std::set<int> widths, heights;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0, run = 0; x <= img.width(); ++x) {
        const bool lit = x < img.width() && SameRgb(img.pixelColor(x, y), kOn);
        if (lit) ++run;
        if (!lit && run) widths.insert(std::exchange(run, 0));
      }
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0, run = 0; y <= img.height(); ++y) {
        const bool lit = y < img.height() && SameRgb(img.pixelColor(x, y), kOn);
        if (lit) ++run;
        if (!lit && run) heights.insert(std::exchange(run, 0));
      }
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(widths.size(), 1u) << *widths.begin() << ".." << *widths.rbegin();
    EXPECT_EQ(heights, widths);
    EXPECT_GE(*widths.begin(), int(2 * scale));  // no smaller than the design's two pixels
    // The frame lies on the outermost device pixels, all round.
    l.SetBorderStyle(TLCDLabel::frSingle);
    l.SetBorderColor(kOn);
    img.fill(kMarker);
    l.render(&img);
    for (int x = 0; x < img.width(); ++x) {
      EXPECT_TRUE(SameRgb(img.pixelColor(x, 0), kOn)) << x;
      EXPECT_TRUE(SameRgb(img.pixelColor(x, img.height() - 1), kOn)) << x;
    }
    for (int y = 0; y < img.height(); ++y) {
      EXPECT_TRUE(SameRgb(img.pixelColor(0, y), kOn)) << y;
      EXPECT_TRUE(SameRgb(img.pixelColor(img.width() - 1, y), kOn)) << y;
    }
  }
}
