// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostics of the program's logging categories: silent unless QT_LOGGING_RULES asks,
// and then the link tells its connections, their ends and its back-pressure, never what it
// sends (the access string).
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QThread>
#include <string>

#include "core/log_categories.h"
#include "link/hlsock.h"
#include "log_capture.h"
#include "loopback_server.h"

namespace {

TEST(LogCategories, AreNamedAndTellNothingBelowAWarningUnlessAsked) {
  struct TCase {
    const QLoggingCategory& Category;
    const char* Name;
  } const cases[] = {
      {lcLink(), "brindlecast.link"},
      {lcHistory(), "brindlecast.history"},
      {lcKeyring(), "brindlecast.keyring"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_STREQ(c.Category.categoryName(), c.Name);
    EXPECT_FALSE(c.Category.isDebugEnabled());
    EXPECT_FALSE(c.Category.isInfoEnabled());
    EXPECT_TRUE(c.Category.isWarningEnabled());
  }
  TLogCapture capture;
  QLoggingCategory::setFilterRules("brindlecast.*=true");
  for (const TCase& c : cases) EXPECT_TRUE(c.Category.isDebugEnabled()) << c.Name;
}

TEST(LogCategories, TheLinkTellsConnectionsEndsAndBackPressureButNotWhatItSends) {
  TLogCapture capture;
  QLoggingCategory::setFilterRules("brindlecast.link.debug=true");
  TLoopbackServer server;
  const std::string where = "127.0.0.1:" + std::to_string(server.Port());
  THLSock sock;
  int next = 0;
  sock.OnReceivedLine = [&](THLSock*, const std::string&) {
    // Slower than the connection until the lines waiting reach their bound.
    ++next;
    if (!sock.ReadingPaused()) QThread::usleep(100);
  };
  sock.SetHost("127.0.0.1");
  sock.SetPort(server.Port());
  sock.Open();
  ASSERT_TRUE(server.WaitForClient() && WaitFor([&] { return sock.Connected(); }));
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: connecting to " + where));
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: connected to " + where));
  const std::string access = "s3cret-access-string";
  sock.SendText(access + "\n\r");
  ASSERT_TRUE(server.WaitForReceived(static_cast<int>(access.size())));

  constexpr int count = 8000;  // of 4000 bytes each: twice the bytes that may wait
  QByteArray flood;
  for (int i = 0; i < count; ++i) flood += QByteArray(4000, 'x') + "\r\n";
  server.Send(flood);
  ASSERT_TRUE(WaitFor([&] { return next >= count; }, 120000)) << next;
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: reading paused:"));
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: reading resumed"));

  sock.Close();
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: closing the connection to " + where));
  sock.Open();
  ASSERT_TRUE(server.WaitForClient(2) && WaitFor([&] { return sock.Connected(); }));
  server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return !sock.Active(); }));
  EXPECT_TRUE(
      TLogCapture::Has("brindlecast.link: the daemon at " + where + " closed the connection"));
  EXPECT_FALSE(TLogCapture::Has(access));
}

TEST(LogCategories, ARefusedConnectionIsTold) {
  TLogCapture capture;
  QLoggingCategory::setFilterRules("brindlecast.link.debug=true");
  quint16 port = 0;
  {
    TLoopbackServer gone;  // a port that was free a moment ago and is closed now
    port = gone.Port();
  }
  THLSock sock;
  sock.ReportErrors = false;
  sock.SetHost("127.0.0.1");
  sock.SetPort(port);
  sock.Open();
  ASSERT_TRUE(WaitFor([&] { return !sock.LastFailure().empty(); }));
  EXPECT_TRUE(TLogCapture::Has("brindlecast.link: socket error 10061 (Connection refused)"))
      << (TLogCapture::Lines().empty() ? "" : TLogCapture::Lines().back());
}

}  // namespace
