// SPDX-License-Identifier: GPL-3.0-or-later
// The colour combo: its 19 entries, selecting a colour (the last equal entry, or none),
// reading it back, the operator's pick, and how an entry is drawn.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "widget_images.h"
#include "widgets/color_combo.h"

namespace {

// Exercises the colour combo from three sides: its entries and selection through the public calls,
// the operator's pick through a key press, and its drawing through pixel checks. Values keep red
// in the lowest byte, so clRed is 0x0000FF and is painted as (255, 0, 0). Silver sits at 8 and 15
// and gray at 7 and 16, which is why selection by value needs a rule for equal entries. The
// drawing tests go through DrawItem, which paints one entry into an image whose origin is the
// entry's top left corner.
const struct {
  const char* Name;
  std::int32_t Value;
} kExpectedItems[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000},  {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},   {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clSilver", 0xC0C0C0},
    {"clGray", 0x808080},   {"clWhite", 0xFFFFFF},   {"clNone", 0x1FFFFFFF},
};

TEST(TColorComboTest, HoldsTheNineteenIdentifiersInOrder) {
  TColorCombo combo;
  // Fatal, because the loop below asks for 19 entries by index.
  ASSERT_EQ(combo.count(), 19);
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(combo.itemText(i), QString::fromLatin1(kExpectedItems[i].Name));
    EXPECT_EQ(combo.ItemColor(i), kExpectedItems[i].Value);
  }
  // With nothing selected the colour reads as 0, the same as clBlack at index 0; only the index
  // tells the two apart.
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_EQ(combo.SelectedColor(), 0);
}

TEST(TColorComboTest, SelectingAColourTakesTheLastEqualEntry) {
  const struct {
    std::int32_t Color;
    int Index;
    // Differs from Color only where no entry matches; then it is 0.
    std::int32_t ReadBack;
  } cases[] = {
      {0xC0C0C0, 15, 0xC0C0C0},  // silver: the second "clSilver"
      {0x808080, 16, 0x808080},  // gray: the second "clGray"
      {0x000000, 0, 0x000000},
      {0xFFFF00, 14, 0xFFFF00},
      {0xFFFFFF, 17, 0xFFFFFF},
      {0x1FFFFFFF, 18, 0x1FFFFFFF},
      {0x123456, -1, 0},  // no entry has it: nothing selected, read as black
      {std::int32_t(0x80000008u), -1, 0},
  };
  TColorCombo combo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Color);
    // Starts at clRed, index 9, so a call that left the selection alone would show. For 0x123456
    // it proves that an unknown colour drops the old selection.
    combo.SetSelectedColor(0x0000FF);  // start from another selection
    combo.SetSelectedColor(c.Color);
    EXPECT_EQ(combo.currentIndex(), c.Index);
    EXPECT_EQ(combo.SelectedColor(), c.ReadBack);
  }
}

TEST(TColorComboTest, TheOperatorsPickIsReported) {
  TColorCombo combo;
  combo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  combo.SetSelectedColor(0x0000FF);  // clRed, index 9
  // Created after the first selection, so the count starts at the key press.
  QSignalSpy picked(&combo, &QComboBox::activated);
  QTest::keyClick(&combo, Qt::Key_Down);
  ASSERT_EQ(picked.count(), 1);
  // Down moves one entry on, from 9 to 10, which is clLime. The signal carries the new index.
  EXPECT_EQ(picked.at(0).at(0).toInt(), 10);
  EXPECT_EQ(combo.SelectedColor(), 0x00FF00);
  // Selecting from code is no pick.
  combo.SetSelectedColor(0xFF0000);
  EXPECT_EQ(picked.count(), 1);
}

