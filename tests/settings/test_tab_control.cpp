// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog's tab control as a screen reader and a keyboard user meet it: a page tab
// list of its tabs read through QAccessible, and a focus mark that can be seen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "contrast.h"
#include "settings/tab_control.h"

namespace {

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
    EXPECT_TRUE(tab->state().focusable);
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
  // A frame all round the tab's caption, not a tint, and nothing outside the tab.
  EXPECT_GE(VisibleChanges(without, with, current), current.width() + current.height());
  EXPECT_EQ(VisibleChanges(without, with, with.rect()), VisibleChanges(without, with, current));
}

}  // namespace
