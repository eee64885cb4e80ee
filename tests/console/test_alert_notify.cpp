// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications of the text log's alerts, on a private session bus (the program starts
// itself again through with_session_bus.sh) with a notification service of the test's own that
// records each call: one notification for a line that holds an alert while the window is not
// active, one per alert and interval with the rest counted into the next, none while the
// window is active, and the tray icon's way when no service is on the bus or there is no bus.
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "console/alert_notifier.h"
#include "main_form_fixture.h"
#include "session_bus.h"

using namespace console_test;

namespace {
struct TNotifyCall {
  QString App, Icon, Summary, Body;
};

// The notification service: answers Notify with increasing ids and keeps every call.
class TNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<TNotifyCall> Calls;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int) {
    Calls.push_back({app, icon, summary, body});
    return uint(Calls.size());
  }
};

class AlertNotify : public MainFormTest {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty("BRINDLECAST_TEST_BUS_SKIP"))
      GTEST_SKIP() << qEnvironmentVariable("BRINDLECAST_TEST_BUS_SKIP").toStdString();
    MainFormTest::SetUp();
  }
  void TearDown() override {
    if (FServing) {
      FBus.unregisterObject(TDesktopNotifier::kPath);
      FBus.unregisterService(TDesktopNotifier::kService);
    }
    MainFormTest::TearDown();
  }

  // Puts the service on the bus, on a connection of its own as a desktop's would be.
  void Serve() {
    ASSERT_TRUE(FBus.isConnected()) << FBus.lastError().message().toStdString();
    ASSERT_TRUE(
        FBus.registerObject(TDesktopNotifier::kPath, &Service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(FBus.registerService(TDesktopNotifier::kService));
    FServing = true;
  }

  // The window with alerts, and another window active in front of it.
  void OpenInactive(const TAlerts& alerts) {
    WriteStore({Profile("valve", 1, kAdminSecret)});
    OpenForm();
    Form->Alerts() = alerts;
    Form->LogAlerts().Refresh();
    Form->LogAlerts().SetClock([this] { return Now; });
    Other.show();
    Other.activateWindow();
    ASSERT_TRUE(WaitFor([this] { return !Form->isActiveWindow(); }));
  }

  // The summaries of the calls for alert text.
  std::vector<TNotifyCall> CallsFor(const QString& text) const {
    std::vector<TNotifyCall> out;
    for (const TNotifyCall& c : Service.Calls)
      if (c.Summary == AlertSummary(text)) out.push_back(c);
    return out;
  }

  // Sends a line of the "sync" alert and waits until the service has it: the bus keeps the
  // order of one connection's calls, so every call made before it has arrived too.
  void Sync() {
    const std::size_t before = CallsFor("sync").size();
    Now += TAlertThrottle::kDefaultIntervalMs;
    Form->HldsText("sync", true, false);
    ASSERT_TRUE(WaitFor([&] { return CallsFor("sync").size() > before; }));
  }

  TNotificationService Service;
  QWidget Other;
  std::int64_t Now = 1000000;

 private:
  QDBusConnection FBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "service");
  bool FServing = false;
};
}  // namespace

TEST_F(AlertNotify, LineWithAnAlertNotifiesTheDesktopOnce) {
  Serve();
  OpenInactive({{"bomb", 0x0000FF, true}, {"quiet", 0x0000FF, false}, {"sync", 0, true}});
  Form->HldsText("The <b>BOMB</b> has been planted", true, false);
  Form->HldsText("SB line with bomb", true, true);
  Form->HldsText("a quiet alert, marked only", true, false);
  Sync();
  const std::vector<TNotifyCall> calls = CallsFor("bomb");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].App, "Brindlecast");
  EXPECT_EQ(calls[0].Icon, "org.velmarch.Brindlecast");
  // The daemon's text never reaches the service as markup.
  EXPECT_EQ(calls[0].Body, "The &lt;b&gt;BOMB&lt;/b&gt; has been planted");
  EXPECT_TRUE(CallsFor("quiet").empty());
  // The service's answer comes back after its call.
  EXPECT_TRUE(WaitFor([this] {
    return Form->LogAlerts().Notifier().LastRoute() == TDesktopNotifier::TRoute::Bus;
  }));
}

