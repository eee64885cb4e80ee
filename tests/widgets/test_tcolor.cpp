// SPDX-License-Identifier: GPL-3.0-or-later
// Stored colours (0x00BBGGRR, no colour, system colours) to QColor and back, and the basic
// colour names of the colour log.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "widgets/tcolor.h"

namespace {

// One colour in both forms. Stored is signed 32 bits, so values with the top bit set do not fit
// here; the system colour test keeps its own unsigned table.
struct TPlainCase {
  std::int32_t Stored;
  QColor Expected;
};

// The bytes run blue, green, red from the top down: 0x00563412 has 0x12 as red, 0x34 as green and
// 0x56 as blue.
TEST(TColorTest, PlainColoursReadRedFromTheLowestByte) {
  const TPlainCase cases[] = {
      {0x000000, QColor(0, 0, 0)},
      {0x0000FF, QColor(255, 0, 0)},
      {0x008000, QColor(0, 128, 0)},
      {0xFF0000, QColor(0, 0, 255)},
      {0xFFFF00, QColor(0, 255, 255)},
      {0x808080, QColor(128, 128, 128)},
      {0x00563412, QColor(0x12, 0x34, 0x56)},
      // The top byte of a plain colour carries nothing.
      {0x12563412, QColor(0x12, 0x34, 0x56)},
  };
  for (const TPlainCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    const QColor q = TColorToQColor(c.Stored);
    // An invalid QColor also gives black from rgb(), so without this check the 0x000000 row would
    // pass on a failed conversion.
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.rgb(), c.Expected.rgb());
    // The way back yields 24 bits only, so 0x12563412 has to return as 0x00563412.
    EXPECT_EQ(QColorToTColor(q), c.Stored & 0xFFFFFF);
  }
}

// The top byte is not ignored for this one value: read as a plain colour, 0x1FFFFFFF would come
// out white.
TEST(TColorTest, NoColourIsAnInvalidQColorBothWays) {
  EXPECT_FALSE(TColorToQColor(TColorNone).isValid());
  EXPECT_EQ(TColorNone, 0x1FFFFFFF);
  EXPECT_EQ(QColorToTColor(QColor()), TColorNone);
}

TEST(TColorTest, SystemColoursComeFromThePalette) {
  QPalette pal;
  pal.setColor(QPalette::WindowText, QColor(1, 2, 3));
  pal.setColor(QPalette::Base, QColor(4, 5, 6));
  pal.setColor(QPalette::Highlight, QColor(7, 8, 9));
  pal.setColor(QPalette::Button, QColor(10, 11, 12));
  const struct {
    std::uint32_t Stored;
    QColor Expected;
  } cases[] = {
      {0x80000008u, QColor(1, 2, 3)},     // window text
      {0x80000005u, QColor(4, 5, 6)},     // window
      {0x8000000Du, QColor(7, 8, 9)},     // highlight
      {0x8000000Fu, QColor(10, 11, 12)},  // button face
      {0x800000FFu, QColor(1, 2, 3)},     // no such index: window text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    // The cast keeps the bits and turns 0x80000008 into the negative number that a stored system
    // colour is.
    EXPECT_EQ(TColorToQColor(std::int32_t(c.Stored), pal).rgb(), c.Expected.rgb());
  }
  EXPECT_EQ(TColorToQColor(TColorWindowText).rgb(),
            QGuiApplication::palette().color(QPalette::WindowText).rgb());
}

TEST(TColorTest, BasicColourNamesInAnyCase) {
  const struct {
    const char* Name;
    QColor Expected;
  } cases[] = {
      {"black", QColor(0, 0, 0)},        {"MAROON", QColor(128, 0, 0)},
      {"Green", QColor(0, 128, 0)},      {"olive", QColor(128, 128, 0)},
      {"navy", QColor(0, 0, 128)},       {"PuRpLe", QColor(128, 0, 128)},
      {"teal", QColor(0, 128, 128)},     {"gray", QColor(128, 128, 128)},
      {"silver", QColor(192, 192, 192)}, {"red", QColor(255, 0, 0)},
      {"lime", QColor(0, 255, 0)},       {"yellow", QColor(255, 255, 0)},
      {"blue", QColor(0, 0, 255)},       {"fuchsia", QColor(255, 0, 255)},
      {"aqua", QColor(0, 255, 255)},     {"WHITE", QColor(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<QColor> q = BasicColorByName(QString::fromLatin1(c.Name));
    // Stops here on an unknown name, as reading an empty optional below would be undefined.
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->rgb(), c.Expected.rgb());
  }
  // Near misses: a prefix, a letter too many, and names such as cyan and darkred that QColor
  // itself would accept.
  for (const char* name : {"grey", "", "darkred", "re", "redd", "cyan"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(BasicColorByName(QString::fromLatin1(name)).has_value());
  }
}

}  // namespace