// One entry drawn by the list's delegate into a white image of an entry's height.
QImage DrawItem(TColorCombo& combo, int index, int width = 120) {
  QStyleOptionViewItem option;
  option.initFrom(combo.view());
  option.rect = QRect(0, 0, width, TColorItemDelegate::kItemHeight);
  // A selected entry could be drawn in highlight colours, which would upset the pixel checks.
  option.state &= ~QStyle::State_Selected;
  // Fixed colours keep the result independent of the desktop's theme.
  option.palette.setColor(QPalette::Base, Qt::white);
  option.palette.setColor(QPalette::Text, Qt::black);
  QImage img(option.rect.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  combo.itemDelegate()->paint(&p, option, combo.model()->index(index, 0));
  // The painter refers to img, so it has to finish before the image is handed back.
  p.end();
  return img;
}

TEST(TColorComboTest, EntriesAreSixteenPixelsHigh) {
  TColorCombo combo;
  QStyleOptionViewItem option;
  option.initFrom(combo.view());
  for (int i = 0; i < combo.count(); ++i)
    EXPECT_EQ(combo.itemDelegate()->sizeHint(option, combo.model()->index(i, 0)).height(), 16);
  combo.show();
  combo.showPopup();
  // The popup may open with a delay, and its rows are measured only once it is visible.
  ASSERT_TRUE(WaitFor([&] { return combo.view()->isVisible(); }));
  EXPECT_EQ(combo.view()->visualRect(combo.model()->index(3, 0)).height(), 16);
  combo.hidePopup();
}

TEST(TColorComboTest, AnEntryIsASwatchFramedInBlackThenItsName) {
  const struct {
    int Index;
    // The entry's value with its bytes turned round: clAqua, 0xFFFF00, has red 0, green 255 and
    // blue 255.
    QColor Fill;
  } cases[] = {
      {2, QColor(0, 128, 0)},      {9, QColor(255, 0, 0)},      {14, QColor(0, 255, 255)},
      {17, QColor(255, 255, 255)}, {18, QColor(255, 255, 255)},  // clNone: the box stays empty
  };
  TColorCombo combo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    const QImage img = DrawItem(combo, c.Index);
    // The box: x 3..16, y 3..12 (inset 3 from top, bottom and left, 14 wide).
    for (int x = 3; x <= 16; ++x) {
      EXPECT_TRUE(SameRgb(img.pixelColor(x, 3), Qt::black)) << x;
      EXPECT_TRUE(SameRgb(img.pixelColor(x, 12), Qt::black)) << x;
    }
    for (int y = 3; y <= 12; ++y) {
      EXPECT_TRUE(SameRgb(img.pixelColor(3, y), Qt::black)) << y;
      EXPECT_TRUE(SameRgb(img.pixelColor(16, y), Qt::black)) << y;
    }
    // Inside the frame are 12 by 8 pixels. The check is fatal, so one wrong fill does not give 96
    // messages.
    for (int y = 4; y <= 11; ++y)
      for (int x = 4; x <= 15; ++x)
        ASSERT_TRUE(SameRgb(img.pixelColor(x, y), c.Fill)) << x << "," << y;
    // Outside the box up to the name, nothing is drawn; the name begins at 20.
    for (int y = 0; y < 16; ++y) {
      // In rows 3 to 12 only columns 0 to 2 and 17 to 19 must be white; in the other rows, columns
      // 0 to 19.
      const bool besideBox = y >= 3 && y <= 12;
      for (int x = 0; x < 20; ++x)
        if (!besideBox || x < 3 || x > 16) {
          EXPECT_TRUE(SameRgb(img.pixelColor(x, y), Qt::white)) << x << "," << y;
        }
    }
    // Counts dark pixels right of the box. This shows that some text is there, whatever the font,
    // but not which text.
    int ink = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 20; x < img.width(); ++x) ink += img.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(ink, 10);
  }
}

TEST(TColorComboTest, TheClosedListShowsTheSelectedSwatch) {
  TColorCombo combo;
  combo.resize(120, 22);
  auto redPixels = [&] {
    const QImage img = combo.grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += SameRgb(img.pixelColor(x, y), QColor(255, 0, 0));
    return n;
  };
  // No red before the selection, so the red counted afterwards comes from the swatch and not from
  // the style.
  EXPECT_EQ(redPixels(), 0);
  combo.SetSelectedColor(0x0000FF);
  // Half of the 12 by 8 fill a list entry has, which leaves room for a smaller box in the closed
  // combo.
  EXPECT_GE(redPixels(), 12 * 4);
}

}  // namespace