TEST_F(AlertNotify, HeldBackMatchesAreCountedIntoTheNextNotification) {
  Serve();
  OpenInactive({{"bomb", 0x0000FF, true}, {"defused", 0x00FF00, true}, {"sync", 0, true}});
  struct Step {
    std::int64_t at;  // ms after the first line
    const char* line;
  };
  // Two alerts each keep their own interval.
  const std::vector<Step> steps = {{0, "bomb 1"},     {10, "defused 1"},   {1000, "bomb 2"},
                                   {9999, "bomb 3"},  {5000, "defused 2"}, {10000, "bomb 4"},
                                   {10001, "bomb 5"}, {20000, "bomb 6"},   {30000, "bomb 7"}};
  const std::int64_t start = Now;
  for (const Step& s : steps) {
    Now = start + s.at;
    Form->HldsText(s.line, true, false);
  }
  Now = start + 30000;
  Sync();
  std::vector<QString> bodies;
  for (const TNotifyCall& c : CallsFor("bomb")) bodies.push_back(c.Body);
  EXPECT_EQ(bodies, (std::vector<QString>{"bomb 1", "bomb 4\n(and 2 more)", "bomb 6\n(and 1 more)",
                                          "bomb 7"}));
  ASSERT_EQ(CallsFor("defused").size(), 1u);
}

TEST_F(AlertNotify, NoNotificationWhileTheWindowIsActive) {
  Serve();
  OpenInactive({{"bomb", 0x0000FF, true}, {"sync", 0, true}});
  Form->activateWindow();
  ASSERT_TRUE(WaitFor([this] { return Form->isActiveWindow(); }));
  Form->HldsText("bomb planted", true, false);
  Other.activateWindow();
  ASSERT_TRUE(WaitFor([this] { return !Form->isActiveWindow(); }));
  Sync();
  EXPECT_TRUE(CallsFor("bomb").empty());
}

TEST_F(AlertNotify, WithoutAServiceTheTrayIconTakesTheMessage) {
  // A bus, but nobody on it serves notifications.
  TDesktopNotifier notifier;
  std::vector<TDesktopNotifier::TRoute> routes;
  notifier.OnDelivered = [&](TDesktopNotifier::TRoute r) { routes.push_back(r); };
  notifier.Notify("summary", "body");
  ASSERT_TRUE(WaitFor([&] { return !routes.empty(); }));
  const auto fallback = QSystemTrayIcon::isSystemTrayAvailable() ? TDesktopNotifier::TRoute::Tray
                                                                 : TDesktopNotifier::TRoute::None;
  EXPECT_EQ(routes, std::vector<TDesktopNotifier::TRoute>{fallback});
  EXPECT_TRUE(Errors().isEmpty());
}

#include "test_alert_notify.moc"

// Every run gets a bus of its own through with_session_bus.sh; listing the tests needs none.
int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing && qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") != "own" &&
      qEnvironmentVariableIsEmpty("BRINDLECAST_TEST_BUS_SKIP")) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
      std::snprintf(self, sizeof self, "%s", argv[0]);
    std::vector<char*> args{const_cast<char*>(BRINDLECAST_BUS_WRAPPER), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(BRINDLECAST_BUS_WRAPPER, args.data());
    const std::string why =
        std::string(BRINDLECAST_BUS_WRAPPER) + " could not be started: " + std::strerror(errno);
    ::setenv("BRINDLECAST_TEST_BUS_SKIP", why.c_str(), 1);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  KeepAwayFromTheSessionBus();
  KeepToFoldersOfItsOwn();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
