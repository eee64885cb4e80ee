// SPDX-License-Identifier: GPL-3.0-or-later
// The text log's alerts on their own, without the main window: a settings object, a log and
// a plain window. The alerts colour the log as the settings change them, the dialog's list
// is committed and stored only when it differs, and the throttle starts afresh on a change.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "console/log_alerts.h"
#include "settings/console_settings.h"
#include "widgets/color_memo.h"

namespace {
class LogAlertsTest : public ::testing::Test {
 protected:
  TConsoleSettings Settings;
  QWidget Window;
  TColorMemo* Memo = new TColorMemo(&Window);
  TLogAlerts* Alerts = new TLogAlerts(Settings, *Memo, Window);
  std::int64_t Now = 5000;

  std::vector<TColorSpan> SpansOf(const std::string& line) {
    Memo->AppendBytes(line);
    Memo->FlushPending();
    return Memo->LineSpans(Memo->LineCount() - 1);
  }
};

TEST_F(LogAlertsTest, SettingsChangesRecolourTheLogAndAreTold) {
  QSignalSpy changed(Alerts, &TLogAlerts::Changed);
  const std::vector<TColorSpan> before = SpansOf("the BOMB has been planted");
  EXPECT_TRUE(before.empty());
  Settings.SetAlerts({{"quiet", 0x00FF00, false}, {"bomb", 0xFF00FF, true}});
  EXPECT_EQ(changed.count(), 1);
  const std::vector<TColorSpan> spans = Memo->LineSpans(0);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Color, QColor(255, 0, 255));
  EXPECT_EQ(Alerts->Match("a Quiet bomb"), 0);
  EXPECT_EQ(Alerts->Match("a Quiet bomb", true), 1);
  EXPECT_EQ(Alerts->Match("nothing here"), -1);
  EXPECT_TRUE(Alerts->AnyNotifies());
  Settings.SetAlerts({{"bomb", 0xFF00FF, false}, {"", 0xFF00FF, true}});
  EXPECT_FALSE(Alerts->AnyNotifies());
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(LogAlertsTest, CommitStoresOnlyAChangedListAndTheThrottleStartsAfresh) {
  Alerts->SetClock([this] { return Now; });
  QSignalSpy changed(Alerts, &TLogAlerts::Changed);
  const TAlerts list{{"vote", 0x0000FF, true}};
  Alerts->Commit(list);
  EXPECT_EQ(Alerts->List(), list);
  TAlerts stored;
  LoadAlerts(stored);
  EXPECT_EQ(stored, list);
  ASSERT_EQ(changed.count(), 1);

  EXPECT_EQ(Alerts->Pass("vote"), std::optional<int>(0));
  Now += 10;
  EXPECT_EQ(Alerts->Pass("vote"), std::nullopt);
  // The same list again is no change: nothing told, the throttle keeps holding back.
  SaveAlerts({});
  Alerts->Commit(list);
  EXPECT_EQ(changed.count(), 1);
  LoadAlerts(stored);
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(Alerts->Pass("vote"), std::nullopt);
  Alerts->Refresh();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(Alerts->Pass("vote"), std::optional<int>(0));
}
}  // namespace
