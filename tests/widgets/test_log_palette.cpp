// SPDX-License-Identifier: GPL-3.0-or-later
// The log's colours under the desktop's palette, measured on the pixels of the real widget:
// with a light background every rule and alert colour is drawn exactly as stored; with a
// dark one each reads at 4.5:1 or more against the background, in its own hue, and the
// find bar's marks keep their text readable. A palette change while the log shows (the
// desktop turning dark) recolours it. The LCD's and LED's stored colours stay as stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <algorithm>
#include <map>

#include "widget_images.h"
#include "widgets/color_combo.h"
#include "widgets/color_memo.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"
#include "widgets/log_find_bar.h"
#include "widgets/readable_ink.h"
#include "widgets/tcolor.h"

namespace {
// The colour names a rule may give, as the rules read them.
const char* const kRuleColours[] = {"black", "maroon",  "green",  "olive", "navy", "purple",
                                    "teal",  "gray",    "silver", "red",   "lime", "yellow",
                                    "blue",  "fuchsia", "aqua",   "white"};

QPalette Palette(const QColor& base, const QColor& text) {
  QPalette p = QApplication::palette();
  for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(g, QPalette::Base, base);
    p.setColor(g, QPalette::Window, base.lighter(115));
    p.setColor(g, QPalette::Text, text);
    p.setColor(g, QPalette::WindowText, text);
  }
  return p;
}

double HueDistance(const QColor& a, const QColor& b) {
  const double d = std::abs(a.toHsl().hslHueF() - b.toHsl().hslHueF()) * 360;
  return std::min(d, 360 - d);
}

class LogPalette : public testing::Test {
 protected:
  void SetUp() override {
    FWas = QApplication::palette();
    QFont f = Memo.font();
    f.setPixelSize(20);
    f.setBold(true);
    Memo.setFont(f);
    Memo.SetCaretWidth(0);  // the text cursor is no text
    Memo.resize(640, 1100);
    Window.resize(Memo.size());
    for (std::size_t i = 0; i < std::size(kRuleColours); ++i) {
      const QString key = QStringLiteral("R%1:").arg(i, 2, 10, QChar('0'));
      Memo.AddLineEndRule(key + ";" + kRuleColours[i]);
      Memo.AppendLine(key + " MMMMWWWW");
      Stored.push_back(Memo.LineSpans(std::int64_t(i)).at(0).Color);
    }
    // Alerts: each colour of the alert list over the line that names it.
    for (const TColorIdent& item : ColorComboItems()) {
      const QColor c = TColorToQColor(item.Value);
      if (!c.isValid() || std::find(Alerts.begin(), Alerts.end(), c) != Alerts.end()) continue;
      Alerts.push_back(c);
    }
    Memo.SetLineOverlay([this](const QString& line) -> std::vector<TColorSpan> {
      const int k = line.startsWith("A") ? line.mid(1, 2).toInt() : -1;
      if (k < 0 || k >= int(Alerts.size())) return {};
      return {{0, int(line.size()), Alerts[std::size_t(k)]}};
    });
    for (std::size_t k = 0; k < Alerts.size(); ++k) {
      Memo.AppendLine(QStringLiteral("A%1 MMMMWWWW").arg(k, 2, 10, QChar('0')));
      Stored.push_back(Alerts[k]);
    }
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    ASSERT_TRUE(WaitFor([&] { return Memo.PendingCount() == 0; }));
  }
  void TearDown() override { QApplication::setPalette(FWas); }

  // The drawn ink of row: the colour that most of its text pixels have (the glyphs' cores;
  // their smoothed edges vary).
  QColor InkOfRow(const QImage& img, std::int64_t row, const QColor& background) const {
    const QRect r = Memo.RowRect(row).intersected(img.rect());
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ++counts[img.pixel(x, y)];
    counts.erase(background.rgb());
    if (counts.empty()) return background;
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                    return a.second < b.second;
                  })->first);
  }

  QWidget Window;  // the log lies in a window, as in the console
  TColorMemo& Memo = *new TColorMemo(&Window);
  std::vector<QColor> Stored;  // of each line, as stored
  std::vector<QColor> Alerts;
  QPalette FWas;
};

