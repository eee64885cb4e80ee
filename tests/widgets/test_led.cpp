// SPDX-License-Identifier: GPL-3.0-or-later
// The LED lamp: its fixed size, the colour it shows lit and dark, and that it repaints only
// when what it shows changes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "widget_images.h"
#include "widgets/led.h"

namespace {

const QColor kMarker(255, 0, 255);

TEST(TLedTest, IsAFixedThirteenPixelLamp) {
  TLed led;
  EXPECT_EQ(led.size(), QSize(13, 13));
  EXPECT_EQ(led.minimumSize(), QSize(13, 13));
  EXPECT_EQ(led.maximumSize(), QSize(13, 13));
  EXPECT_FALSE(led.LedOn());
  EXPECT_EQ(led.ColorOn().rgb(), QColor(0, 255, 0).rgb());
  EXPECT_EQ(led.ColorOff().rgb(), QColor(0, 128, 0).rgb());
}

TEST(TLedTest, ShowsTheColourOfItsState) {
  const struct {
    bool On;
    QColor ColorOn;
    QColor ColorOff;
    QColor Shown;
  } cases[] = {
      {true, QColor(0, 255, 0), QColor(0, 128, 0), QColor(0, 255, 0)},
      {false, QColor(0, 255, 0), QColor(0, 128, 0), QColor(0, 128, 0)},
      {false, QColor(0, 255, 0), QColor(255, 0, 0), QColor(255, 0, 0)},  // the red-off lamps
      {true, QColor(10, 20, 200), QColor(255, 0, 0), QColor(10, 20, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown.name().toStdString());
    TLed led;
    led.SetColorOn(c.ColorOn);
    led.SetColorOff(c.ColorOff);
    led.SetLedOn(c.On);
    const QImage img = RenderOnto(led, kMarker);
    // The middle is the plain colour; the corners are outside the round lamp.
    for (const QPoint p : {QPoint(6, 6), QPoint(8, 8), QPoint(6, 10), QPoint(10, 6)})
      EXPECT_TRUE(SameRgb(img.pixelColor(p), c.Shown)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(0, 0), QPoint(12, 0), QPoint(0, 12), QPoint(12, 12)})
      EXPECT_TRUE(SameRgb(img.pixelColor(p), kMarker)) << p.x() << "," << p.y();
  }
}

TEST(TLedTest, NoColourLeavesTheFaceUnpainted) {
  TLed led;
  led.SetColorOff(QColor());
  const QImage img = RenderOnto(led, kMarker);
  EXPECT_TRUE(SameRgb(img.pixelColor(6, 6), kMarker));
}

TEST(TLedTest, RepaintsOnlyWhenItsLookChanges) {
  TLed led;
  led.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
  ASSERT_TRUE(WaitFor([&] { return led.PaintCount() > 0; }));
  Settle([&] { return led.PaintCount(); });
  const int settled = led.PaintCount();

  led.SetLedOn(false);                 // already dark
  led.SetColorOff(QColor(0, 128, 0));  // equal colour
  led.SetColorOn(QColor(1, 2, 3));     // not shown while dark
  QCoreApplication::processEvents();
  EXPECT_EQ(led.PaintCount(), settled);

  led.SetLedOn(true);
  EXPECT_TRUE(WaitFor([&] { return led.PaintCount() > settled; }));
}

}  // namespace

// A screen reader reads the lamp as a named indicator, checked while lit; the tooltip says
// the state in words.
TEST(TLedTest, ReadsAsAnIndicatorCheckedWhileLit) {
  TLed led;
  led.setAccessibleName("Connected");
  led.SetHint("GREEN: Connected / RED: Disconnected", "Now: connected", "Now: disconnected");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&led);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Indicator);
  EXPECT_EQ(a->text(QAccessible::Name), "Connected");
  EXPECT_TRUE(a->state().checkable);
  const struct {
    bool On;
    const char* Tip;
  } cases[] = {
      {false, "GREEN: Connected / RED: Disconnected\nNow: disconnected"},
      {true, "GREEN: Connected / RED: Disconnected\nNow: connected"},
      {true, "GREEN: Connected / RED: Disconnected\nNow: connected"},
      {false, "GREEN: Connected / RED: Disconnected\nNow: disconnected"},
  };
  for (const auto& c : cases) {
    led.SetLedOn(c.On);
    EXPECT_EQ(a->state().checked, c.On);
    EXPECT_EQ(led.toolTip(), c.Tip);
  }
}
