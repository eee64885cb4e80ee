// The setup dialog's tab control as a screen reader and a keyboard user meet it: a page tab
// list of its tabs read through QAccessible, and a focus mark that can be seen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "settings/tab_control.h"

namespace {

double Luminance(QColor c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TabControlTest, ReadsAsAPageTabListOfItsTabs) {
  TTabControl tabs;
  tabs.setAccessibleName("Profiles");
  for (const char* t : {"valve", "cstrike", "dod"}) tabs.addTab(t);
  tabs.setCurrentIndex(1);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&tabs);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  EXPECT_EQ(list->text(QAccessible::Name), "Profiles");
  ASSERT_GE(list->childCount(), 3);
  const char* names[] = {"valve", "cstrike", "dod"};
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* tab = list->child(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(tab->text(QAccessible::Name), names[i]);
    EXPECT_EQ(tab->state().selected, i == 1) << i;
    EXPECT_EQ(tab->parent(), list);
    EXPECT_EQ(list->indexOfChild(tab), i);
  }
  // A reader presses a tab to make it current.
  QAccessibleActionInterface* press = list->child(2)->actionInterface();
  ASSERT_NE(press, nullptr);
  press->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(tabs.currentIndex(), 2);
  EXPECT_TRUE(list->child(2)->state().selected);
  // The tabs follow the control's own.
  tabs.removeTab(0);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "cstrike");
  EXPECT_EQ(list->child(2) == nullptr || list->child(2)->role() != QAccessible::PageTab, true);
}

// Focus on the control draws a mark on the current tab that stands out from the tab (a
// contrast of at least 3:1), and nothing of it without focus.
TEST(TabControlTest, FocusShowsAMarkThatCanBeSeen) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* tabs = new TTabControl(&window);
  auto* other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(tabs);
  column->addWidget(other);
  for (const char* t : {"valve", "cstrike"}) tabs->addTab(t);
  window.resize(300, 200);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10000));
  const QImage without = tabs->grab().toImage();
  tabs->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->hasFocus(); }, 10000));
  const QImage with = tabs->grab().toImage();
  ASSERT_EQ(without.size(), with.size());
  const QRect current = tabs->tabRect(tabs->currentIndex());
  int changed = 0, visible = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QColor a = without.pixelColor(x, y), b = with.pixelColor(x, y);
      if (a == b) continue;
      EXPECT_TRUE(current.contains(x, y)) << x << "," << y;
      ++changed;
      if (Contrast(a, b) >= 3.0) ++visible;
    }
  // A frame all round the tab's caption, not a tint.
  EXPECT_GE(visible, current.width() + current.height()) << changed;
}

}  // namespace