TEST_F(LogPalette, RuleAndAlertColoursAsStoredWhenLightReadableWhenDark) {
  ASSERT_EQ(Alerts.size(), 16u);  // every colour of the alert list but clNone
  struct {
    const char* name;
    QColor base, text;
    bool dark;
  } const palettes[] = {
      {"light", Qt::white, Qt::black, false},
      {"dark, as Fusion's dark scheme", QColor(0x2a, 0x2a, 0x2a), QColor(0xdc, 0xdc, 0xdc), true},
      {"light again", QColor(0xf4, 0xf4, 0xf0), QColor(0x20, 0x20, 0x20), false},
      {"near black", QColor(0x12, 0x12, 0x18), Qt::white, true},
  };
  // One shown log through every palette: each change comes while it runs.
  for (const auto& pal : palettes) {
    SCOPED_TRACE(pal.name);
    QApplication::setPalette(Palette(pal.base, pal.text));
    // The desktop's change reaches the widgets as a posted event.
    ASSERT_TRUE(WaitFor([&] { return Memo.palette().color(QPalette::Base) == pal.base; }));
    const QImage img = Memo.viewport()->grab().toImage();
    const QColor background = img.pixelColor(img.width() - 2, Memo.RowRect(0).center().y());
    ASSERT_EQ(background.rgb(), pal.base.rgb());
    for (std::size_t row = 0; row < Stored.size(); ++row) {
      const QColor stored = Stored[row];
      SCOPED_TRACE(Memo.Line(std::int64_t(row)).toStdString() + " " + stored.name().toStdString());
      const QColor ink = InkOfRow(img, std::int64_t(row), background);
      if (!pal.dark || ContrastRatio(stored, background) >= kReadableContrast) {
        EXPECT_EQ(ink.name(), stored.name());
        continue;
      }
      EXPECT_GE(ContrastRatio(ink, background), kReadableContrast) << ink.name().toStdString();
      if (stored.toHsl().hslSaturationF() > 0)
        EXPECT_LE(HueDistance(ink, stored), 4.0) << ink.name().toStdString();
    }
  }
}

TEST_F(LogPalette, FindMarksKeepTheirTextReadableOnADarkLog) {
  QApplication::setPalette(Palette(QColor(0x2a, 0x2a, 0x2a), QColor(0xdc, 0xdc, 0xdc)));
  ASSERT_TRUE(WaitFor([&] { return Memo.palette().color(QPalette::Base).lightness() < 100; }));
  Memo.OpenFind();
  Memo.FindBar()->FindEdit->setText("MMMM");
  ASSERT_TRUE(WaitFor([&] { return !Memo.FindBar()->Status().isEmpty(); }));
  const QImage img = Memo.viewport()->grab().toImage();
  int marked = 0;
  for (std::int64_t row = 0; row < Memo.RowCount(); ++row) {
    const QRect r = Memo.RowRect(row).intersected(img.rect());
    if (r.isEmpty()) continue;
    // The mark is the row's most common colour other than the log's background; its text,
    // the pixel within the mark that differs most from it.
    const QColor mark = InkOfRow(img, row, Memo.palette().color(QPalette::Base));
    if (mark == Memo.palette().color(QPalette::Base)) continue;
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (img.pixel(x, y) == mark.rgb()) box |= QRect(x, y, 1, 1);
    QColor text = mark;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (ContrastRatio(img.pixelColor(x, y), mark) > ContrastRatio(text, mark))
          text = img.pixelColor(x, y);
    ++marked;
    EXPECT_GE(ContrastRatio(text, mark), kReadableContrast) << row;
  }
  EXPECT_GT(marked, 5);
}
}  // namespace

namespace {
// The LCD's and the LED's colours are the operator's stored settings: a dark palette draws
// them exactly as a light one does.
TEST(StoredColours, LcdAndLedLookTheSameUnderALightAndADarkPalette) {
  const QPalette was = QApplication::palette();
  TLCDLabel lcd;
  lcd.SetNoOfChars(6);
  lcd.SetCaption("crossf");
  lcd.SetBackGround(QColor(0, 0, 0));
  lcd.SetBorderColor(QColor(0, 0, 0));
  lcd.SetPixelOn(QColor(0, 0x80, 0));  // dark green, as an operator may have stored it
  lcd.SetPixelOff(QColor(0x20, 0x20, 0x20));
  lcd.resize(lcd.sizeHint());
  TLed lit, unlit;
  for (TLed* led : {&lit, &unlit}) {
    led->SetColorOn(QColor(0, 0, 0x80));
    led->SetColorOff(QColor(0x80, 0, 0x80));
    led->resize(13, 13);
  }
  lit.SetLedOn(true);
  auto pictures = [&] {
    return std::vector<QImage>{RenderOnto(lcd), RenderOnto(lit), RenderOnto(unlit)};
  };
  QApplication::setPalette(Palette(Qt::white, Qt::black));
  ASSERT_TRUE(WaitFor([&] { return lcd.palette().color(QPalette::Base) == Qt::white; }));
  const std::vector<QImage> light = pictures();
  QApplication::setPalette(Palette(QColor(0x2a, 0x2a, 0x2a), QColor(0xdc, 0xdc, 0xdc)));
  ASSERT_TRUE(WaitFor([&] { return lcd.palette().color(QPalette::Base) != Qt::white; }));
  const std::vector<QImage> dark = pictures();
  QApplication::setPalette(was);
  for (std::size_t i = 0; i < light.size(); ++i) EXPECT_EQ(light[i], dark[i]) << i;
  // The stored colours are what they show.
  auto shows = [](const QImage& img, const QColor& c) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y).rgb() == c.rgb()) return true;
    return false;
  };
  EXPECT_TRUE(shows(dark[0], QColor(0, 0x80, 0)));
  EXPECT_TRUE(shows(dark[1], QColor(0, 0, 0x80)));
  EXPECT_TRUE(shows(dark[2], QColor(0x80, 0, 0x80)));
}
}  // namespace
